// Sample rates and buffer-size presets, by the same rule the driver applies.
#include "QV/DRV/AudioClient/Device.h"

#include "BufferSizeTable.h"

namespace QV::DRV::AudioClient {

bool isValidSampleRate(std::uint32_t rate) {
    eRateFamily family;
    return rateFamilyOf(rate, &family);
}

const std::uint32_t* getBufferSizePresets(std::uint32_t rate, std::uint32_t& count) {
    const std::uint32_t first = rate <= 48000 ? 0 : rate <= 96000 ? 2 : 4;
    count = 15 - first;
    return BufferSizeTable + first;
}

// The driver's own rule, from the header the two share.
bool applyBufferSizePreset(BufferSettingsBlock& settings, std::int32_t presetIndex, std::uint32_t rate,
                           std::uint32_t usbBufferMs) {
    return ::applyBufferSizePreset(settings, presetIndex, rate, usbBufferMs);
}

}  // namespace QV::DRV::AudioClient
