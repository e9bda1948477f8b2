#pragma once
// The sample buffer a user-mode audio client shares with the driver: a 40-byte header followed
// by four periods of 32-bit samples, each period the input channels' blocks and then the output
// channels' blocks of bufferFrames samples.
#include <ntddk.h>

namespace QV::DRV {

struct SharedAudioBuffer {
    ULONG size;
    ULONG bufferFrames;
    ULONG inputChannels;
    ULONG outputChannels;
    ULONG inputChannelMask;
    ULONG reserved0;
    ULONG outputChannelMask;
    ULONG reserved1;
    volatile LONG inputPeriodCounter;
    volatile LONG outputPeriodCounter;
    // Samples follow.

    static constexpr ULONG kPeriods = 4;
    static constexpr ULONG kHeaderSize = 40;

    // Bytes of a buffer with these counts, computed in 64 bits so that no count can wrap it.
    static ULONGLONG sizeFor(ULONG bufferFrames, ULONG inputChannels, ULONG outputChannels) {
        return kHeaderSize + 4ull * kPeriods * (ULONGLONG(inputChannels) + outputChannels) * bufferFrames;
    }
};
static_assert(sizeof(SharedAudioBuffer) == SharedAudioBuffer::kHeaderSize, "the header keeps its layout");

// A mapped shared buffer with the counts validated when it was mapped: every position in it is
// computed from these, never from the header the client can still change.
struct tSharedBufferMapping {
    SharedAudioBuffer* buffer;
    ULONG bufferFrames;
    ULONG inputChannels;
    ULONG outputChannels;

    // The block of channel k of period slot p: input channels first, then output channels.
    LONG* block(ULONG period, ULONG k) const {
        const ULONGLONG channels = ULONGLONG(inputChannels) + outputChannels;
        const ULONGLONG index = (ULONGLONG(period % SharedAudioBuffer::kPeriods) * channels + k) * bufferFrames;
        return reinterpret_cast<LONG*>(reinterpret_cast<UCHAR*>(buffer) + SharedAudioBuffer::kHeaderSize) + index;
    }
    LONG* outputBlock(ULONG period, ULONG channel) const { return block(period, inputChannels + channel); }
    LONG* inputBlock(ULONG period, ULONG channel) const { return block(period, channel); }
};

}  // namespace QV::DRV
