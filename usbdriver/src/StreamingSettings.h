#pragma once
// How the engine streams: sample rate, the device's packet format and channel counts, and the
// buffer settings.
#include "BufferSizeTable.h"

#include <ntddk.h>

namespace QV::DRV {

struct tStreamingSettings {
    ULONG sampleRate = 48000;
    ULONG format = 255;  // packet format 0, 2, 3 or 129; 255: not set
    ULONG inputChannels = 0;
    ULONG outputChannels = 0;
    LONG presetIndex = 0;  // -1: bufferFrames is a custom count
    ULONG bufferFrames = 0;
    ULONG usbBufferMs = 0;

    static constexpr ULONG kNoFormat = 255;
    // The range of frames a stored or requested buffer size may have: the table's range, so
    // that a client period always fits the engine's rings.
    static constexpr ULONG kMinBufferFrames = BufferSizeTable[0];
    static constexpr ULONG kMaxBufferFrames = BufferSizeTable[14];

    static bool validRate(ULONG rate) {
        eRateFamily family;
        return rateFamilyOf(rate, &family);
    }
    // Bytes of one sample in the packet format: 3 for format 0, else 4.
    ULONG bytesPerSample() const { return format == 0 ? 3 : 4; }
};

}  // namespace QV::DRV
