#pragma once
// The Win32 part of a device: the handle, the per-thread OVERLAPPED records, the cached driver
// version, and the thread that device kinds with a read loop run.
#include "QV/GP/Event.h"
#include "QV/GP/Thread.h"
#include "QV/Halbus2/ThreadOverlappedMap.h"
#include "QV/Halbus2/USBDevice.h"

#include <windows.h>

namespace QV::Halbus2 {

class USBDevice::OSImpl : public GP::Thread {
public:
    explicit OSImpl(USBDevice* owner);
    ~OSImpl() override;

    // The thread body; a plain device has no read loop.
    void run() override;
    virtual bool open(const GP::String& path);
    virtual void close();
    virtual bool readDeviceInfo(USBDeviceInfo& info);
    virtual bool getDriverVersion(std::uint32_t& version);

    DWORD deviceIoControl(DWORD code, const void* input, DWORD inputSize, void* output, DWORD outputSize,
                          DWORD* bytesReturned, DWORD timeoutMs, HANDLE* abortEvent);
    // Ends a running read loop: sets the stop flag and the abort event, waits for the loop.
    void stopThread();

    HANDLE deviceHandle() const { return device_; }
    HANDLE* abortEvent() { return &abortEvent_; }
    bool stopRequested() const { return stop_; }

protected:
    USBDevice* owner_;
    HANDLE device_ = nullptr;
    std::uint32_t driverVersion_ = 0;  // 0: not read yet
    ThreadOverlappedMap overlapped_{ThreadOverlappedMap::eCreateSecond};
    GP::Event finished_;
    HANDLE abortEvent_ = nullptr;
    volatile bool stop_ = false;
};

}  // namespace QV::Halbus2
