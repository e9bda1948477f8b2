// The device's request dispatch: one check of the handle's rights for every request, then each
// code to its handler (the handles' event requests, commands, MIDI, the device information) or
// on to the audio layer. Requests arrive on the default queue, which is parallel: the handlers
// run on the caller's thread.
#include "USBDevice.h"

#include "../src/Lib.h"
#include "../src/RequestAccess.h"
#include "zt1usb.h"

#include <cstring>

namespace QV::Movra {
namespace {

using DRV::report;

// Says how a command code from user mode is handled. It is either refused, written with the
// write's status as the answer, or written with the request held until the device sends a packet
// with the same code.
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

}  // namespace

// Every request first passes the download check and the access check. Codes not handled here go on
// to USBAudioDevice.
void USBDevice::ioDeviceControl(WDFQUEUE queue, WDFREQUEST request, size_t outputLength, size_t inputLength,
                                ULONG code) {
    // After a firmware download every request is refused with STATUS_INVALID_DEVICE_STATE.
    if (firmwareDownloaded_) {
        WdfRequestComplete(request, STATUS_INVALID_DEVICE_STATE);
        return;
    }
    // Every layer's codes pass here first: one check of the handle's rights for all of them.
    WDFFILEOBJECT file = WdfRequestGetFileObject(request);
    // A request with no file object is checked with no rights granted.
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

// Holds fileContextLock_ around the handle's handler, so postEvent cannot change the handle's
// event queue or notifyQueue meanwhile.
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
    // A code passes only if it is below 32, its bit is set in commandMask_ and requestClass knows
    // it. For example, code 9 with bit 9 set becomes eReply.
    const eRequestClass kind = code < 32 && (commandMask_ & (1u << code)) ? requestClass(code) : eRefused;
    if (kind == eRefused) {
        WdfRequestComplete(request, STATUS_INVALID_PARAMETER);
        return;
    }
    if (kind == eDirect) {
        // A direct command is written from the request's own buffer, because the request is
        // completed only after the synchronous write returns.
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
    // The code goes into the request context before the request enters requestsQueue_, where
    // dispatchEvent may find it as soon as the device answers.
    context->word = code;
    // Fetched now because, once forwarded, the request may be completed by a reply at any time.
    WDFFILEOBJECT file = WdfRequestGetFileObject(request);
    status = WdfRequestForwardToIoQueue(request, requestsQueue_);
    if (!NT_SUCCESS(status)) {
        ExFreePoolWithTag(message, DRV::kPoolTag);
        WdfRequestComplete(request, status);
        return;
    }
    status = sendControlMessage(message, static_cast<ULONG>(length));
    ExFreePoolWithTag(message, DRV::kPoolTag);
    // On success the request stays queued until the reply completes it in dispatchEvent.
    if (NT_SUCCESS(status)) return;
    WDFREQUEST again;
    // A failed write completes this handle's waiting request of that code with the error, unless a
    // reply has already taken it.
    if (NT_SUCCESS(findPendingCommandRequest(code, file, &again))) WdfRequestComplete(again, status);
}

void USBDevice::ioctlGetDeviceInfo(WDFREQUEST request) {
    PVOID output;
    NTSTATUS status = WdfRequestRetrieveOutputBuffer(request, kDeviceInfoBlockSize, &output, nullptr);
    if (!NT_SUCCESS(status)) {
        WdfRequestComplete(request, status);
        return;
    }
    auto* out = static_cast<UCHAR*>(output);
    // The block is zeroed, then the product id is stored as a 32-bit value at offset 0 and up to
    // 31 serial characters from offset 44. A 12-character serial fills offsets 44 to 55, and a
    // zero follows.
    std::memset(out, 0, kDeviceInfoBlockSize);
    const ULONG product = deviceDescriptor_.idProduct;
    std::memcpy(out, &product, sizeof product);
    for (int i = 0; i < 31 && serialNumber_[i]; ++i) out[44 + i] = static_cast<UCHAR>(serialNumber_[i]);
    WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, kDeviceInfoBlockSize);
}

}  // namespace QV::Movra
