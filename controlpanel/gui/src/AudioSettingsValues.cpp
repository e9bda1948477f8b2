/*
 * Turns driver records into the Audio Settings page's choices and texts. The offered
 * process-buffer presets are the first positions of the AudioClient family for a rate, less the
 * skipped ones, each kept with its family position. The USB-buffer helpers convert milliseconds to
 * frames and find the first offered preset holding them.
 */
#include "QV/DRV/GUI/AudioSettingsValues.h"

#include "QV/DRV/AudioClient/Device.h"
#include "QV/DRV/GUI/ModelTraits.h"
#include "QV/GP/FormatString.h"

#include <algorithm>

namespace QV::DRV::GUI {
namespace {

// Positions the menus consider, and the two they leave out.
constexpr std::uint32_t kConsideredPositions = 11;
constexpr std::uint32_t kSkippedPositions[] = {7, 9};

bool isSkipped(std::uint32_t position) {
    return std::find(std::begin(kSkippedPositions), std::end(kSkippedPositions), position) !=
           std::end(kSkippedPositions);
}

}  // namespace

std::vector<tBufferPreset> offeredBufferPresets(std::uint32_t sampleRate) {
    std::uint32_t count = 0;
    const std::uint32_t* presets = AudioClient::getBufferSizePresets(sampleRate, count);
    std::vector<tBufferPreset> offered;
    // A family shorter than the considered count limits the loop, and an empty one gives an empty
    // list.
    for (std::uint32_t i = 0; i < std::min(count, kConsideredPositions); ++i)
        if (!isSkipped(i)) offered.push_back({static_cast<std::int32_t>(i), presets[i]});
    return offered;
}

std::uint64_t usbBufferFrames(std::uint32_t ms, std::uint32_t sampleRate) {
    // The 64-bit product cannot overflow; 3 ms at 44100 Hz gives 132300 / 1000 = 132 frames,
    // truncated.
    return std::uint64_t{ms} * sampleRate / 1000;
}

std::optional<tBufferPreset> firstPresetHolding(std::uint32_t sampleRate, std::uint64_t frames) {
    for (const tBufferPreset& preset : offeredBufferPresets(sampleRate))
        if (preset.frames >= frames) return preset;
    return std::nullopt;
}

GP::String outputLatencyText(const LatencyInfoBlock& info) {
    const std::uint32_t rate = info.sampleRate;
    // A rate of 0 would divide by zero below.
    if (rate == 0) return noValueText();
    // An output latency of 64 plus 128 buffer frames at 48000 Hz gives 192 × 1000 / 48000 = 4.0
    // ms.
    const std::uint64_t frames = std::uint64_t{info.outputLatency} + info.bufferFrames;
    const float ms = static_cast<float>(frames) * 1000.0f / static_cast<float>(rate);
    return GP::formatString(u"%.1f ms", ms);
}

}  // namespace QV::DRV::GUI
