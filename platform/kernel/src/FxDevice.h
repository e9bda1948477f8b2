#pragma once
// The framework's driver, device-init, device and file objects, and the Plug and Play and power
// sequences of a device.
#include "FxIo.h"
#include "platform/kernel/ChildDevices.h"
#include "platform/kernel/Kernel.h"

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace platform::kernel::DETAIL {
class FxDevice;
}

struct WDFDEVICE_INIT {
    WDF_PNPPOWER_EVENT_CALLBACKS pnpPower{};
    bool hasRequestAttributes = false;
    WDF_OBJECT_ATTRIBUTES requestAttributes{};
    WDF_FILEOBJECT_CONFIG fileConfig{};
    bool hasFileAttributes = false;
    WDF_OBJECT_ATTRIBUTES fileAttributes{};
    WDF_DEVICE_IO_TYPE ioType = WdfDeviceIoBuffered;
    EVT_WDF_IO_IN_CALLER_CONTEXT* ioInCallerContext = nullptr;
    // A child's device-init (WdfPdoInitAllocate): its parent and identity.
    platform::kernel::DETAIL::FxDevice* pdoParent = nullptr;
    platform::kernel::ChildDevice child;
    std::shared_ptr<platform::kernel::UsbDevicePort> port;
    platform::kernel::DeviceId id = 0;
};

namespace platform::kernel::DETAIL {

class FxDriver : public FxObject {
public:
    FxDriver(const WDF_DRIVER_CONFIG& config);
    WDF_DRIVER_CONFIG config;
    static FxDriver* current();
    static void setCurrent(FxDriver* driver);
};

class FxFileObject;

class FxDevice : public FxObject {
public:
    FxDevice(FxDriver* driver, const WDFDEVICE_INIT& init);
    // A child that the driver enumerated: parented to its parent device, which it goes with.
    FxDevice(FxDevice* parent, const WDFDEVICE_INIT& init);

    WDFDEVICE wdf() { return static_cast<WDFDEVICE>(handle()); }
    FxDriver* driver() const { return driver_; }
    UsbDevicePort* port() const { return init_.port.get(); }
    DeviceId id() const { return init_.id; }
    const WDFDEVICE_INIT& init() const { return init_; }

    void addQueue(FxQueue* queue);
    void removeQueue(FxQueue* queue);
    FxQueue* defaultQueue() const { return defaultQueue_; }
    void addInterface(const GUID& guid);
    std::vector<DeviceInterfaceInfo> interfaces() const;  // the enabled ones
    bool hasInterfacePath(const std::u16string& path, std::u16string& fileName) const;

    // Plug and Play and power, run by the Plug and Play manager one at a time, at passive level.
    bool start();
    // The driver's add failed after it created the device: it goes without any callback.
    void abandon();
    void surpriseRemove();
    void toLowPower();
    void toD0();
    // Read by other threads (the I/O manager, Kernel::deviceState) while the Plug and Play worker
    // changes it.
    Kernel::eDeviceState state() const { return state_.load(); }

    // File objects: create completes through the driver's create callback.
    FxFileObject* createFile(const std::u16string& fileName, ACCESS_MASK desiredAccess,
                             std::function<void(NTSTATUS)> done);
    void cleanupFile(FxFileObject* file);
    void fileRequestDone(FxFileObject* file);
    // Removes the framework device once it is removed and no handle is open any more.
    void deleteWhenUnused();
    void becomeGone(Kernel::eDeviceState final);

    // The driver's activity on power-managed queues: callbacks they run and requests they gave
    // the driver that it has neither completed nor put into a queue again. Moving out of D0
    // waits until there is none, as the framework does for a driver without a stop callback,
    // so no handler runs on hardware the driver has released. Under the framework mutex.
    void driverBusyLocked(FxRequest* request);     // a request reaches the driver (may be null: a callback)
    void driverIdleLocked(FxRequest* request);     // it leaves the driver's hands (null: the callback returned)
    void callbackReturned();

    // Children (under the framework mutex). A child is present from its addition until its
    // parent reports it removed or is removed itself.
    bool isChild() const { return childParent_ != nullptr; }
    PNP_BUS_INFORMATION busInformationForChildren{};
    std::vector<FxDevice*> staticChildren;
    bool reportedRemoved = false;
    struct QueryInterface {
        GUID type;
        std::vector<unsigned char> copy;
    };
    std::vector<QueryInterface> queryInterfaces;
    ChildDevice childInfo() const;
    PDEVICE_OBJECT physicalDevice() { return reinterpret_cast<PDEVICE_OBJECT>(&physicalDeviceObject_); }

protected:
    // However it goes (removal, or with its driver), a deleted device leaves the device list.
    void onDelete() override;

private:
    // Runs `rest` once the driver's activity is over: at once, or later on the Plug and Play
    // worker, which runs nothing else meanwhile.
    void afterDriverIdle(std::function<void()> rest);
    void finishSurpriseRemove(bool wasStarted);
    void releaseHardware();
    void forEachQueue(void (FxQueue::*op)());
    void holdQueues();
    void resumeQueues();
    void purgeQueues();
    void setInterfacesEnabled(bool enabled);
    void closeFile(FxFileObject* file);

    FxDriver* driver_;
    WDFDEVICE_INIT init_;
    std::list<FxQueue*> queues_;
    FxQueue* defaultQueue_ = nullptr;
    std::vector<GUID> interfaceGuids_;
    bool interfacesEnabled_ = false;
    bool selfManagedIoInitialised_ = false;
    std::unordered_set<FxFileObject*> files_;  // the open ones; no order needed
    int driverBusy_ = 0;
    std::function<void()> whenIdle_;
    std::atomic<Kernel::eDeviceState> state_{Kernel::eDeviceState::Adding};
    FxDevice* childParent_ = nullptr;
    // Stands for the physical device object below the framework device: only its address is used.
    alignas(8) unsigned char physicalDeviceObject_[8] = {};
};

class FxFileObject : public FxObject {
public:
    FxFileObject(FxDevice* device, const std::u16string& fileName, ACCESS_MASK desiredAccess);
    WDFFILEOBJECT wdf() { return static_cast<WDFFILEOBJECT>(handle()); }
    FxDevice* device() const { return device_; }
    UNICODE_STRING* fileName() { return &fileNameString_; }
    // What the create asked for, generic rights mapped: no security descriptor narrows it here.
    IO_SECURITY_CONTEXT securityContext{};

    int outstanding = 0;  // requests of this handle not yet completed
    std::unordered_set<FxRequest*> queued;  // its requests waiting in a queue
    bool cleanedUp = false;
    bool closed = false;

private:
    FxDevice* device_;
    std::u16string fileName_;
    UNICODE_STRING fileNameString_{};
};

// Symbolic link name of a device interface, as SetupDi reports it.
std::u16string interfacePath(UsbDevicePort* port, const GUID& guid);

}  // namespace platform::kernel::DETAIL
