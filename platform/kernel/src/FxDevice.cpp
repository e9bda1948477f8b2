#include "FxDevice.h"

#include "PnpManager.h"
#include "Verifier.h"
#include "Worker.h"

#include "platform/Dispatcher.h"

#include <algorithm>
#include <cstdio>

namespace platform::kernel::DETAIL {
namespace {

FxDriver* currentDriver = nullptr;

char16_t lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool startsWithNoCase(const std::u16string& text, const std::u16string& prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (lower(text[i]) != lower(prefix[i])) return false;
    return true;
}

std::u16string widen(const char* text) {
    std::u16string out;
    for (; *text; ++text) out += static_cast<char16_t>(static_cast<unsigned char>(*text));
    return out;
}

}  // namespace

FxDriver::FxDriver(const WDF_DRIVER_CONFIG& c) : FxObject(nullptr, "Driver"), config(c) {}
FxDriver* FxDriver::current() { return currentDriver; }
void FxDriver::setCurrent(FxDriver* driver) { currentDriver = driver; }

std::u16string interfacePath(UsbDevicePort* port, const GUID& g) {
    const USB_DEVICE_DESCRIPTOR d = port->deviceDescriptor();
    char text[128];
    std::snprintf(text, sizeof text, "\\\\?\\usb#vid_%04x&pid_%04x#", d.idVendor, d.idProduct);
    std::u16string path = widen(text);
    for (char16_t c : port->instanceId()) path += lower(c);
    std::snprintf(text, sizeof text, "#{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return path + widen(text);
}

FxDevice::FxDevice(FxDriver* driver, const WDFDEVICE_INIT& init)
    : FxObject(driver, "Device"), driver_(driver), init_(init) {}

FxDevice::FxDevice(FxDevice* parent, const WDFDEVICE_INIT& init)
    : FxObject(parent, "Device"), driver_(parent->driver()), init_(init), childParent_(parent) {
    init_.id = 0;  // children are not in the Plug and Play manager's list of devices
}

void FxDevice::addQueue(FxQueue* queue) {
    FxLock lock(frameworkMutex());
    queues_.push_back(queue);
    queue->inDevice = std::prev(queues_.end());
    queue->listedInDevice = true;
    if (queue->isDefault()) defaultQueue_ = queue;
    if (state_ != Kernel::eDeviceState::Started) queue->hold();
}

void FxDevice::removeQueue(FxQueue* queue) {
    FxLock lock(frameworkMutex());
    if (queue->listedInDevice) queues_.erase(queue->inDevice);  // no walk through the device's queues
    queue->listedInDevice = false;
    if (defaultQueue_ == queue) defaultQueue_ = nullptr;
}

void FxDevice::addInterface(const GUID& guid) {
    FxLock lock(frameworkMutex());
    interfaceGuids_.push_back(guid);
}

std::vector<DeviceInterfaceInfo> FxDevice::interfaces() const {
    std::vector<DeviceInterfaceInfo> list;
    FxLock lock(frameworkMutex());
    if (!interfacesEnabled_) return list;
    for (const GUID& g : interfaceGuids_) {
        DeviceInterfaceInfo info;
        static_assert(sizeof(info.classGuid) == sizeof(GUID), "GUID layouts");
        std::memcpy(&info.classGuid, &g, sizeof(GUID));
        info.path = interfacePath(port(), g);
        list.push_back(info);
    }
    return list;
}

bool FxDevice::hasInterfacePath(const std::u16string& path, std::u16string& fileName) const {
    for (const DeviceInterfaceInfo& info : interfaces())
        if (startsWithNoCase(path, info.path)) {
            fileName = path.substr(info.path.size());
            return true;
        }
    return false;
}

void FxDevice::setInterfacesEnabled(bool enabled) {
    std::vector<DeviceInterfaceInfo> changed;
    if (enabled) {
        {
            FxLock lock(frameworkMutex());
            interfacesEnabled_ = true;
        }
        changed = interfaces();
    } else {
        changed = interfaces();
        FxLock lock(frameworkMutex());
        interfacesEnabled_ = false;
    }
    for (const DeviceInterfaceInfo& info : changed) PnpManager::instance().interfaceChanged(info, enabled);
}

// Runs op on each queue of the device; a queue deleted meanwhile (a handle's queue goes with
// the handle, which a purge may close) stays valid until op returned.
void FxDevice::forEachQueue(void (FxQueue::*op)()) {
    std::vector<FxQueue*> queues;
    {
        FxLock lock(frameworkMutex());
        queues.assign(queues_.begin(), queues_.end());
        for (FxQueue* q : queues) q->addRef();
    }
    for (FxQueue* q : queues) {
        (q->*op)();
        q->release();
    }
}

void FxDevice::holdQueues() { forEachQueue(&FxQueue::hold); }
void FxDevice::resumeQueues() { forEachQueue(&FxQueue::resume); }
void FxDevice::purgeQueues() { forEachQueue(&FxQueue::purge); }

void FxDevice::releaseHardware() {
    if (init_.pnpPower.EvtDeviceReleaseHardware) init_.pnpPower.EvtDeviceReleaseHardware(wdf(), nullptr);
}

bool FxDevice::start() {
    const WDF_PNPPOWER_EVENT_CALLBACKS& cb = init_.pnpPower;
    NTSTATUS status = cb.EvtDevicePrepareHardware ? cb.EvtDevicePrepareHardware(wdf(), nullptr, nullptr) : STATUS_SUCCESS;
    if (NT_SUCCESS(status)) {
        status = cb.EvtDeviceD0Entry ? cb.EvtDeviceD0Entry(wdf(), WdfPowerDeviceD3Final) : STATUS_SUCCESS;
        if (NT_SUCCESS(status)) {
            resumeQueues();
            status = cb.EvtDeviceSelfManagedIoInit ? cb.EvtDeviceSelfManagedIoInit(wdf()) : STATUS_SUCCESS;
            selfManagedIoInitialised_ = true;
            if (NT_SUCCESS(status)) {
                state_ = Kernel::eDeviceState::Started;
                setInterfacesEnabled(true);
                return true;
            }
            if (cb.EvtDeviceSelfManagedIoSuspend) cb.EvtDeviceSelfManagedIoSuspend(wdf());
            holdQueues();
            if (cb.EvtDeviceD0Exit) cb.EvtDeviceD0Exit(wdf(), WdfPowerDeviceD3Final);
            if (cb.EvtDeviceSelfManagedIoFlush) cb.EvtDeviceSelfManagedIoFlush(wdf());
        }
    }
    releaseHardware();
    purgeQueues();
    if (selfManagedIoInitialised_ && cb.EvtDeviceSelfManagedIoCleanup) cb.EvtDeviceSelfManagedIoCleanup(wdf());
    becomeGone(Kernel::eDeviceState::Failed);
    return false;
}

void FxDevice::abandon() {
    purgeQueues();
    becomeGone(Kernel::eDeviceState::Failed);
}

void FxDevice::driverBusyLocked(FxRequest* request) {
    if (request) {
        if (request->busyOn) return;
        request->busyOn = this;
    }
    ++driverBusy_;
}

void FxDevice::driverIdleLocked(FxRequest* request) {
    if (request) {
        if (request->busyOn != this) return;
        request->busyOn = nullptr;
    }
    if (--driverBusy_ > 0 || !whenIdle_) return;
    PnpManager::instance().resume(id(), std::move(whenIdle_));
    whenIdle_ = nullptr;
}

void FxDevice::callbackReturned() {
    FxLock lock(frameworkMutex());
    driverIdleLocked(nullptr);
}

void FxDevice::afterDriverIdle(std::function<void()> rest) {
    {
        FxLock lock(frameworkMutex());
        if (driverBusy_ > 0) {
            whenIdle_ = std::move(rest);
            PnpManager::instance().pause(id());
            return;
        }
    }
    rest();
}

void FxDevice::surpriseRemove() {
    if (state_ == Kernel::eDeviceState::Removed || state_ == Kernel::eDeviceState::Failed) return;
    const WDF_PNPPOWER_EVENT_CALLBACKS& cb = init_.pnpPower;
    setInterfacesEnabled(false);
    if (state_ != Kernel::eDeviceState::Started) {
        finishSurpriseRemove(false);
        return;
    }
    if (cb.EvtDeviceSelfManagedIoSuspend) cb.EvtDeviceSelfManagedIoSuspend(wdf());
    holdQueues();
    afterDriverIdle([this] { finishSurpriseRemove(true); });
}

void FxDevice::finishSurpriseRemove(bool wasStarted) {
    const WDF_PNPPOWER_EVENT_CALLBACKS& cb = init_.pnpPower;
    if (wasStarted && cb.EvtDeviceD0Exit) cb.EvtDeviceD0Exit(wdf(), WdfPowerDeviceD3Final);
    if (selfManagedIoInitialised_ && cb.EvtDeviceSelfManagedIoFlush) cb.EvtDeviceSelfManagedIoFlush(wdf());
    releaseHardware();
    purgeQueues();
    if (selfManagedIoInitialised_ && cb.EvtDeviceSelfManagedIoCleanup) cb.EvtDeviceSelfManagedIoCleanup(wdf());
    becomeGone(Kernel::eDeviceState::Removed);
}

void FxDevice::toLowPower() {
    if (state_ != Kernel::eDeviceState::Started) return;
    const WDF_PNPPOWER_EVENT_CALLBACKS& cb = init_.pnpPower;
    if (cb.EvtDeviceSelfManagedIoSuspend) cb.EvtDeviceSelfManagedIoSuspend(wdf());
    holdQueues();
    afterDriverIdle([this] {
        const WDF_PNPPOWER_EVENT_CALLBACKS& callbacks = init_.pnpPower;
        if (callbacks.EvtDeviceD0Exit) callbacks.EvtDeviceD0Exit(wdf(), WdfPowerDeviceD3);
        state_ = Kernel::eDeviceState::LowPower;
    });
}

void FxDevice::toD0() {
    if (state_ != Kernel::eDeviceState::LowPower) return;
    const WDF_PNPPOWER_EVENT_CALLBACKS& cb = init_.pnpPower;
    NTSTATUS status = cb.EvtDeviceD0Entry ? cb.EvtDeviceD0Entry(wdf(), WdfPowerDeviceD3) : STATUS_SUCCESS;
    if (!NT_SUCCESS(status)) {
        // A device that cannot return to D0 is removed.
        state_ = Kernel::eDeviceState::LowPower;
        setInterfacesEnabled(false);
        if (cb.EvtDeviceSelfManagedIoFlush) cb.EvtDeviceSelfManagedIoFlush(wdf());
        releaseHardware();
        purgeQueues();
        if (cb.EvtDeviceSelfManagedIoCleanup) cb.EvtDeviceSelfManagedIoCleanup(wdf());
        becomeGone(Kernel::eDeviceState::Removed);
        return;
    }
    state_ = Kernel::eDeviceState::Started;
    resumeQueues();
    if (cb.EvtDeviceSelfManagedIoRestart) cb.EvtDeviceSelfManagedIoRestart(wdf());
}

FxFileObject* FxDevice::createFile(const std::u16string& fileName, ACCESS_MASK desiredAccess,
                                   std::function<void(NTSTATUS)> done) {
    {
        // An open that found the interface just before the device's removal disabled it: the
        // driver never sees it (its device may be released by now).
        FxLock lock(frameworkMutex());
        if (!interfacesEnabled_) {
            done(STATUS_DELETE_PENDING);
            return nullptr;
        }
        driverBusyLocked(nullptr);  // the create callback, which a removal lets finish
    }
    auto* file = new FxFileObject(this, fileName, desiredAccess);
    if (init_.hasFileAttributes) file->applyAttributes(&init_.fileAttributes);
    {
        FxLock lock(frameworkMutex());
        files_.insert(file);
    }
    auto* request = new FxRequest(nullptr, FxRequest::eOrigin::IoManager);
    request->requestType = WdfRequestTypeCreate;
    request->file = file;
    request->onComplete = [this, file, done = std::move(done)](NTSTATUS status, ULONG_PTR) {
        if (!NT_SUCCESS(status)) {
            {
                FxLock lock(frameworkMutex());
                files_.erase(file);
            }
            file->deleteObject();
        }
        done(status);
    };
    if (init_.fileConfig.EvtDeviceFileCreate)
        init_.fileConfig.EvtDeviceFileCreate(wdf(), request->wdf(), file->wdf());
    else
        request->complete(STATUS_SUCCESS, 0);
    callbackReturned();
    return file;
}

void FxDevice::cleanupFile(FxFileObject* file) {
    FxQueue::cancelFileRequests(file);
    if (init_.fileConfig.EvtFileCleanup) init_.fileConfig.EvtFileCleanup(file->wdf());
    bool closeNow;
    {
        FxLock lock(frameworkMutex());
        file->cleanedUp = true;  // close follows once the handle's last request has completed
        closeNow = file->outstanding == 0 && !file->closed;
        if (closeNow) file->closed = true;
    }
    if (closeNow) closeFile(file);
}

void FxDevice::fileRequestDone(FxFileObject* file) {
    bool closeNow;
    {
        FxLock lock(frameworkMutex());
        --file->outstanding;
        closeNow = file->cleanedUp && file->outstanding == 0 && !file->closed;
        if (closeNow) file->closed = true;
    }
    if (!closeNow) return;
    if (KeGetCurrentIrql() == PASSIVE_LEVEL)
        closeFile(file);
    else
        queuePassive([this, file] { closeFile(file); });
}

void FxDevice::closeFile(FxFileObject* file) {
    if (init_.fileConfig.EvtFileClose) init_.fileConfig.EvtFileClose(file->wdf());
    {
        FxLock lock(frameworkMutex());
        files_.erase(file);
    }
    file->deleteObject();
    deleteWhenUnused();
}

void FxDevice::onDelete() {
    if (childParent_) {
        // A child deleted on its own leaves its parent's list.
        FxLock lock(frameworkMutex());
        auto& siblings = childParent_->staticChildren;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
        return;
    }
    PnpManager::instance().deviceDeleted(this);
}

// Once the state says gone, the last handle closing on another thread may delete the device at
// once: it holds itself until it has looked whether it is unused.
void FxDevice::becomeGone(Kernel::eDeviceState final) {
    addRef();
    state_ = final;
    deleteWhenUnused();
    release();
}

void FxDevice::deleteWhenUnused() {
    {
        FxLock lock(frameworkMutex());
        if (state_ != Kernel::eDeviceState::Removed && state_ != Kernel::eDeviceState::Failed) return;
        if (!files_.empty() || isDeleted()) return;
    }
    PnpManager::instance().deviceDeleted(this);
    deleteObject();
}

FxFileObject::FxFileObject(FxDevice* device, const std::u16string& fileName, ACCESS_MASK desiredAccess)
    : FxObject(device, "FileObject"), device_(device), fileName_(fileName) {
    securityContext.DesiredAccess = desiredAccess;
    fileNameString_.Buffer = fileName_.empty() ? nullptr : fileName_.data();
    fileNameString_.Length = static_cast<USHORT>(fileName_.size() * sizeof(WCHAR));
    fileNameString_.MaximumLength = fileName_.empty() ? 0 : static_cast<USHORT>(fileNameString_.Length + sizeof(WCHAR));
}

}  // namespace platform::kernel::DETAIL

using namespace platform::kernel::DETAIL;

NTSTATUS WdfDriverCreate(PDRIVER_OBJECT, PCUNICODE_STRING, PWDF_OBJECT_ATTRIBUTES attributes, PWDF_DRIVER_CONFIG config,
                         WDFDRIVER* driver) {
    if (!config) return STATUS_INVALID_PARAMETER;
    if (FxDriver::current()) return STATUS_INVALID_DEVICE_STATE;
    auto* d = new FxDriver(*config);
    NTSTATUS status = d->applyAttributes(attributes);
    if (!NT_SUCCESS(status)) {
        d->deleteObject();
        return status;
    }
    FxDriver::setCurrent(d);
    if (driver) *driver = static_cast<WDFDRIVER>(d->handle());
    return STATUS_SUCCESS;
}

WDFDRIVER WdfGetDriver() {
    FxDriver* d = FxDriver::current();
    return d ? static_cast<WDFDRIVER>(d->handle()) : nullptr;
}

void WdfDeviceInitSetPnpPowerEventCallbacks(PWDFDEVICE_INIT init, PWDF_PNPPOWER_EVENT_CALLBACKS callbacks) {
    init->pnpPower = *callbacks;
}

void WdfDeviceInitSetRequestAttributes(PWDFDEVICE_INIT init, PWDF_OBJECT_ATTRIBUTES attributes) {
    init->hasRequestAttributes = attributes != nullptr;
    if (attributes) init->requestAttributes = *attributes;
}

void WdfDeviceInitSetFileObjectConfig(PWDFDEVICE_INIT init, PWDF_FILEOBJECT_CONFIG config,
                                      PWDF_OBJECT_ATTRIBUTES attributes) {
    init->fileConfig = *config;
    init->hasFileAttributes = attributes != nullptr;
    if (attributes) init->fileAttributes = *attributes;
}

void WdfDeviceInitSetIoType(PWDFDEVICE_INIT init, WDF_DEVICE_IO_TYPE ioType) { init->ioType = ioType; }

void WdfDeviceInitSetIoInCallerContextCallback(PWDFDEVICE_INIT init, EVT_WDF_IO_IN_CALLER_CONTEXT* callback) {
    init->ioInCallerContext = callback;
}

NTSTATUS WdfDeviceEnqueueRequest(WDFDEVICE device, WDFREQUEST request) {
    FxDevice* d = fx<FxDevice>(device, "WdfDeviceEnqueueRequest");
    FxRequest* r = liveRequest(request, "WdfDeviceEnqueueRequest");
    FxQueue* queue = d->defaultQueue();
    if (!queue) return STATUS_INVALID_DEVICE_REQUEST;
    return queue->present(r, false) ? STATUS_SUCCESS : STATUS_INVALID_DEVICE_STATE;
}

NTSTATUS WdfDeviceCreate(PWDFDEVICE_INIT* init, PWDF_OBJECT_ATTRIBUTES attributes, WDFDEVICE* device) {
    requirePassive("WdfDeviceCreate");
    if (!init || !*init || !FxDriver::current()) return STATUS_INVALID_PARAMETER;
    if ((*init)->pdoParent) {
        // A child needs the identity Plug and Play asks its bus driver for.
        if ((*init)->child.deviceId.empty() || (*init)->child.instanceId.empty()) return STATUS_INVALID_DEVICE_STATE;
        auto* child = new FxDevice((*init)->pdoParent, **init);
        NTSTATUS status = child->applyAttributes(attributes);
        if (!NT_SUCCESS(status)) {
            child->deleteObject();
            return status;
        }
        delete *init;
        *init = nullptr;
        *device = child->wdf();
        return STATUS_SUCCESS;
    }
    auto* d = new FxDevice(FxDriver::current(), **init);
    NTSTATUS status = d->applyAttributes(attributes);
    if (!NT_SUCCESS(status)) {
        d->deleteObject();
        return status;
    }
    delete *init;
    *init = nullptr;
    PnpManager::instance().deviceCreated(d);
    *device = d->wdf();
    return STATUS_SUCCESS;
}

void WdfDeviceSetPnpCapabilities(WDFDEVICE device, PWDF_DEVICE_PNP_CAPABILITIES) {
    fx<FxDevice>(device, "WdfDeviceSetPnpCapabilities");
}

NTSTATUS WdfDeviceCreateDeviceInterface(WDFDEVICE device, const GUID* guid, PCUNICODE_STRING referenceString) {
    if (!guid || referenceString) return STATUS_INVALID_PARAMETER;
    fx<FxDevice>(device, "WdfDeviceCreateDeviceInterface")->addInterface(*guid);
    return STATUS_SUCCESS;
}

WDFDRIVER WdfDeviceGetDriver(WDFDEVICE device) {
    return static_cast<WDFDRIVER>(fx<FxDevice>(device, "WdfDeviceGetDriver")->driver()->handle());
}

PUNICODE_STRING WdfFileObjectGetFileName(WDFFILEOBJECT file) {
    return fx<FxFileObject>(file, "WdfFileObjectGetFileName")->fileName();
}

WDFDEVICE WdfFileObjectGetDevice(WDFFILEOBJECT file) {
    return fx<FxFileObject>(file, "WdfFileObjectGetDevice")->device()->wdf();
}
