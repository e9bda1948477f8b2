#pragma once
// The device base class: one virtual operation per framework callback, the default queue, the
// device interface and the latency check.
#include "DPCLatencyCheck.h"

#include <wdf.h>

namespace QV::DRV {

class Device {
public:
    Device() = default;
    virtual ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    virtual NTSTATUS init(PWDFDEVICE_INIT deviceInit);
    virtual NTSTATUS prepareHardware(PCM_RESOURCE_LIST raw, PCM_RESOURCE_LIST translated);
    virtual NTSTATUS releaseHardware(PCM_RESOURCE_LIST translated);
    virtual NTSTATUS deviceD0Entry(WDF_POWER_DEVICE_STATE previousState);
    virtual NTSTATUS deviceD0Exit(WDF_POWER_DEVICE_STATE targetState);
    virtual void getRequestAttributes(PWDF_OBJECT_ATTRIBUTES attributes);
    virtual void getFileAttributes(PWDF_OBJECT_ATTRIBUTES attributes);
    virtual void ioDeviceControl(WDFQUEUE queue, WDFREQUEST request, size_t outputLength, size_t inputLength,
                                 ULONG code);
    virtual void ioInternalDeviceControl(WDFQUEUE queue, WDFREQUEST request, size_t outputLength,
                                         size_t inputLength, ULONG code);
    // Every request first, in its sender's thread and process: what must be resolved there
    // (user handles and addresses) is, then the request goes to the queues.
    virtual void ioInCallerContext(WDFREQUEST request);
    virtual const GUID& getInterfaceGUID();
    virtual void fileCreate(WDFREQUEST request, WDFFILEOBJECT fileObject);
    virtual void fileCleanup(WDFFILEOBJECT fileObject);
    virtual void fileClose(WDFFILEOBJECT fileObject);
    virtual NTSTATUS selfManagedIoInit();
    virtual NTSTATUS selfManagedIoSuspend();
    virtual NTSTATUS selfManagedIoRestart();
    virtual void selfManagedIoFlush();
    virtual void selfManagedIoCleanup();

    WDFDEVICE frameworkDevice() const { return device_; }

    // How the device's failure reports name it: "device N" in the order the driver added its
    // devices, until the device's serial number is known, then that.
    void setNumber(ULONG number);
    void setName(const char* name);
    const char* name() const { return name_; }
    // A failure report of this device: the driver's report, led by the device's name in brackets,
    // so that the reports of several devices can be told apart.
    void report(const char* format, ...) const __attribute__((format(printf, 2, 3)));

    // A static child of this device, with its ids ("enumerator\\id"), instance "0" and texts,
    // on which Plug and Play loads the child's own driver.
    NTSTATUS createChildDevice(WDFDEVICE* child, const unsigned short* enumeratorId, const unsigned short* deviceId,
                               const unsigned short* location, const unsigned short* description);
    // The child's query interface of that GUID: the header gets its size, version and
    // do-nothing reference routines, and the framework keeps a copy of the whole interface.
    NTSTATUS registerInterface(WDFDEVICE child, PINTERFACE header, USHORT size, USHORT version, const GUID& guid);
    // Clears the framework device's pointer to this object, before the object goes away.
    void forgetFrameworkDevice();

protected:
    WDFDEVICE device_ = nullptr;
    DPCLatencyCheck latencyCheck_;

private:
    char name_[40] = "device";
};

struct tDevicePtr {
    Device* device;
    // Held by the callbacks that run on a caller's thread (file create, clean-up and close, the
    // in-caller-context step), and by release-hardware while it forgets the object: a handle
    // closing during a surprise removal never meets a freed device.
    KEVENT callerLock;
};
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(tDevicePtr, getDevicePtr)

}  // namespace QV::DRV
