// The isochronous roads of the audio engine: input requests, the output request made for each
// completed input, and the feedback requests of devices that have a feedback pipe.
#include "Lib.h"
#include "USBAudioDevice.h"
#include "USBAudioFormat.h"

#include <algorithm>

namespace QV::DRV {

void USBAudioDevice::recycle(USBAudioPipe& audio, tIsocRequest& slot) {
    audio.requests.reuseRequest(slot);
    audio.requests.giveBack();
}

BOOLEAN USBAudioDevice::send(USBAudioPipe& audio, tIsocRequest& slot) {
    WDF_REQUEST_SEND_OPTIONS options;
    WDF_REQUEST_SEND_OPTIONS_INIT(&options, 0);
    WDF_REQUEST_SEND_OPTIONS_SET_TIMEOUT(&options, kSendTimeout);
    return WdfRequestSend(slot.request, WdfUsbTargetPipeGetIoTarget(audio.pipe), &options);
}

// ---- input

void USBAudioDevice::queueUSBAudioReadRequests(ULONG count) { queueReadRoadRequests(InputRoad, count); }

void USBAudioDevice::queueReadRoadRequests(eReadRoad road, ULONG count) {
    if (!streaming() || panicked() || count == 0) return;
    USBAudioPipe& audio = road == InputRoad ? audioIn : audioFB;
    const char* const caller = road == InputRoad ? "queueUSBAudioReadRequests" : "queueUSBAudioFeedbackRequests";
    for (ULONG i = 0; i < count; ++i) {
        tIsocRequest& slot = audio.requests.take();
        if (slot.busy) {
            report("QV::DRV::USBAudioDevice::%s: out of input requests\n", caller);
            InterlockedIncrement(&inputUSBErrors);
            enterPanic({pipeName(audio), "ran out of requests", STATUS_INSUFFICIENT_RESOURCES, nullptr});
            return;
        }
        slot.busy = true;
        slot.urb().ErrorCount = 0;
        // Input requests follow each other; a feedback request starts ahead of the next one
        // without taking its frames (its queue asks for the earliest frame anyway).
        slot.urb().StartFrame = road == InputRoad
                                    ? ULONG(InterlockedExchangeAdd(&nextFrame, LONG(settings.usbBufferMs)))
                                    : ULONG(nextFrame) + kFeedbackFrameLead;
        if (!send(audio, slot)) {
            report("QV::DRV::USBAudioDevice::%s: error sending input request\n", caller);
            InterlockedIncrement(&inputUSBErrors);
            enterPanic(audio, slot, {pipeName(audio), "request refused", WdfRequestGetStatus(slot.request), &slot});
            return;
        }
    }
}

void USBAudioDevice::onUSBAudioReceived(tIsocRequest& slot, PWDF_REQUEST_COMPLETION_PARAMS params) {
    if (panicked() || !streaming()) return recycle(audioIn, slot);
    const _URB_ISOCH_TRANSFER& urb = slot.urb();
    if (!NT_SUCCESS(params->IoStatus.Status)) {
        // A first request that the host controller found too late to schedule counts nothing.
        if (!(audioIn.transferCount == 0 && urb.Hdr.Status == USBD_STATUS_BAD_START_FRAME))
            InterlockedIncrement(&inputUSBErrors);
        enterPanic(audioIn, slot, {"audioIn", "request failed", params->IoStatus.Status, &slot});
        return;
    }
    ++audioIn.transferCount;
    if (!audioIn.requests.outstanding()) {
        report("QV::DRV::USBAudioDevice::onUSBAudioReceived:  no request pending????\n");
        return;
    }
    WdfSpinLockAcquire(streamLock);
    if (!USBD_SUCCESS(urb.Hdr.Status)) {
        InterlockedIncrement(&inputUSBErrors);
    } else if (urb.TransferBufferLength != 0 && !panicked() && !queueUSBAudioWriteRequestFor(slot)) {
        // The output road told its own cause.
        enterPanic(audioIn, slot, {"audioOut", "request could not be made", STATUS_UNSUCCESSFUL, &slot});
        WdfSpinLockRelease(streamLock);
        return;
    }
    if (audioIn.requests.indexOf(slot) != ULONG(audioIn.requests.completed) % audioIn.requests.requestCount)
        InterlockedIncrement(&inputUSBErrors);
    recycle(audioIn, slot);
    queueUSBAudioReadRequests(1);
    WdfSpinLockRelease(streamLock);
}

// ---- output

ULONG USBAudioDevice::spreadFrames(tIsocRequest& slot, ULONG frames, ULONG bytes, ULONG packetSize, ULONG* dropped) {
    _URB_ISOCH_TRANSFER& urb = slot.urb();
    const ULONG packets = urb.NumberOfPackets;
    const ULONG perPacket = packetSize / bytes;
    const ULONG step = packets ? ULONG((ULONGLONG(frames) << 16) / packets) : 0;
    ULONG accumulator = 0, unassigned = frames, offset = 0, carried = 0;
    for (ULONG i = 0; i < packets; ++i) {
        accumulator += step;
        ULONG n = std::min(accumulator >> 16, unassigned);
        accumulator &= 0xFFFF;
        unassigned -= n;
        if (i + 1 == packets) {
            n += unassigned;
            unassigned = 0;
        }
        if (n > perPacket) {
            unassigned += n - perPacket;
            n = perPacket;
        }
        urb.IsoPacket[i].Offset = offset;
        urb.IsoPacket[i].Length = n * bytes;
        urb.IsoPacket[i].Status = static_cast<USBD_STATUS>(0xFFFFFFFFu);
        offset += n * bytes;
        carried += n;
    }
    urb.TransferBufferLength = offset;
    *dropped = unassigned;
    return carried;
}

bool USBAudioDevice::queueUSBAudioWriteRequestFor(tIsocRequest& read) {
    if (!streaming() || panicked()) return true;
    tIsocRequest& slot = audioOut.requests.take();
    if (slot.busy) {
        report("QV::DRV::USBAudioDevice::queueUSBAudioWriteRequestFor: out of output requests\n");
        InterlockedIncrement(&outputUSBErrors);
        enterPanic({"audioOut", "ran out of requests", STATUS_INSUFFICIENT_RESOURCES, nullptr});
        return false;
    }
    slot.busy = true;
    const ULONG channels = settings.outputChannels;
    audioOut.requests.formatRequestWithLayout(slot, read, channels, channels);
    _URB_ISOCH_TRANSFER& urb = slot.urb();
    urb.ErrorCount = 0;
    urb.StartFrame = read.urb().StartFrame + settings.usbBufferMs + kOutputFrameDelay;
    const ULONG bytes = frameBytes();
    // A packet never carries more than the output pipe reserves for it, whatever the device sent.
    ULONG dropped = 0;
    const ULONG frames = spreadFrames(slot, urb.TransferBufferLength / bytes, bytes, audioOut.requests.packetSize, &dropped);
    if (dropped) {
        report("QV::DRV::USBAudioDevice::queueUSBAudioWriteRequestFor: %u frames beyond the output packet size "
               "dropped\n",
               dropped);
        InterlockedIncrement(&outputUSBErrors);
    }
    if (streaming() && audioIn.transferCount > kSilentTransfers) {
        if (!processClients(slot, frames, &read)) {
            report("QV::DRV::USBAudioDevice::queueUSBAudioWriteRequestFor: input data streaming error --> panic\n");
            InterlockedIncrement(&dataErrors);
            notePanic({"audioIn", "data could not be decoded", STATUS_DATA_ERROR, &read});
            recycle(audioOut, slot);
            return false;
        }
    } else {
        USBAudioFormat::writeSilence(settings.format, channels, slot);
    }
    if (!send(audioOut, slot)) {
        report("QV::DRV::USBAudioDevice::queueUSBAudioWriteRequestFor: error sending output request\n");
        InterlockedIncrement(&outputUSBErrors);
        enterPanic(audioOut, slot, {"audioOut", "request refused", WdfRequestGetStatus(slot.request), &slot});
        return false;
    }
    return true;
}

void USBAudioDevice::onUSBAudioSent(tIsocRequest& slot, PWDF_REQUEST_COMPLETION_PARAMS params) {
    if (panicked() || !streaming()) return recycle(audioOut, slot);
    if (!NT_SUCCESS(params->IoStatus.Status)) {
        InterlockedIncrement(&outputUSBErrors);
        enterPanic(audioOut, slot, {"audioOut", "request failed", params->IoStatus.Status, &slot});
        return;
    }
    ++audioOut.transferCount;
    if (!audioOut.requests.outstanding()) {
        report("QV::DRV::USBAudioDevice::onUSBAudioSent:  no request pending????\n");
        return;
    }
    if (!USBD_SUCCESS(slot.urb().Hdr.Status)) InterlockedIncrement(&outputUSBErrors);
    recycle(audioOut, slot);
}

// ---- feedback (devices with a feedback pipe only)

void USBAudioDevice::queueUSBAudioFeedbackRequests(ULONG count) { queueReadRoadRequests(FeedbackRoad, count); }

void USBAudioDevice::onUSBAudioFeedback(tIsocRequest& slot, PWDF_REQUEST_COMPLETION_PARAMS params) {
    if (panicked() || !streaming()) return recycle(audioFB, slot);
    const _URB_ISOCH_TRANSFER& urb = slot.urb();
    const NTSTATUS status = params->IoStatus.Status;
    if (status == STATUS_CANCELLED) return recycle(audioFB, slot);
    if (!NT_SUCCESS(status)) {
        if (!(audioFB.transferCount == 0 && urb.Hdr.Status == USBD_STATUS_BAD_START_FRAME))
            InterlockedIncrement(&inputUSBErrors);
        enterPanic(audioFB, slot, {"audioFB", "request failed", status, &slot});
        return;
    }
    ++audioFB.transferCount;
    if (!audioFB.requests.outstanding()) {
        report("QV::DRV::USBAudioDevice::onUSBAudioFeedback:  no request pending????\n");
        return;
    }
    WdfSpinLockAcquire(streamLock);
    if (!USBD_SUCCESS(urb.Hdr.Status)) InterlockedIncrement(&inputUSBErrors);
    if (audioFB.requests.indexOf(slot) != ULONG(audioFB.requests.completed) % audioFB.requests.requestCount)
        InterlockedIncrement(&inputUSBErrors);
    recycle(audioFB, slot);
    queueUSBAudioFeedbackRequests(1);
    WdfSpinLockRelease(streamLock);
}

}  // namespace QV::DRV
