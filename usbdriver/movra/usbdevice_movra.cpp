// The Zentrel's USB device: construction, the USB set-up (configuration, pipes, streaming, the
// child device of the audio and MIDI client), power-up with the features and the firmware,
// power-down, and the self-managed I/O that suspends and restarts the handles; the framework
// runs these callbacks one at a time at passive level. Also the kernel-streaming client's
// registration, on its caller's thread. Handles, the control pipes, MIDI, the request dispatch,
// the firmware download and streaming are in the files beside this one.
#include "USBDevice.h"

#include "../src/Lib.h"
#include "zt1usb.h"

namespace QV::Movra {
namespace {

using DRV::getStatusName;
using DRV::report;

}  // namespace

// ---- construction, set-up and power

USBDevice::USBDevice() : AudioMidiDeviceClientImpl(features_) {
    KeInitializeEvent(&replyEvent_, SynchronizationEvent, FALSE);
}

USBDevice::~USBDevice() = default;

NTSTATUS USBDevice::init(PWDFDEVICE_INIT deviceInit) {
    NTSTATUS status = USBAudioDevice::init(deviceInit);
    if (!NT_SUCCESS(status)) return status;
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
    attributes.ParentObject = device_;
    status = WdfSpinLockCreate(&attributes, &replyLock_);
    if (NT_SUCCESS(status)) status = WdfSpinLockCreate(&attributes, &fileContextLock_);
    if (NT_SUCCESS(status)) status = initClientLocks(device_);
    if (!NT_SUCCESS(status)) {
        report("QV::Movra::USBDevice::init: SpinLockCreate() failed with status %X (%s)!\n", status,
               getStatusName(status));
        return status;
    }
    WDF_IO_QUEUE_CONFIG config;
    WDF_IO_QUEUE_CONFIG_INIT(&config, WdfIoQueueDispatchManual);
    status = WdfIoQueueCreate(device_, &config, WDF_NO_OBJECT_ATTRIBUTES, &requestsQueue_);
    if (!NT_SUCCESS(status))
        report("QV::Movra::USBDevice::init: IoQueueCreate(RequestsQueue) failed with status %X (%s)!\n", status,
               getStatusName(status));
    return status;
}

void USBDevice::getRequestAttributes(PWDF_OBJECT_ATTRIBUTES attributes) {
    WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(attributes, RequestContext);
}

void USBDevice::getFileAttributes(PWDF_OBJECT_ATTRIBUTES attributes) {
    WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(attributes, FileContext);
}

const GUID& USBDevice::getInterfaceGUID() { return GUID_DEVINTERFACE_ZT1; }

NTSTATUS USBDevice::prepareHardware(PCM_RESOURCE_LIST raw, PCM_RESOURCE_LIST translated) {
    NTSTATUS status = USBAudioDevice::prepareHardware(raw, translated);
    if (!NT_SUCCESS(status)) return status;
    WDF_USB_DEVICE_SELECT_CONFIG_PARAMS select;
    WDF_USB_DEVICE_SELECT_CONFIG_PARAMS_INIT_SINGLE_INTERFACE(&select);
    status = WdfUsbTargetDeviceSelectConfig(usbDevice_, WDF_NO_OBJECT_ATTRIBUTES, &select);
    if (!NT_SUCCESS(status)) {
        report("QV::Movra::USBDevice::prepareHardware: UsbTargetDeviceSelectConfig() failed with status %X (%s)!\n",
               status, getStatusName(status));
        return status;
    }
    interface_ = select.Types.SingleInterface.ConfiguredUsbInterface;
    status = selectAlternateSetting(interface_, 1);
    if (!NT_SUCCESS(status)) {
        report("QV::Movra::USBDevice::prepareHardware: selectAlternateSetting() failed with status %X (%s)!\n", status,
               getStatusName(status));
        return status;
    }
    controlIn_ = findPipe(interface_, 0x81, eBulk);
    if (!controlIn_) {
        report("QV::Movra::USBDevice::prepareHardware: findPipe(0x81) failed!\n");
        return STATUS_INVALID_PARAMETER;
    }
    status = preparePipeAsContinuousReader(controlIn_);
    if (!NT_SUCCESS(status)) {
        report("QV::Movra::USBDevice::prepareHardware: preparePipeAsContinuousReader(0x81) failed!\n");
        return status;
    }
    controlOut_ = findPipe(interface_, 0x01, eBulk);
    if (!controlOut_) {
        report("QV::Movra::USBDevice::prepareHardware: findPipe(0x01) failed!\n");
        return STATUS_INVALID_PARAMETER;
    }
    WDFUSBPIPE audioOut = findPipe(interface_, 0x06, eIsochronous);
    WDFUSBPIPE audioIn = findPipe(interface_, 0x82, eIsochronous);
    if (!initUSBAudioStreaming(audioIn, audioOut)) {
        report("QV::Movra::USBDevice::prepareHardware: initUSBAudioStreaming() failed!\n");
        return STATUS_DEVICE_CONFIGURATION_ERROR;
    }
    return connectToAudioMIDIDevice(*this);
}

NTSTATUS USBDevice::releaseHardware(PCM_RESOURCE_LIST translated) {
    // A handle's clean-up may still be stopping streaming through the control and audio pipes.
    acquireSettingsLock();
    removeClient();
    // The handles still open are cleaned up and closed after this object is gone, and their
    // callbacks no longer reach it: each lets go of its events and its notify queue here. A
    // queue left referenced would keep its handle's file object, and the device, for good.
    WdfSpinLockAcquire(fileContextLock_);  // a handle's clean-up may be unlinking itself
    for (FileContext* c = handlesHead_; c;) {
        FileContext* next = c->next;
        c->freeEvents();
        c->dropNotifyQueue();
        c->previous = c->next = nullptr;
        c = next;
    }
    handlesHead_ = handlesTail_ = nullptr;
    WdfSpinLockRelease(fileContextLock_);
    controlOut_ = controlIn_ = nullptr;
    interface_ = nullptr;
    const NTSTATUS status = USBAudioDevice::releaseHardware(translated);
    releaseSettingsLock();
    return status;
}

NTSTATUS USBDevice::deviceD0Entry(WDF_POWER_DEVICE_STATE previousState) {
    USBAudioDevice::deviceD0Entry(previousState);
    USHORT deviceStatus = 0;
    getDeviceStatus(&deviceStatus);
    NTSTATUS status = startPipe(controlIn_);
    if (!NT_SUCCESS(status)) {
        report("QV::Movra::USBDevice::deviceD0Entry: startPipe(ControlIn) failed with status %X (%s)!\n", status,
               getStatusName(status));
        return status;
    }
    status = readDeviceFeatures(features_);
    if (!NT_SUCCESS(status)) {
        report("QV::Movra::USBDevice::deviceD0Entry: readDeviceFeatures() failed with status %X (%s)!\n", status,
               getStatusName(status));
        return status;
    }
    status = uploadFirmware();
    if (!NT_SUCCESS(status)) {
        report("QV::Movra::USBDevice::deviceD0Entry: uploadFirmware() failed with status %X (%s)!\n", status,
               getStatusName(status));
        return status;
    }
    WdfSpinLockAcquire(clientLock1_);
    WdfSpinLockAcquire(clientLock2_);
    const bool notify = client_ && !connectedWhileReady_;
    InterlockedExchange(&ready_, 1);
    WdfSpinLockRelease(clientLock2_);
    WdfSpinLockRelease(clientLock1_);
    if (notify) notifyDeviceFeatures();  // a client that connected before the device was ready
    return STATUS_SUCCESS;
}

NTSTATUS USBDevice::deviceD0Exit(WDF_POWER_DEVICE_STATE targetState) {
    InterlockedExchange(&ready_, 0);
    if (controlIn_) stopPipe(controlIn_);
    return USBAudioDevice::deviceD0Exit(targetState);
}

NTSTATUS USBDevice::selfManagedIoSuspend() {
    InterlockedExchange(&ready_, 0);
    WdfIoQueuePurgeSynchronously(requestsQueue_);
    WdfSpinLockAcquire(fileContextLock_);
    for (FileContext* c = handlesHead_; c; c = c->next) {
        c->active = 0;
        c->freeEvents();
    }
    WdfSpinLockRelease(fileContextLock_);
    return USBAudioDevice::selfManagedIoSuspend();
}

NTSTATUS USBDevice::selfManagedIoRestart() {
    WdfSpinLockAcquire(fileContextLock_);
    for (FileContext* c = handlesHead_; c; c = c->next) c->active = 1;
    WdfSpinLockRelease(fileContextLock_);
    WdfIoQueueStart(requestsQueue_);
    return USBAudioDevice::selfManagedIoRestart();
}

// The kernel-streaming driver's registration goes to the audio engine's client list.
NTSTATUS USBDevice::registerKSClient(ULONG sampleRate) {
    // It may start or stop streaming, which waits: never from a callback under a client lock.
    if (refusedInCallback("registerKSClient")) return STATUS_INVALID_DEVICE_STATE;
    return USBAudioDevice::registerKSClient(sampleRate);
}

}  // namespace QV::Movra
