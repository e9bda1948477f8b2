// The device protocol: USB set-up, power-up and power-down, handles and their event queues, the
// command messages and device packets, the reply slot, MIDI, and the USB-layer requests of the
// protocol.
#include "USBDevice.h"

#include "../src/Lib.h"
#include "../src/RequestAccess.h"
#include "zt1usb.h"

#include <cstring>

namespace QV::Movra {
namespace {

using DRV::getStatusName;
using DRV::report;

PVOID const kReferenceTag = const_cast<char*>("usbdevice_movra");
constexpr LONGLONG kReplyWait = -5000000;       // 500 ms
constexpr LONGLONG kWriteTimeout = -10000000;   // 1 s
constexpr LONG kAsynchronousMidiWrites = 50;
constexpr ULONG kMaxEventQueueLimit = 100;
constexpr ULONG kMaxMidiBytes = 61;

enum eRequestClass { eRefused, eDirect, eReply };

eRequestClass requestClass(UCHAR code) {
    switch (code) {
    case 0: case 1: case 9: case 13: case 16: case 18: case 20:
        return eReply;
    case 5: case 8: case 11: case 12: case 14: case 15: case 17: case 19:
        return eDirect;
    default:
        return eRefused;
    }
}

ULONG routeOf(UCHAR code) {
    return code == 2 || code == 3 || code == 4 || code == eMidiIn ? USBDevice::kRouteToHandles
                                                                 : USBDevice::kRouteToCommand;
}

}  // namespace

// ---- events and handles

USBEventData* USBEventData::clone(const USBEventData& event) {
    const size_t size = event.length >= 9 ? 32 + event.length : sizeof(USBEventData);
    auto* copy = static_cast<USBEventData*>(ExAllocatePoolWithTag(NonPagedPool, size, DRV::kPoolTag));
    if (!copy) {
        report("QV::Movra::USBEventData::clone: out of memory!\n");
        return nullptr;
    }
    std::memcpy(copy, &event, 32);
    copy->previous = copy->next = nullptr;
    copy->marker = kEmbedded;
    if (event.length) std::memcpy(copy->data.embedded, event.bytes(), event.length);
    return copy;
}

NTSTATUS FileContext::init(WDFFILEOBJECT fileObject) {
    if (!fileObject) {
        report("QV::Movra::FileContext::init: NULL file object!\n");
        return STATUS_INVALID_PARAMETER;
    }
    WDFDEVICE device = WdfFileObjectGetDevice(fileObject);
    if (!device) {
        report("QV::Movra::FileContext::init: NULL device object!\n");
        return STATUS_INVALID_PARAMETER;
    }
    WDF_IO_QUEUE_CONFIG config;
    WDF_IO_QUEUE_CONFIG_INIT(&config, WdfIoQueueDispatchManual);
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
    attributes.ParentObject = fileObject;
    NTSTATUS status = WdfIoQueueCreate(device, &config, &attributes, &notifyQueue);
    if (!NT_SUCCESS(status)) {
        report("QV::Movra::FileContext::init: IoQueueCreate(NotifyQueue) failed with 0x%08X!\n", status);
        notifyQueue = nullptr;
        return status;
    }
    WdfObjectReferenceWithTag(notifyQueue, kReferenceTag);
    return STATUS_SUCCESS;
}

void FileContext::dropNotifyQueue() {
    WDFQUEUE queue = notifyQueue;
    notifyQueue = nullptr;
    if (queue) WdfObjectDereferenceWithTag(queue, kReferenceTag);
}

void FileContext::freeEvents() {
    while (head) {
        USBEventData* next = head->next;
        ExFreePoolWithTag(head, DRV::kPoolTag);
        head = next;
    }
    tail = nullptr;
    count = 0;
}

void FileContext::postEvent(USBDevice& device, const USBEventData& event) {
    if (count == 0 && notifyQueue) {
        int completed = 0;
        WDFREQUEST read;
        while (NT_SUCCESS(WdfIoQueueRetrieveNextRequest(notifyQueue, &read))) {
            const bool timeStamped = getRequestContext(read)->word == 1;
            device.completeWithEvent(read, event, timeStamped);
            ++completed;
        }
        if (completed) return;
    }
    if (count >= limit) return;
    USBEventData* copy = USBEventData::clone(event);
    if (!copy) return;
    copy->previous = tail;
    if (tail)
        tail->next = copy;
    else
        head = copy;
    tail = copy;
    ++count;
}

void FileContext::ioDeviceControl(USBDevice& device, WDFREQUEST request, ULONG code) {
    switch (code) {
    case IOCTL_USB_SET_EVENT_QUEUE_LIMIT: {
        PVOID input;
        if (!NT_SUCCESS(WdfRequestRetrieveInputBuffer(request, sizeof(ULONG), &input, nullptr))) {
            WdfRequestComplete(request, STATUS_INVALID_PARAMETER);
            return;
        }
        ULONG value;
        std::memcpy(&value, input, sizeof value);
        if (value < 1 || value > kMaxEventQueueLimit) {
            WdfRequestComplete(request, STATUS_INVALID_PARAMETER);
            return;
        }
        limit = value;
        WdfRequestComplete(request, STATUS_SUCCESS);
        return;
    }
    case IOCTL_USB_READ_EVENT:
    case IOCTL_USB_READ_EVENTS: {
        if (!active) {
            WdfRequestComplete(request, STATUS_INVALID_DEVICE_STATE);
            return;
        }
        RequestContext* context = getRequestContext(request);
        if (!context) {
            report("QV::Movra::FileContext::ioDeviceControl: no request context available!\n");
            WdfRequestComplete(request, STATUS_INVALID_DEVICE_REQUEST);
            return;
        }
        context->word = code == IOCTL_USB_READ_EVENTS ? 1 : 0;
        if (head) {
            USBEventData* event = head;
            head = event->next;
            if (head)
                head->previous = nullptr;
            else
                tail = nullptr;
            --count;
            device.completeWithEvent(request, *event, context->word == 1);
            ExFreePoolWithTag(event, DRV::kPoolTag);
            return;
        }
        NTSTATUS status = notifyQueue ? WdfRequestForwardToIoQueue(request, notifyQueue) : STATUS_INVALID_DEVICE_STATE;
        if (!NT_SUCCESS(status)) {
            report("QV::Movra::FileContext::ioDeviceControl: WdfRequestForwardToIoQueue() failed with 0x%08X!\n",
                   status);
            WdfRequestComplete(request, status);
        }
        return;
    }
    case IOCTL_USB_CANCEL_EVENT_READS: {
        WDFREQUEST read;
        while (notifyQueue && NT_SUCCESS(WdfIoQueueRetrieveNextRequest(notifyQueue, &read)))
            WdfRequestComplete(read, STATUS_REQUEST_ABORTED);
        limit = 0;
        freeEvents();
        WdfRequestComplete(request, STATUS_SUCCESS);
        return;
    }
    }
}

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
    return USBAudioDevice::releaseHardware(translated);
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

// ---- handles

void USBDevice::fileCreate(WDFREQUEST request, WDFFILEOBJECT fileObject) {
    PUNICODE_STRING name = WdfFileObjectGetFileName(fileObject);
    if (name && name->Length) {
        WdfRequestComplete(request, STATUS_INVALID_DEVICE_REQUEST);
        return;
    }
    FileContext* context = getFileContext(fileObject);
    std::memset(context, 0, sizeof *context);
    WDF_REQUEST_PARAMETERS parameters;
    WDF_REQUEST_PARAMETERS_INIT(&parameters);
    WdfRequestGetParameters(request, &parameters);
    if (parameters.Parameters.Create.SecurityContext)
        context->grantedAccess = parameters.Parameters.Create.SecurityContext->DesiredAccess;
    context->active = 1;
    NTSTATUS status = context->init(fileObject);
    if (!NT_SUCCESS(status)) {
        context->active = 0;
        context->notifyQueue = nullptr;
        WdfRequestComplete(request, status);
        return;
    }
    WdfSpinLockAcquire(fileContextLock_);
    context->previous = handlesTail_;
    if (handlesTail_)
        handlesTail_->next = context;
    else
        handlesHead_ = context;
    handlesTail_ = context;
    WdfSpinLockRelease(fileContextLock_);
    WdfRequestComplete(request, STATUS_SUCCESS);
}

void USBDevice::fileCleanup(WDFFILEOBJECT fileObject) {
    unregisterUserClient(fileObject);
    FileContext* context = getFileContext(fileObject);
    WdfSpinLockAcquire(fileContextLock_);
    context->freeEvents();
    const bool listed = context->previous || context->next || handlesHead_ == context;
    if (listed) {
        if (context->previous)
            context->previous->next = context->next;
        else
            handlesHead_ = context->next;
        if (context->next)
            context->next->previous = context->previous;
        else
            handlesTail_ = context->previous;
        context->previous = context->next = nullptr;
    }
    context->dropNotifyQueue();  // under the lock, as a release of the hardware drops it too
    WdfSpinLockRelease(fileContextLock_);
    context->active = 0;
}

void USBDevice::fileClose(WDFFILEOBJECT fileObject) {
    FileContext* context = getFileContext(fileObject);
    WdfSpinLockAcquire(fileContextLock_);
    context->dropNotifyQueue();
    WdfSpinLockRelease(fileContextLock_);
    context->active = 0;
}

// ---- device packets and events

void USBDevice::onControlInData(WDFUSBPIPE pipe, WDFMEMORY memory, size_t bytes, LONGLONG timeStamp) {
    if (pipe != controlIn_ || bytes == 0) return;
    const auto* packet = static_cast<const UCHAR*>(WdfMemoryGetBuffer(memory, nullptr));
    const UCHAR code = packet[0];
    if (code == 19 || code >= 21) return;
    if (code == awaitedCode_) {
        WdfSpinLockAcquire(replyLock_);
        if (code == awaitedCode_) {
            const ULONG n = bytes < replyCapacity_ ? static_cast<ULONG>(bytes) : replyCapacity_;
            if (n) std::memcpy(replyBuffer_, packet, n);
            replyBuffer_ = nullptr;
            replyCapacity_ = 0;
            awaitedCode_ = eNoCode;
            KeSetEvent(&replyEvent_, 0, FALSE);
            WdfSpinLockRelease(replyLock_);
            return;
        }
        WdfSpinLockRelease(replyLock_);
    }
    USBEventData event = {};
    event.timeStamp = timeStamp;
    event.length = static_cast<USHORT>(bytes - 1);
    event.marker = USBEventData::kPointer;
    event.code = code;
    event.data.pointer = packet + 1;
    dispatchEvent(routeOf(code), event);
}

void USBDevice::dispatchEvent(ULONG flags, const USBEventData& event) {
    if (!ready()) return;
    if (event.code == eMidiIn && event.length > 2) {
        const UCHAR* data = event.bytes();
        const UCHAR port = data[0];
        const ULONG count = data[1] < event.length - 2u ? data[1] : event.length - 2u;
        // The port byte comes from the device: a port the device did not announce is no
        // port of the client's.
        if (port < features_[13]) {
            WdfSpinLockAcquire(clientLock2_);
            if (client_) client_->onMIDIIn(port, data + 2, count, event.timeStamp);
            WdfSpinLockRelease(clientLock2_);
        }
    }
    if (flags & kRouteToCommand) {
        WDFREQUEST request;
        if (NT_SUCCESS(findPendingCommandRequest(event.code, nullptr, &request)))
            completeWithEvent(request, event, false);
        return;
    }
    if ((flags & kRouteToHandles) && handlesHead_) {
        WdfSpinLockAcquire(fileContextLock_);
        for (FileContext* c = handlesHead_; c; c = c->next) c->postEvent(*this, event);
        WdfSpinLockRelease(fileContextLock_);
    }
}

NTSTATUS USBDevice::findPendingCommandRequest(UCHAR code, WDFFILEOBJECT fileObject, WDFREQUEST* request) {
    WDFREQUEST previous = nullptr;
    for (;;) {
        WDFREQUEST found = nullptr;
        NTSTATUS status = WdfIoQueueFindRequest(requestsQueue_, previous, fileObject, nullptr, &found);
        if (previous) WdfObjectDereferenceWithTag(previous, kReferenceTag);
        previous = nullptr;
        if (status == STATUS_NOT_FOUND) continue;  // the request looked at left the queue: from the front
        if (!NT_SUCCESS(status)) return status;
        if (getRequestContext(found)->word == code) {
            status = WdfIoQueueRetrieveFoundRequest(requestsQueue_, found, request);
            WdfObjectDereferenceWithTag(found, kReferenceTag);
            if (status == STATUS_NOT_FOUND) continue;
            return status;
        }
        previous = found;
    }
}

ULONG USBDevice::fillRequest(UCHAR* buffer, ULONG length, const USBEventData& event, bool timeStamped) {
    ULONG at = 0;
    auto put = [&](const void* field, ULONG size) {
        if (length - at < size) return false;
        std::memcpy(buffer + at, field, size);
        at += size;
        return true;
    };
    const bool withExtra = event.code == 0xE0;
    if (timeStamped) {
        const ULONG records = 1;
        const ULONG byteCount = 1 + (withExtra ? 4 : 0) + event.length;
        put(&records, sizeof records);
        put(&byteCount, sizeof byteCount);
        put(&event.timeStamp, sizeof event.timeStamp);
    }
    if (!put(&event.code, 1)) return at;
    if (withExtra && !put(&event.extra, sizeof event.extra)) return at;
    const ULONG data = event.length < length - at ? event.length : length - at;
    if (data) std::memcpy(buffer + at, event.bytes(), data);
    return at + data;
}

void USBDevice::completeWithEvent(WDFREQUEST request, const USBEventData& event, bool timeStamped) {
    PVOID buffer;
    size_t length;
    NTSTATUS status = WdfRequestRetrieveOutputBuffer(request, 0, &buffer, &length);
    if (!NT_SUCCESS(status)) {
        // An empty output buffer still answers the request.
        WdfRequestCompleteWithInformation(request, status == STATUS_BUFFER_TOO_SMALL ? STATUS_SUCCESS : status, 0);
        return;
    }
    const ULONG written =
        event.length ? fillRequest(static_cast<UCHAR*>(buffer), static_cast<ULONG>(length), event, timeStamped) : 0;
    WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, written);
}

// ---- messages to the device

NTSTATUS USBDevice::sendControlMessage(const UCHAR* message, ULONG length) {
    WDFUSBPIPE pipe = controlOut_;
    if (length > 1 && message[0] == 12 && messagePipe12_) {
        pipe = messagePipe12_;
        ++message;
        --length;
    } else if (length > 1 && message[0] == 8 && messagePipe8_) {
        pipe = messagePipe8_;
        ++message;
        --length;
    }
    WDF_MEMORY_DESCRIPTOR memory;
    WDF_MEMORY_DESCRIPTOR_INIT_BUFFER(&memory, const_cast<UCHAR*>(message), length);
    WDF_REQUEST_SEND_OPTIONS options;
    WDF_REQUEST_SEND_OPTIONS_INIT(&options, 0);
    WDF_REQUEST_SEND_OPTIONS_SET_TIMEOUT(&options, kWriteTimeout);
    NTSTATUS status = WdfUsbTargetPipeWriteSynchronously(pipe, nullptr, &options, &memory, nullptr);
    if (!NT_SUCCESS(status))
        report("QV::Movra::USBDevice::sendControlMessage: UsbTargetPipeWriteSynchronously() failed with status %X "
               "(%s)!\n",
               status, getStatusName(status));
    return status;
}

NTSTATUS USBDevice::sendInternalCommand(const UCHAR* message, ULONG length, UCHAR* reply, ULONG capacity) {
    WdfSpinLockAcquire(replyLock_);
    awaitedCode_ = message[0];
    replyBuffer_ = reply;
    replyCapacity_ = capacity;
    WdfSpinLockRelease(replyLock_);

    NTSTATUS status = sendControlMessage(message, length);
    if (NT_SUCCESS(status)) {
        LARGE_INTEGER timeout;
        timeout.QuadPart = kReplyWait;
        NTSTATUS wait = KeWaitForSingleObject(&replyEvent_, Executive, KernelMode, FALSE, &timeout);
        if (wait == STATUS_SUCCESS) {
            status = STATUS_SUCCESS;
        } else {
            report("QV::Movra::USBDevice::sendInternalCommand: KeWaitForSingleObject() failed with status %X (%s)!\n",
                   wait, getStatusName(wait));
            status = NT_SUCCESS(wait) ? STATUS_IO_TIMEOUT : wait;
        }
    }

    WdfSpinLockAcquire(replyLock_);
    replyBuffer_ = nullptr;
    replyCapacity_ = 0;
    awaitedCode_ = eNoCode;
    // A reply that slipped in after the time-out must not answer the next command.
    KeClearEvent(&replyEvent_);
    WdfSpinLockRelease(replyLock_);
    return status;
}

NTSTATUS USBDevice::readDeviceFeatures(UCHAR* features) {
    const UCHAR message[1] = {eReadFeatures};
    return sendInternalCommand(message, sizeof message, features, kDeviceFeaturesBlockSize);
}

void USBDevice::onMidiWritten(WDFREQUEST request, WDFIOTARGET, PWDF_REQUEST_COMPLETION_PARAMS, WDFCONTEXT context) {
    InterlockedDecrement(&static_cast<USBDevice*>(context)->midiWritesInFlight_);
    WdfObjectDelete(request);
}

NTSTATUS USBDevice::sendMIDIMessage(const UCHAR* message, ULONG length) {
    const LONG inFlight = InterlockedIncrement(&midiWritesInFlight_);
    // Beyond 50 writes in flight a passive caller waits for the device; a caller at dispatch
    // level may not wait, so it queues its write like the others.
    if (inFlight < kAsynchronousMidiWrites || KeGetCurrentIrql() > PASSIVE_LEVEL) {
        NTSTATUS status = writePipeAsync(controlOut_, message, length, onMidiWritten, this);
        if (!NT_SUCCESS(status)) InterlockedDecrement(&midiWritesInFlight_);  // no completion will run
        return status;
    }
    WDF_MEMORY_DESCRIPTOR memory;
    WDF_MEMORY_DESCRIPTOR_INIT_BUFFER(&memory, const_cast<UCHAR*>(message), length);
    WDF_REQUEST_SEND_OPTIONS options;
    WDF_REQUEST_SEND_OPTIONS_INIT(&options, 0);
    WDF_REQUEST_SEND_OPTIONS_SET_TIMEOUT(&options, kWriteTimeout);
    NTSTATUS status = WdfUsbTargetPipeWriteSynchronously(controlOut_, nullptr, &options, &memory, nullptr);
    InterlockedDecrement(&midiWritesInFlight_);
    if (!NT_SUCCESS(status))
        report("QV::Movra::USBDevice::sendMIDIMessage: UsbTargetPipeWriteSynchronously() failed with status %X "
               "(%s)!\n",
               status, getStatusName(status));
    return status;
}

// ---- requests

void USBDevice::ioDeviceControl(WDFQUEUE queue, WDFREQUEST request, size_t outputLength, size_t inputLength,
                                ULONG code) {
    if (firmwareDownloaded_) {
        WdfRequestComplete(request, STATUS_INVALID_DEVICE_STATE);
        return;
    }
    // Every layer's codes pass here first: one check of the handle's rights for all of them.
    WDFFILEOBJECT file = WdfRequestGetFileObject(request);
    const ACCESS_MASK granted = file ? getFileContext(file)->grantedAccess : 0;
    if (!DRV::requestAllowed(code, WdfRequestGetRequestorMode(request), granted)) {
        WdfRequestComplete(request, STATUS_ACCESS_DENIED);
        return;
    }
    switch (code) {
    case IOCTL_USB_SET_EVENT_QUEUE_LIMIT:
    case IOCTL_USB_READ_EVENT:
    case IOCTL_USB_CANCEL_EVENT_READS:
    case IOCTL_USB_READ_EVENTS:
        ioctlFileContext(request, code);
        return;
    case IOCTL_USB_SEND_COMMAND:
        ioctlUSBMessage(request);
        return;
    case IOCTL_USB_REJECTED:
        WdfRequestComplete(request, STATUS_INVALID_DEVICE_REQUEST);
        return;
    case IOCTL_USB_SEND_MIDI:
        ioctlSendMIDI(request);
        return;
    case IOCTL_USB_INJECT_MIDI:
        ioctlInjectMIDI(request);
        return;
    case IOCTL_USB_GET_DEVICE_INFO:
        ioctlGetDeviceInfo(request);
        return;
    default:
        USBAudioDevice::ioDeviceControl(queue, request, outputLength, inputLength, code);
    }
}

void USBDevice::ioctlFileContext(WDFREQUEST request, ULONG code) {
    WDFFILEOBJECT file = WdfRequestGetFileObject(request);
    FileContext* context = file ? getFileContext(file) : nullptr;
    if (!context) {
        WdfRequestComplete(request, STATUS_INVALID_PARAMETER);
        return;
    }
    WdfSpinLockAcquire(fileContextLock_);
    context->ioDeviceControl(*this, request, code);
    WdfSpinLockRelease(fileContextLock_);
}

void USBDevice::ioctlUSBMessage(WDFREQUEST request) {
    if (!ready()) {
        WdfRequestComplete(request, STATUS_INVALID_DEVICE_STATE);
        return;
    }
    PVOID input;
    size_t length;
    NTSTATUS status = WdfRequestRetrieveInputBuffer(request, 1, &input, &length);
    if (!NT_SUCCESS(status)) {
        WdfRequestComplete(request, status);
        return;
    }
    const UCHAR code = static_cast<const UCHAR*>(input)[0];
    const eRequestClass kind = code < 32 && (commandMask_ & (1u << code)) ? requestClass(code) : eRefused;
    if (kind == eRefused) {
        WdfRequestComplete(request, STATUS_INVALID_PARAMETER);
        return;
    }
    if (kind == eDirect) {
        WdfRequestComplete(request, sendControlMessage(static_cast<const UCHAR*>(input), static_cast<ULONG>(length)));
        return;
    }
    RequestContext* context = getRequestContext(request);
    if (!context) {
        report("QV::Movra::USBDevice::ioctlUSBMessage: no request context available!\n");
        WdfRequestComplete(request, STATUS_INSUFFICIENT_RESOURCES);
        return;
    }
    // The whole message goes out from a copy: the request's buffer is gone once a reply
    // completes it, which may happen before the write returns.
    auto* message = static_cast<UCHAR*>(ExAllocatePoolWithTag(NonPagedPool, length, DRV::kPoolTag));
    if (!message) {
        report("QV::Movra::USBDevice::ioctlUSBMessage: out of memory!\n");
        WdfRequestComplete(request, STATUS_INSUFFICIENT_RESOURCES);
        return;
    }
    std::memcpy(message, input, length);
    context->word = code;
    WDFFILEOBJECT file = WdfRequestGetFileObject(request);
    status = WdfRequestForwardToIoQueue(request, requestsQueue_);
    if (!NT_SUCCESS(status)) {
        ExFreePoolWithTag(message, DRV::kPoolTag);
        WdfRequestComplete(request, status);
        return;
    }
    status = sendControlMessage(message, static_cast<ULONG>(length));
    ExFreePoolWithTag(message, DRV::kPoolTag);
    if (NT_SUCCESS(status)) return;
    WDFREQUEST again;
    if (NT_SUCCESS(findPendingCommandRequest(code, file, &again))) WdfRequestComplete(again, status);
}

void USBDevice::ioctlSendMIDI(WDFREQUEST request) {
    PVOID input;
    size_t length;
    if (!NT_SUCCESS(WdfRequestRetrieveInputBuffer(request, 3, &input, &length))) {
        WdfRequestComplete(request, STATUS_INVALID_PARAMETER);
        return;
    }
    const auto* in = static_cast<const UCHAR*>(input);
    const UCHAR port = in[0], count = in[1];
    if (port >= features_[12] || count > length - 2 || count > kMaxMidiBytes) {
        WdfRequestComplete(request, STATUS_INVALID_PARAMETER);
        return;
    }
    UCHAR message[3 + kMaxMidiBytes] = {eMidiOut, port, count};
    std::memcpy(message + 3, in + 2, count);
    WdfRequestComplete(request, sendMIDIMessage(message, count + 3u));
}

void USBDevice::ioctlInjectMIDI(WDFREQUEST request) {
    WdfSpinLockAcquire(clientLock2_);
    const bool connected = client_ != nullptr;
    WdfSpinLockRelease(clientLock2_);
    if (!connected) {
        WdfRequestComplete(request, STATUS_INVALID_DEVICE_REQUEST);
        return;
    }
    PVOID input;
    size_t length;
    if (!NT_SUCCESS(WdfRequestRetrieveInputBuffer(request, 2, &input, &length))) {
        WdfRequestComplete(request, STATUS_INVALID_PARAMETER);
        return;
    }
    const auto* in = static_cast<const UCHAR*>(input);
    const UCHAR port = in[0], count = in[1];
    if (port >= features_[13] || count > length - 2 || count > kMaxMidiBytes) {
        WdfRequestComplete(request, STATUS_INVALID_PARAMETER);
        return;
    }
    // A program that injects MIDI learns whether the client received it.
    NTSTATUS status = STATUS_INVALID_DEVICE_STATE;
    if (ready()) {
        WdfSpinLockAcquire(clientLock2_);
        if (client_) {
            client_->onMIDIIn(port, in + 2, count, 0);
            status = STATUS_SUCCESS;
        } else {
            status = STATUS_INVALID_DEVICE_REQUEST;
        }
        WdfSpinLockRelease(clientLock2_);
    }
    WdfRequestComplete(request, status);
}

void USBDevice::sendMIDI(ULONG port, const UCHAR* data, ULONG length, LONGLONG timeStamp) {
    if (!ready()) return;
    WdfSpinLockAcquire(fileContextLock_);
    const bool handlesOpen = handlesHead_ != nullptr;
    WdfSpinLockRelease(fileContextLock_);
    const ULONG outputPorts = features_[12];
    if (!handlesOpen && port >= outputPorts) return;
    if (timeStamp == 0) timeStamp = KeQueryPerformanceCounter(nullptr).QuadPart;
    for (ULONG at = 0; at < length; at += kMaxMidiBytes) {
        const UCHAR n = static_cast<UCHAR>(length - at < kMaxMidiBytes ? length - at : kMaxMidiBytes);
        UCHAR message[3 + kMaxMidiBytes] = {eMidiOut, static_cast<UCHAR>(port), n};
        std::memcpy(message + 3, data + at, n);
        if (port < outputPorts) sendMIDIMessage(message, n + 3u);
        if (!handlesOpen) continue;
        USBEventData event = {};
        event.timeStamp = timeStamp;
        event.length = static_cast<USHORT>(n + 2);
        event.marker = USBEventData::kPointer;
        event.code = eMidiOut;
        event.data.pointer = message + 1;
        dispatchEvent(kRouteToHandles, event);
    }
}

// The kernel-streaming driver's registration goes to the audio engine's client list.
NTSTATUS USBDevice::registerKSClient(ULONG sampleRate) {
    // It may start or stop streaming, which waits: never from a callback under a client lock.
    if (refusedInCallback("registerKSClient")) return STATUS_INVALID_DEVICE_STATE;
    return USBAudioDevice::registerKSClient(sampleRate);
}

void USBDevice::ioctlGetDeviceInfo(WDFREQUEST request) {
    PVOID output;
    NTSTATUS status = WdfRequestRetrieveOutputBuffer(request, kDeviceInfoBlockSize, &output, nullptr);
    if (!NT_SUCCESS(status)) {
        WdfRequestComplete(request, status);
        return;
    }
    auto* out = static_cast<UCHAR*>(output);
    std::memset(out, 0, kDeviceInfoBlockSize);
    const ULONG product = deviceDescriptor_.idProduct;
    std::memcpy(out, &product, sizeof product);
    for (int i = 0; i < 31 && serialNumber_[i]; ++i) out[44 + i] = static_cast<UCHAR>(serialNumber_[i]);
    WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, kDeviceInfoBlockSize);
}

}  // namespace QV::Movra
