// The control pipes: command messages to the device, the driver's own commands with their one
// reply slot, and the packets the device sends back, delivered to the awaiting command, to the
// pending command requests and to the open handles' event queues. onControlInData runs in the
// continuous reader's completion routine at dispatch level; the commands run on the caller's
// thread at passive level, since they wait for the device.
#include "USBDevice.h"
#include "usbdevice_movra.h"

#include "../src/Lib.h"

#include <cstring>

namespace QV::Movra {
namespace {

using DRV::getStatusName;
using DRV::report;

// Negative kernel time-outs are relative and counted in 100 ns units, so -5,000,000 × 100 ns gives
// the reply wait that sendInternalCommand uses.
constexpr LONGLONG kReplyWait = -5000000;       // 500 ms

// Codes 2, 3, 4 and eMidiIn go to every open handle. Every other code completes a pending command
// request instead, and dispatchEvent never does both.
ULONG routeOf(UCHAR code) {
    return code == 2 || code == 3 || code == 4 || code == eMidiIn ? USBDevice::kRouteToHandles
                                                                 : USBDevice::kRouteToCommand;
}

}  // namespace

// ---- device packets and events

void USBDevice::onControlInData(WDFUSBPIPE pipe, WDFMEMORY memory, size_t bytes, LONGLONG timeStamp) {
    // Only the control-in pipe carries these packets. An empty packet has no code byte to read.
    if (pipe != controlIn_ || bytes == 0) return;
    const auto* packet = static_cast<const UCHAR*>(WdfMemoryGetBuffer(memory, nullptr));
    const UCHAR code = packet[0];
    // Codes 19 and anything from 21 up are dropped before any delivery.
    if (code == 19 || code >= 21) return;
    // The unlocked test lets ordinary packets skip the spin lock. The test is repeated under
    // replyLock_ because sendInternalCommand may disarm the slot in between.
    if (code == awaitedCode_) {
        WdfSpinLockAcquire(replyLock_);
        if (code == awaitedCode_) {
            // The reply is cut to the caller's capacity and keeps the code byte: a 40-byte packet
            // into a 16-byte slot copies bytes 0 to 15.
            const ULONG n = bytes < replyCapacity_ ? static_cast<ULONG>(bytes) : replyCapacity_;
            if (n) std::memcpy(replyBuffer_, packet, n);
            // Disarming the slot makes a second packet with the same code fall through to the
            // normal routes. The event then wakes the waiting sendInternalCommand while the lock
            // is still held.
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
    // The event carries the packet without its code byte and points into the reader's memory, so
    // it is valid only during this call. Queued copies are made by USBEventData::clone.
    event.length = static_cast<USHORT>(bytes - 1);
    event.marker = USBEventData::kPointer;
    event.code = code;
    event.data.pointer = packet + 1;
    dispatchEvent(routeOf(code), event);
}

// MIDI-in is handed to the registered client in every case. After that, flags decide whether the
// event goes to one pending command request or to all open handles.
void USBDevice::dispatchEvent(ULONG flags, const USBEventData& event) {
    if (!ready()) return;
    // MIDI-in data is laid out as port, count, then the bytes. The count is clamped to what
    // follows, so an event of length 5 with a count byte of 9 delivers 3 bytes.
    if (event.code == eMidiIn && event.length > 2) {
        const UCHAR* data = event.bytes();
        const UCHAR port = data[0];
        const ULONG count = data[1] < event.length - 2u ? data[1] : event.length - 2u;
        // The port byte comes from the device: a port the device did not announce is no
        // port of the client's.
        if (port < features_[13]) {
            // client_ is tested and called under clientLock2_, the same lock ioctlInjectMIDI takes
            // around it.
            WdfSpinLockAcquire(clientLock2_);
            if (client_) client_->onMIDIIn(port, data + 2, count, event.timeStamp);
            WdfSpinLockRelease(clientLock2_);
        }
    }
    // Only the first pending request whose stored code matches is completed. With none pending the
    // event is dropped, and a command-routed event never reaches the handles.
    if (flags & kRouteToCommand) {
        WDFREQUEST request;
        if (NT_SUCCESS(findPendingCommandRequest(event.code, nullptr, &request)))
            completeWithEvent(request, event, false);
        return;
    }
    // Every linked handle gets the same event. The list is walked under fileContextLock_, which
    // also guards each handle's queue inside postEvent.
    if ((flags & kRouteToHandles) && handlesHead_) {
        WdfSpinLockAcquire(fileContextLock_);
        for (FileContext* c = handlesHead_; c; c = c->next) c->postEvent(*this, event);
        WdfSpinLockRelease(fileContextLock_);
    }
}

// Walks requestsQueue_ for a request whose context word holds code, as set by ioctlUSBMessage, and
// takes it off the queue. A null fileObject matches requests of any handle. Each found request
// comes back referenced and is dereferenced before moving on.
NTSTATUS USBDevice::findPendingCommandRequest(UCHAR code, WDFFILEOBJECT fileObject, WDFREQUEST* request) {
    WDFREQUEST previous = nullptr;
    for (;;) {
        WDFREQUEST found = nullptr;
        NTSTATUS status = WdfIoQueueFindRequest(requestsQueue_, previous, fileObject, nullptr, &found);
        if (previous) WdfObjectDereferenceWithTag(previous, kReferenceTag);
        previous = nullptr;
        if (status == STATUS_NOT_FOUND) continue;  // the request looked at left the queue: from the front
        // Any other failure, including reaching the end of the queue, ends the search with that
        // status.
        if (!NT_SUCCESS(status)) return status;
        if (getRequestContext(found)->word == code) {
            status = WdfIoQueueRetrieveFoundRequest(requestsQueue_, found, request);
            WdfObjectDereferenceWithTag(found, kReferenceTag);
            // Another thread took the request between finding and retrieving it, so the search
            // starts again.
            if (status == STATUS_NOT_FOUND) continue;
            return status;
        }
        // The found request stays referenced and becomes the starting point of the next find.
        previous = found;
    }
}

// Writes the reply layout into a read's buffer and returns the bytes written. With timeStamped, a
// record count of 1, a byte count and the time stamp come first (16 bytes). Then come the code
// byte, the 4-byte extra for code 0xE0, and as much data as fits. For example, a 20-byte buffer
// with a time-stamped 10-byte event is filled with 16 + 1 + 3 = 20 bytes.
ULONG USBDevice::fillRequest(UCHAR* buffer, ULONG length, const USBEventData& event, bool timeStamped) {
    ULONG at = 0;
    auto put = [&](const void* field, ULONG size) {
        // at never passes length, so this unsigned difference cannot wrap. A field that does not
        // fit is skipped, and put reports false.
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

// Completes a read or command request with the event in its output buffer. An event of length zero
// completes with no bytes, not even the code.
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

NTSTATUS writeSynchronously(WDFUSBPIPE pipe, const UCHAR* data, ULONG length) {
    constexpr LONGLONG kWriteTimeout = -10000000;  // 1 s
    WDF_MEMORY_DESCRIPTOR memory;
    WDF_MEMORY_DESCRIPTOR_INIT_BUFFER(&memory, const_cast<UCHAR*>(data), length);
    WDF_REQUEST_SEND_OPTIONS options;
    WDF_REQUEST_SEND_OPTIONS_INIT(&options, 0);
    WDF_REQUEST_SEND_OPTIONS_SET_TIMEOUT(&options, kWriteTimeout);
    return WdfUsbTargetPipeWriteSynchronously(pipe, nullptr, &options, &memory, nullptr);
}

// Messages whose first byte is 12 or 8 go to their own pipe when the device has one, without that
// first byte: {12, a, b} sends {a, b}. The length test keeps at least one byte to send.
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
    NTSTATUS status = writeSynchronously(pipe, message, length);
    if (!NT_SUCCESS(status))
        report("QV::Movra::USBDevice::sendControlMessage: UsbTargetPipeWriteSynchronously() failed with status %X "
               "(%s)!\n",
               status, getStatusName(status));
    return status;
}

// Runs one command that waits for its reply. The slot is armed under replyLock_ before the write,
// so a reply that arrives before the write returns still finds it. Precondition: length is at
// least 1, because message[0] is the awaited code.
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
        // On time-out KeWaitForSingleObject returns STATUS_TIMEOUT, which is a success code, so it
        // is turned into STATUS_IO_TIMEOUT here.
        if (wait == STATUS_SUCCESS) {
            status = STATUS_SUCCESS;
        } else {
            report("QV::Movra::USBDevice::sendInternalCommand: KeWaitForSingleObject() failed with status %X (%s)!\n",
                   wait, getStatusName(wait));
            status = NT_SUCCESS(wait) ? STATUS_IO_TIMEOUT : wait;
        }
    }

    // Because the slot is disarmed under the lock, onControlInData can no longer copy into reply
    // once this returns.
    WdfSpinLockAcquire(replyLock_);
    replyBuffer_ = nullptr;
    replyCapacity_ = 0;
    awaitedCode_ = eNoCode;
    // A reply that slipped in after the time-out must not answer the next command.
    KeClearEvent(&replyEvent_);
    WdfSpinLockRelease(replyLock_);
    return status;
}

// The feature block is the raw reply, with the code byte at index 0, cut to
// kDeviceFeaturesBlockSize.
NTSTATUS USBDevice::readDeviceFeatures(UCHAR* features) {
    const UCHAR message[1] = {eReadFeatures};
    return sendInternalCommand(message, sizeof message, features, kDeviceFeaturesBlockSize);
}

}  // namespace QV::Movra
