// Sample rates and buffer-size presets, by the same rule the driver applies.
#include "QV/DRV/AudioClient/Device.h"

#include "BufferSizeTable.h"

namespace QV::DRV::AudioClient {

bool isValidSampleRate(std::uint32_t rate) {
    eRateFamily family;
    return rateFamilyOf(rate, &family);
}

// Any rate is answered: one between the valid rates goes with the family above it.
const std::uint32_t* getBufferSizePresets(std::uint32_t rate, std::uint32_t& count) {
    const eRateFamily family = rate <= 48000 ? Rate1x : rate <= 96000 ? Rate2x : Rate4x;
    const tRateFamily& presets = kRateFamilies[family];
    count = presets.presets;
    return BufferSizeTable + presets.firstIndex;
}

// The driver's own rule, from the header the two share.
bool applyBufferSizePreset(BufferSettingsBlock& settings, std::int32_t presetIndex, std::uint32_t rate,
                           std::uint32_t usbBufferMs) {
    return ::applyBufferSizePreset(settings, presetIndex, rate, usbBufferMs);
}

}  // namespace QV::DRV::AudioClient
