// The device object and power: the framework's callbacks bound to the device's operations.
#include "Device.h"

#include "Lib.h"

#include <cstdarg>
#include <cstdio>

namespace QV::DRV {
namespace {

// The context's pointer is null after forgetFrameworkDevice, so a callback arriving later gets
// STATUS_INVALID_PARAMETER or does nothing.
Device* deviceOf(WDFDEVICE device) { return device ? getDevicePtr(device)->device : nullptr; }
// Only the default queue, created in init, reaches these queue callbacks.
Device* deviceOfQueue(WDFQUEUE queue) { return deviceOf(WdfIoQueueGetDevice(queue)); }

// Runs f on the device object under the context's caller lock; false when the object is gone.
template <class F>
bool withDevice(WDFDEVICE d, F f) {
    if (!d) return false;
    tDevicePtr* context = getDevicePtr(d);
    KeWaitForSingleObject(&context->callerLock, Executive, KernelMode, FALSE, nullptr);
    Device* device = context->device;
    if (device) f(*device);
    KeSetEvent(&context->callerLock, 0, FALSE);
    return device != nullptr;
}

NTSTATUS onPrepareHardware(WDFDEVICE d, PCM_RESOURCE_LIST raw, PCM_RESOURCE_LIST translated) {
    Device* device = deviceOf(d);
    return device ? device->prepareHardware(raw, translated) : STATUS_INVALID_PARAMETER;
}

// Order matters: the subclass releases its hardware while the object is still reachable. The
// pointer is then cleared under the caller lock, so no file or caller-context callback is inside
// the object when it is destroyed, and every later callback finds null.
NTSTATUS onReleaseHardware(WDFDEVICE d, PCM_RESOURCE_LIST translated) {
    Device* device = deviceOf(d);
    if (!device) return STATUS_INVALID_PARAMETER;
    NTSTATUS status = device->releaseHardware(translated);
    tDevicePtr* context = getDevicePtr(d);
    KeWaitForSingleObject(&context->callerLock, Executive, KernelMode, FALSE, nullptr);
    device->forgetFrameworkDevice();
    KeSetEvent(&context->callerLock, 0, FALSE);
    destroy(device);
    return status;
}

// The power and self-managed-I/O callbacks only forward to the object. Once it is forgotten, they
// return STATUS_INVALID_PARAMETER or do nothing.
NTSTATUS onD0Entry(WDFDEVICE d, WDF_POWER_DEVICE_STATE previous) {
    Device* device = deviceOf(d);
    return device ? device->deviceD0Entry(previous) : STATUS_INVALID_PARAMETER;
}

NTSTATUS onD0Exit(WDFDEVICE d, WDF_POWER_DEVICE_STATE target) {
    Device* device = deviceOf(d);
    return device ? device->deviceD0Exit(target) : STATUS_INVALID_PARAMETER;
}

NTSTATUS onSelfManagedIoInit(WDFDEVICE d) {
    Device* device = deviceOf(d);
    return device ? device->selfManagedIoInit() : STATUS_INVALID_PARAMETER;
}

NTSTATUS onSelfManagedIoSuspend(WDFDEVICE d) {
    Device* device = deviceOf(d);
    return device ? device->selfManagedIoSuspend() : STATUS_INVALID_PARAMETER;
}

NTSTATUS onSelfManagedIoRestart(WDFDEVICE d) {
    Device* device = deviceOf(d);
    return device ? device->selfManagedIoRestart() : STATUS_INVALID_PARAMETER;
}

void onSelfManagedIoFlush(WDFDEVICE d) {
    if (Device* device = deviceOf(d)) device->selfManagedIoFlush();
}

void onSelfManagedIoCleanup(WDFDEVICE d) {
    if (Device* device = deviceOf(d)) device->selfManagedIoCleanup();
}

void onIoDeviceControl(WDFQUEUE queue, WDFREQUEST request, size_t out, size_t in, ULONG code) {
    deviceOfQueue(queue)->ioDeviceControl(queue, request, out, in, code);
}

void onIoInternalDeviceControl(WDFQUEUE queue, WDFREQUEST request, size_t out, size_t in, ULONG code) {
    deviceOfQueue(queue)->ioInternalDeviceControl(queue, request, out, in, code);
}

// With the object gone, the request still goes to the queues. If that fails, it is completed with
// the failure status instead of being left pending.
void onIoInCallerContext(WDFDEVICE d, WDFREQUEST request) {
    if (withDevice(d, [request](Device& device) { device.ioInCallerContext(request); })) return;
    NTSTATUS status = WdfDeviceEnqueueRequest(d, request);
    if (!NT_SUCCESS(status)) WdfRequestComplete(request, status);
}

void onFileCreate(WDFDEVICE d, WDFREQUEST request, WDFFILEOBJECT file) {
    withDevice(d, [request, file](Device& device) { device.fileCreate(request, file); });
}

void onFileCleanup(WDFFILEOBJECT file) {
    withDevice(WdfFileObjectGetDevice(file), [file](Device& device) { device.fileCleanup(file); });
}

void onFileClose(WDFFILEOBJECT file) {
    withDevice(WdfFileObjectGetDevice(file), [file](Device& device) { device.fileClose(file); });
}

// True only when every byte of the GUID is zero, which is what the base class's getInterfaceGUID
// returns.
bool isZero(const GUID& g) {
    const auto* b = reinterpret_cast<const unsigned char*>(&g);
    for (size_t i = 0; i < sizeof g; ++i)
        if (b[i]) return false;
    return true;
}

}  // namespace

// Withdraws any timer resolution request the latency test left standing, since a suspend's stop()
// keeps the request.
Device::~Device() { ExSetTimerResolution(0, FALSE); }

// Does nothing if the framework device was never created, as when WdfDeviceCreate failed.
void Device::forgetFrameworkDevice() {
    if (device_) getDevicePtr(device_)->device = nullptr;
}

// Everything set on deviceInit must come before WdfDeviceCreate, which consumes it. The request
// and file attributes come from virtual hooks, so subclasses can attach their own context types.
NTSTATUS Device::init(PWDFDEVICE_INIT deviceInit) {
    WDF_PNPPOWER_EVENT_CALLBACKS pnp;
    WDF_PNPPOWER_EVENT_CALLBACKS_INIT(&pnp);
    pnp.EvtDeviceD0Entry = onD0Entry;
    pnp.EvtDeviceD0Exit = onD0Exit;
    pnp.EvtDevicePrepareHardware = onPrepareHardware;
    pnp.EvtDeviceReleaseHardware = onReleaseHardware;
    pnp.EvtDeviceSelfManagedIoInit = onSelfManagedIoInit;
    pnp.EvtDeviceSelfManagedIoSuspend = onSelfManagedIoSuspend;
    pnp.EvtDeviceSelfManagedIoRestart = onSelfManagedIoRestart;
    pnp.EvtDeviceSelfManagedIoFlush = onSelfManagedIoFlush;
    pnp.EvtDeviceSelfManagedIoCleanup = onSelfManagedIoCleanup;
    WdfDeviceInitSetPnpPowerEventCallbacks(deviceInit, &pnp);

    WDF_OBJECT_ATTRIBUTES requestAttributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&requestAttributes);
    getRequestAttributes(&requestAttributes);
    WdfDeviceInitSetRequestAttributes(deviceInit, &requestAttributes);

    WDF_FILEOBJECT_CONFIG files;
    WDF_FILEOBJECT_CONFIG_INIT(&files, onFileCreate, onFileClose, onFileCleanup);
    // The framework tracks file objects without using their FsContext fields.
    files.FileObjectClass = WdfFileObjectWdfCannotUseFsContexts;
    WDF_OBJECT_ATTRIBUTES fileAttributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&fileAttributes);
    getFileAttributes(&fileAttributes);
    WdfDeviceInitSetFileObjectConfig(deviceInit, &files, &fileAttributes);

    WdfDeviceInitSetIoType(deviceInit, WdfDeviceIoDirect);
    WdfDeviceInitSetIoInCallerContextCallback(deviceInit, onIoInCallerContext);

    WDF_OBJECT_ATTRIBUTES deviceAttributes;
    WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&deviceAttributes, tDevicePtr);
    NTSTATUS status = WdfDeviceCreate(&deviceInit, &deviceAttributes, &device_);
    if (!NT_SUCCESS(status)) {
        report("QV::DRV::Device::init: DeviceCreate() failed with status %X (%s)!\n", status, getStatusName(status));
        device_ = nullptr;
        return status;
    }
    // The lock is initialised before the pointer is published, so withDevice never waits on an
    // uninitialised event.
    KeInitializeEvent(&getDevicePtr(device_)->callerLock, SynchronizationEvent, TRUE);
    getDevicePtr(device_)->device = this;

    WDF_DEVICE_PNP_CAPABILITIES capabilities;
    WDF_DEVICE_PNP_CAPABILITIES_INIT(&capabilities);
    // Lets the device be unplugged without the system warning the user.
    capabilities.SurpriseRemovalOK = WdfTrue;
    capabilities.Address = 0xFFFFFFFF;
    capabilities.UINumber = 0xFFFFFFFF;
    WdfDeviceSetPnpCapabilities(device_, &capabilities);

    const GUID& interfaceGuid = getInterfaceGUID();
    if (!isZero(interfaceGuid)) {
        WDF_IO_QUEUE_CONFIG queue;
        // Parallel dispatch lets requests run concurrently, which is why the latency check guards
        // its state with a spin lock.
        WDF_IO_QUEUE_CONFIG_INIT_DEFAULT_QUEUE(&queue, WdfIoQueueDispatchParallel);
        queue.EvtIoDeviceControl = onIoDeviceControl;
        queue.EvtIoInternalDeviceControl = onIoInternalDeviceControl;
        status = WdfIoQueueCreate(device_, &queue, WDF_NO_OBJECT_ATTRIBUTES, nullptr);
        if (!NT_SUCCESS(status)) {
            report("QV::DRV::Device::init: IoQueueCreate() failed with status %X (%s)!\n", status,
                   getStatusName(status));
            // device_ stays set here, so addDevice's forgetFrameworkDevice clears the context
            // before destroying this object.
            return status;
        }
        status = WdfDeviceCreateDeviceInterface(device_, &interfaceGuid, nullptr);
        if (!NT_SUCCESS(status)) {
            report("QV::DRV::Device::init: CreateDeviceInterface() failed with status %X (%s)!\n", status,
                   getStatusName(status));
            return status;
        }
    }
    // The owner is set before init, so init's own failure reports already carry the device's name.
    latencyCheck_.setOwner(name_);
    return latencyCheck_.init(device_);
}

NTSTATUS Device::prepareHardware(PCM_RESOURCE_LIST, PCM_RESOURCE_LIST) { return STATUS_SUCCESS; }
NTSTATUS Device::releaseHardware(PCM_RESOURCE_LIST) { return STATUS_SUCCESS; }
NTSTATUS Device::deviceD0Entry(WDF_POWER_DEVICE_STATE) { return STATUS_SUCCESS; }
NTSTATUS Device::deviceD0Exit(WDF_POWER_DEVICE_STATE) { return STATUS_SUCCESS; }
void Device::getRequestAttributes(PWDF_OBJECT_ATTRIBUTES) {}
void Device::getFileAttributes(PWDF_OBJECT_ATTRIBUTES) {}

// Latency-test requests are handled here; any other code is refused. Subclasses override this to
// add their own codes.
void Device::ioDeviceControl(WDFQUEUE, WDFREQUEST request, size_t outputLength, size_t inputLength, ULONG code) {
    if (!latencyCheck_.ioDeviceControl(request, outputLength, inputLength, code))
        WdfRequestComplete(request, STATUS_INVALID_DEVICE_REQUEST);
}

void Device::ioInCallerContext(WDFREQUEST request) {
    NTSTATUS status = WdfDeviceEnqueueRequest(device_, request);
    if (!NT_SUCCESS(status)) WdfRequestComplete(request, status);
}

// The base class cancels every internal request.
void Device::ioInternalDeviceControl(WDFQUEUE, WDFREQUEST request, size_t, size_t, ULONG) {
    WdfRequestComplete(request, STATUS_CANCELLED);
}

const GUID& Device::getInterfaceGUID() {
    static const GUID none = {};
    return none;
}

// The base class refuses every open, so a subclass must override this to accept handles.
void Device::fileCreate(WDFREQUEST request, WDFFILEOBJECT) { WdfRequestComplete(request, STATUS_INVALID_DEVICE_REQUEST); }
void Device::fileCleanup(WDFFILEOBJECT) {}
void Device::fileClose(WDFFILEOBJECT) {}
NTSTATUS Device::selfManagedIoInit() { return STATUS_SUCCESS; }

// Halts the latency test while the device suspends. The timer resolution stays requested until
// STOP or the destructor.
NTSTATUS Device::selfManagedIoSuspend() {
    latencyCheck_.stop();
    return STATUS_SUCCESS;
}

NTSTATUS Device::selfManagedIoRestart() { return STATUS_SUCCESS; }
void Device::selfManagedIoFlush() {}
void Device::selfManagedIoCleanup() {}

// snprintf keeps at most 39 characters plus the terminator within the 40-byte name.
void Device::setNumber(ULONG number) { std::snprintf(name_, sizeof name_, "device %u", number); }

void Device::setName(const char* name) {
    // A null or empty name keeps the current one.
    if (name && *name) std::snprintf(name_, sizeof name_, "%s", name);
}

void Device::report(const char* format, ...) const {
    va_list args;
    va_start(args, format);
    vreportAs(name_, format, args);
    va_end(args);
}

}  // namespace QV::DRV
