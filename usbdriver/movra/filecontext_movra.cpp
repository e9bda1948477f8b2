// The open handles: each handle's context with its queue of device events and its event reads,
// and the handle's life cycle (create, clean-up, close) that links it into the device's list.
// Create, clean-up, close and the event requests run on the caller's thread; postEvent runs
// wherever an event is dispatched (the control pipe's completion routine at dispatch level, or
// the thread that sends MIDI). The list and every handle's queue are under the device's
// file-context lock.
#include "USBDevice.h"
#include "usbdevice_movra.h"

#include "../src/Lib.h"
#include "zt1usb.h"

#include <cstring>

namespace QV::Movra {
namespace {

using DRV::report;

// Upper bound for IOCTL_USB_SET_EVENT_QUEUE_LIMIT, which accepts 1 to 100 queued events per
// handle.
constexpr ULONG kMaxEventQueueLimit = 100;

}  // namespace

// Makes a pool copy that owns its bytes. It copies the first 32 bytes of the header, clears the
// links and moves the data into embedded storage, so the copy no longer points into the source.
// Events of 9 bytes or more get 32 + length bytes, while shorter ones fit in sizeof(USBEventData).
// It returns null when the pool is exhausted.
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

// Creates the handle's manual queue of parked event reads, parented to the file object, and takes
// a tagged reference that dropNotifyQueue releases. On failure notifyQueue stays null.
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
        const DRV::Device* owner = DRV::getDevicePtr(device) ? DRV::getDevicePtr(device)->device : nullptr;
        if (owner)
            owner->report("QV::Movra::FileContext::init: IoQueueCreate(NotifyQueue) failed with 0x%08X!\n", status);
        else
            report("QV::Movra::FileContext::init: IoQueueCreate(NotifyQueue) failed with 0x%08X!\n", status);
        notifyQueue = nullptr;
        return status;
    }
    WdfObjectReferenceWithTag(notifyQueue, kReferenceTag);
    return STATUS_SUCCESS;
}

// The field is cleared before the reference is dropped, so users under the lock see null. A second
// call finds null and does nothing, which lets both clean-up and close call it.
void FileContext::dropNotifyQueue() {
    WDFQUEUE queue = notifyQueue;
    notifyQueue = nullptr;
    if (queue) WdfObjectDereferenceWithTag(queue, kReferenceTag);
}

// Frees every queued copy and leaves the queue empty. Callers hold fileContextLock_.
void FileContext::freeEvents() {
    while (head) {
        USBEventData* next = head->next;
        ExFreePoolWithTag(head, DRV::kPoolTag);
        head = next;
    }
    tail = nullptr;
    count = 0;
}

// Runs under fileContextLock_ for each handle. Waiting reads are served only when no events are
// queued, so a read never gets a newer event ahead of older queued ones. Every waiting read of the
// handle gets the same event.
void FileContext::postEvent(USBDevice& device, const USBEventData& event) {
    if (count == 0 && notifyQueue) {
        int completed = 0;
        WDFREQUEST read;
        while (NT_SUCCESS(WdfIoQueueRetrieveNextRequest(notifyQueue, &read))) {
            // word is 1 for IOCTL_USB_READ_EVENTS, which asks for the time-stamped form.
            const bool timeStamped = getRequestContext(read)->word == 1;
            device.completeWithEvent(read, event, timeStamped);
            ++completed;
        }
        if (completed) return;
    }
    // A full queue drops the event. limit starts at 0, because fileCreate zeroes the context, and
    // a cancel resets it to 0. Until a limit is set, only events that meet a waiting read are
    // delivered.
    if (count >= limit) return;
    USBEventData* copy = USBEventData::clone(event);
    if (!copy) return;
    Events::append(head, tail, copy);
    ++count;
}

// Runs under fileContextLock_, taken by USBDevice::ioctlFileContext, so it never races postEvent
// on this handle.
void FileContext::ioDeviceControl(USBDevice& device, WDFREQUEST request, ULONG code) {
    switch (code) {
    case IOCTL_USB_SET_EVENT_QUEUE_LIMIT: {
        PVOID input;
        if (!NT_SUCCESS(WdfRequestRetrieveInputBuffer(request, sizeof(ULONG), &input, nullptr))) {
            WdfRequestComplete(request, STATUS_INVALID_PARAMETER);
            return;
        }
        ULONG value;
        // The value is copied out rather than dereferenced, because the input buffer need not be
        // aligned.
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
            device.report("QV::Movra::FileContext::ioDeviceControl: no request context available!\n");
            WdfRequestComplete(request, STATUS_INVALID_DEVICE_REQUEST);
            return;
        }
        // Stored in the request so that a read parked now still gets the right form when postEvent
        // completes it later.
        context->word = code == IOCTL_USB_READ_EVENTS ? 1 : 0;
        // The oldest event is unlinked, sent and freed. Only when none is queued does the read
        // wait in notifyQueue.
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
        // A handle whose queue was dropped by clean-up or close refuses to park reads.
        NTSTATUS status = notifyQueue ? WdfRequestForwardToIoQueue(request, notifyQueue) : STATUS_INVALID_DEVICE_STATE;
        if (!NT_SUCCESS(status)) {
            device.report("QV::Movra::FileContext::ioDeviceControl: WdfRequestForwardToIoQueue() failed with 0x%08X!\n",
                          status);
            WdfRequestComplete(request, status);
        }
        return;
    }
    case IOCTL_USB_CANCEL_EVENT_READS: {
        WDFREQUEST read;
        while (notifyQueue && NT_SUCCESS(WdfIoQueueRetrieveNextRequest(notifyQueue, &read)))
            WdfRequestComplete(read, STATUS_REQUEST_ABORTED);
        // Zeroing the limit stops further queueing, and freeEvents empties the queue.
        limit = 0;
        freeEvents();
        WdfRequestComplete(request, STATUS_SUCCESS);
        return;
    }
    }
}

// ---- the handle's life cycle

void USBDevice::fileCreate(WDFREQUEST request, WDFFILEOBJECT fileObject) {
    // Only the device itself may be opened; a path below it is refused.
    PUNICODE_STRING name = WdfFileObjectGetFileName(fileObject);
    if (name && name->Length) {
        WdfRequestComplete(request, STATUS_INVALID_DEVICE_REQUEST);
        return;
    }
    FileContext* context = getFileContext(fileObject);
    // The context starts zeroed: unlinked, with no events, no rights and a limit of 0.
    std::memset(context, 0, sizeof *context);
    WDF_REQUEST_PARAMETERS parameters;
    WDF_REQUEST_PARAMETERS_INIT(&parameters);
    WdfRequestGetParameters(request, &parameters);
    // The desired access kept here is what ioDeviceControl checks for every later request on this
    // handle.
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
    // The context is linked only after init succeeded, so every listed handle has a queue when
    // first linked.
    WdfSpinLockAcquire(fileContextLock_);
    Handles::append(handlesHead_, handlesTail_, context);
    WdfSpinLockRelease(fileContextLock_);
    WdfRequestComplete(request, STATUS_SUCCESS);
}

void USBDevice::fileCleanup(WDFFILEOBJECT fileObject) {
    unregisterUserClient(fileObject);
    FileContext* context = getFileContext(fileObject);
    WdfSpinLockAcquire(fileContextLock_);
    context->freeEvents();
    // A context is in the list if it has a neighbour or is the head. A context whose init failed
    // was never linked and has null links.
    const bool listed = context->previous || context->next || handlesHead_ == context;
    if (listed) {
        Handles::unlink(handlesHead_, handlesTail_, context);
    }
    context->dropNotifyQueue();  // under the lock, as a release of the hardware drops it too
    WdfSpinLockRelease(fileContextLock_);
    // Clearing active makes new event reads fail with STATUS_INVALID_DEVICE_STATE.
    context->active = 0;
}

void USBDevice::fileClose(WDFFILEOBJECT fileObject) {
    FileContext* context = getFileContext(fileObject);
    WdfSpinLockAcquire(fileContextLock_);
    // dropNotifyQueue tolerates a queue that clean-up has already dropped.
    context->dropNotifyQueue();
    WdfSpinLockRelease(fileContextLock_);
    context->active = 0;
}

}  // namespace QV::Movra
