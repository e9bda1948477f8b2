// The device's side of streaming: the ConfigureStreaming messages that start and stop the
// isochronous audio in the device.
#include "USBDevice.h"

#include "../src/Lib.h"

namespace QV::Movra {
namespace {

using DRV::getStatusName;
using DRV::report;

// Ceiling on the packet size placed in the start message; a larger product is cut to 512, which
// bytes 3 and 4 carry as 0x00, 0x02.
constexpr ULONG kMaxStreamingPacket = 512;

struct tRate {
    ULONG sampleRate;
    eMovraRateCode code;
    ULONG frameFactor;
};
// Only these rates can start streaming: any other makes startMessage return false, and
// startAudioStreamingOnDevice then fails with STATUS_INVALID_PARAMETER before anything is sent.
constexpr tRate kRates[] = {
    {44100, eRate44100, 7}, {48000, eRate48000, 7}, {88200, eRate88200, 13}, {96000, eRate96000, 14}, {192000, eRate192000, 27},
};

}  // namespace

bool USBDevice::startMessage(const DRV::tStreamingSettings& streaming, UCHAR (&message)[6]) {
    for (const tRate& r : kRates) {
        if (r.sampleRate != streaming.sampleRate) continue;
        // Worked in 64 bits so the product cannot wrap before the clamp; if bytesPerSample() gives
        // 3, two channels at 48000 Hz give 2 * 3 * 7 = 42, sent low byte first as 0x2A, 0x00.
        ULONGLONG size = ULONGLONG(streaming.outputChannels) * streaming.bytesPerSample() * r.frameFactor;
        if (size > kMaxStreamingPacket) size = kMaxStreamingPacket;
        message[0] = eConfigureStreaming;
        message[1] = r.code;
        message[2] = 2;
        message[3] = UCHAR(size & 0xFF);
        message[4] = UCHAR(size >> 8);
        message[5] = 1;
        return true;
    }
    return false;
}

NTSTATUS USBDevice::startAudioStreamingOnDevice(const DRV::tStreamingSettings& streaming) {
    UCHAR message[6];
    if (!startMessage(streaming, message)) return STATUS_INVALID_PARAMETER;
    UCHAR reply[2] = {};
    NTSTATUS status = sendInternalCommand(message, sizeof message, reply, sizeof reply);
    if (!NT_SUCCESS(status)) {
        report("QV::Movra::USBDevice::startAudioStreamingOnDevice: failed to configure device (Status %X (%s)\n", status,
               getStatusName(status));
        return status;
    }
    // A transport success is not enough: the reply must echo the command code and carry 1 in its
    // second byte.
    if (reply[0] != eConfigureStreaming || reply[1] != 1) {
        report("QV::Movra::USBDevice::startAudioStreamingOnDevice: failed to configure device, reply 0x%02X 0x%02X\n",
               reply[0], reply[1]);
        return STATUS_INVALID_PARAMETER;
    }
    return STATUS_SUCCESS;
}

NTSTATUS USBDevice::stopAudioStreamingOnDevice() {
    const UCHAR message[6] = {eConfigureStreaming, 255, 0, 0, 0, 1};
    UCHAR reply[2] = {};
    // Only the transport status is returned; the reply's bytes are not looked at.
    return sendInternalCommand(message, sizeof message, reply, sizeof reply);
}

// Without an attached kernel-streaming client there is nobody to hand the period to.
bool USBDevice::processKSClient(DRV::AudioBuffer& input, DRV::AudioBuffer& output, ULONG sampleRate, ULONG frames) {
    if (!ready()) return true;
    WdfSpinLockAcquire(clientLock1_);
    // clientLock1_ is held across the client's call, so disconnectClient, which takes it too,
    // cannot finish while a period is being handed over; with no client the period counts as
    // handled.
    const bool result = client_ ? client_->processAudio(input, output, sampleRate, frames) != 0 : true;
    WdfSpinLockRelease(clientLock1_);
    return result;
}

}  // namespace QV::Movra
