// MIDI: messages to the device's MIDI out, written asynchronously up to a limit with
// onMidiWritten as their completion routine (dispatch level); the requests that send MIDI to the
// device or inject it into the client (caller's thread); and the client interface's MIDI out,
// which sendMIDI also offers to the open handles.
#include "USBDevice.h"
#include "usbdevice_movra.h"

#include "../src/Lib.h"

#include <cstring>

namespace QV::Movra {
namespace {

using DRV::getStatusName;
using DRV::report;

constexpr LONG kAsynchronousMidiWrites = 50;
constexpr ULONG kMaxMidiBytes = 61;

}  // namespace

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
    NTSTATUS status = writeSynchronously(controlOut_, message, length);
    InterlockedDecrement(&midiWritesInFlight_);
    if (!NT_SUCCESS(status))
        report("QV::Movra::USBDevice::sendMIDIMessage: UsbTargetPipeWriteSynchronously() failed with status %X "
               "(%s)!\n",
               status, getStatusName(status));
    return status;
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

}  // namespace QV::Movra
