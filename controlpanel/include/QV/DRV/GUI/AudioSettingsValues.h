#pragma once
// The arithmetic behind the Audio Settings page: which process-buffer presets a sample rate
// offers, how many frames a USB buffer holds, the smallest offered preset that holds them, and
// the output latency text. All of it works on raw driver values, so nothing here may overflow or
// divide by zero whatever the driver answers.
#include "QV/GP/String.h"

#include "zt1usb.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace QV::DRV::GUI {

// One offered process-buffer size: its position within the rate's presets and its frames.
struct tBufferPreset {
    std::int32_t position;
    std::uint32_t frames;
};

// The presets the process-buffer menu offers at a rate: the first eleven positions of the
// rate's family without the odd-sized seventh and ninth.
std::vector<tBufferPreset> offeredBufferPresets(std::uint32_t sampleRate);

// The frames a USB buffer of `ms` milliseconds holds at a rate.
std::uint64_t usbBufferFrames(std::uint32_t ms, std::uint32_t sampleRate);

// The first offered preset of at least `frames`; none when no offered size is that large.
std::optional<tBufferPreset> firstPresetHolding(std::uint32_t sampleRate, std::uint64_t frames);

// "%.1f ms" of (outputLatency + bufferFrames) at the record's rate; the no-value text before a
// rate is known.
GP::String outputLatencyText(const LatencyInfoBlock& info);

}  // namespace QV::DRV::GUI
