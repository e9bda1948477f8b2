#pragma once
// The rate families of the buffer sizes that the driver and the control panel share, and the one
// rule that turns a preset index (counted within the sample rate's family) into a frame count.
#include "zt1usb.h"

#include <cstdint>

enum eRateFamily : std::uint32_t { Rate1x = 0, Rate2x = 1, Rate4x = 2 };

struct tRateFamily {
    std::uint32_t firstIndex;  // into BufferSizeTable
    std::uint32_t presets;
};

constexpr tRateFamily kRateFamilies[3] = {{0, 15}, {2, 13}, {4, 11}};

// The family of one of the five sample rates; false for any other rate.
constexpr bool rateFamilyOf(std::uint32_t sampleRate, eRateFamily* family) {
    switch (sampleRate) {
    case 44100: case 48000: *family = Rate1x; return true;
    case 88200: case 96000: *family = Rate2x; return true;
    case 192000: *family = Rate4x; return true;
    default: return false;
    }
}

constexpr std::uint32_t kMaxUsbBufferMs = 4;

// The most frames one USB request of usbBufferMs milliseconds carries at the rate (at 44.1 kHz
// the requests differ by a frame), and the frames the USB buffer holds, as the panel counts them.
constexpr std::uint32_t mostFramesPerUsbRequest(std::uint32_t sampleRate, std::uint32_t usbBufferMs) {
    return (sampleRate * usbBufferMs + 999) / 1000;
}
constexpr std::uint32_t usbBufferFramesOf(std::uint32_t sampleRate, std::uint32_t usbBufferMs) {
    return sampleRate * usbBufferMs / 1000;
}

// A client's shared buffer holds four periods, and each input request the engine completes is
// answered with one output request. A client late by one request finds every input period it
// has not answered still in its four slots, and has written enough to fill the next request,
// only when one request completes at most two periods. A process buffer shorter than that is
// raised, as the panel does when the USB buffer grows, to the family's smallest preset that holds
// a whole request. False when the record was left as it was.
template <class Record>
bool fitProcessBufferToUsbBuffer(Record& record, std::uint32_t sampleRate) {
    eRateFamily family = Rate1x;
    if (!rateFamilyOf(sampleRate, &family) || record.usbBufferMs == 0 || record.usbBufferMs > kMaxUsbBufferMs) return false;
    if (2 * std::uint64_t{record.bufferFrames} >= mostFramesPerUsbRequest(sampleRate, record.usbBufferMs)) return false;
    const tRateFamily& f = kRateFamilies[family];
    const std::uint32_t needed = usbBufferFramesOf(sampleRate, record.usbBufferMs);
    for (std::uint32_t index = 0; index < f.presets; ++index) {
        if (BufferSizeTable[f.firstIndex + index] < needed) continue;
        record.presetIndex = static_cast<std::int32_t>(index);
        record.bufferFrames = BufferSizeTable[f.firstIndex + index];
        return true;
    }
    return false;
}

// The preset rule on a record with presetIndex (signed, -1 = custom frame count), bufferFrames
// and usbBufferMs fields. False for a rate outside the families (bufferFrames becomes 1024) and
// for a USB buffer above 4 ms (nothing changes). A process buffer too short for the USB buffer
// is raised to the preset that holds it (above).
template <class Record>
bool applyBufferSizePreset(Record& record, std::int32_t presetIndex, std::uint32_t sampleRate, std::uint32_t usbBufferMs) {
    eRateFamily family = Rate1x;
    if (!rateFamilyOf(sampleRate, &family)) {
        record.bufferFrames = 1024;
        return false;
    }
    if (usbBufferMs > kMaxUsbBufferMs) return false;
    record.usbBufferMs = usbBufferMs ? usbBufferMs : 1;
    const tRateFamily& f = kRateFamilies[family];
    if (presetIndex == -1) {
        if (record.bufferFrames < BufferSizeTable[f.firstIndex]) record.bufferFrames = BufferSizeTable[f.firstIndex];
        record.presetIndex = -1;
    } else {
        std::uint32_t index = static_cast<std::uint32_t>(presetIndex);
        if (index > f.presets - 1) index = f.presets - 1;
        record.presetIndex = static_cast<std::int32_t>(index);
        record.bufferFrames = BufferSizeTable[f.firstIndex + index];
    }
    fitProcessBufferToUsbBuffer(record, sampleRate);
    return true;
}
