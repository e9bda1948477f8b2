#pragma once
// One opened device: its interface path, its Win32 handle and identity, and the one operation
// every request goes through, with a time-out and an optional abort event.
#include "QV/GP/String.h"
#include "QV/Halbus2/USBDeviceFilter.h"
#include "QV/Halbus2/USBDeviceInfo.h"

#include <windef.h>

#include <cstdint>

namespace QV::Halbus2 {

class USBDevice {
public:
    class OSImpl;

    USBDevice();
    USBDevice(const USBDevice&) = delete;
    USBDevice& operator=(const USBDevice&) = delete;
    // Stops a running read loop and closes the handle.
    virtual ~USBDevice();
    // Called at the end of a successful open.
    virtual void onOpened() {}

    // Opens the path and reads the device's identity; false leaves the device closed.
    bool open(const GP::String& path);
    void close();
    // Sends one request and answers its Win32 error code, 0 for success. A time-out of 0 means
    // 500 ms; on a time-out the answer is WAIT_TIMEOUT, on the abort event ERROR_CANCELLED,
    // and in both cases the request is cancelled and has ended before the call returns.
    DWORD deviceIoControl(DWORD code, const void* input, DWORD inputSize, void* output, DWORD outputSize,
                          DWORD* bytesReturned, DWORD timeoutMs, HANDLE* abortEvent);
    // The driver's version as "major.minor.build".
    bool getDriverVersionString(GP::String& text);

    bool isOpen() const { return open_; }
    const GP::String& path() const { return path_; }
    const USBDeviceInfo& deviceInfo() const { return info_; }
    USBDeviceFilter::eDeviceType type() const { return type_; }
    OSImpl* impl() const { return impl_; }

protected:
    // For the device kinds: their own implementation object (owned from here on) and type.
    USBDevice(OSImpl* impl, USBDeviceFilter::eDeviceType type);

private:
    friend class OSImpl;
    OSImpl* impl_;
    bool open_ = false;
    USBDeviceFilter::eDeviceType type_;
    GP::String path_;
    USBDeviceInfo info_;
};

}  // namespace QV::Halbus2
