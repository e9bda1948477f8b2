// Sample rates and buffer-size presets, by the same rule the driver applies.
#include "QV/DRV/AudioClient/Device.h"

namespace QV::DRV::AudioClient {
namespace {

struct Family {
    std::uint32_t first;  // index into BufferSizeTable
    std::uint32_t count;
};

// The rate's family; false for a rate the driver does not stream at.
bool familyOf(std::uint32_t rate, Family& family) {
    switch (rate) {
    case 44100:
    case 48000: family = {0, 15}; return true;
    case 88200:
    case 96000: family = {2, 13}; return true;
    case 192000: family = {4, 11}; return true;
    default: return false;
    }
}

}  // namespace

bool isValidSampleRate(std::uint32_t rate) {
    Family f;
    return familyOf(rate, f);
}

const std::uint32_t* getBufferSizePresets(std::uint32_t rate, std::uint32_t& count) {
    const std::uint32_t first = rate <= 48000 ? 0 : rate <= 96000 ? 2 : 4;
    count = 15 - first;
    return BufferSizeTable + first;
}

bool applyBufferSizePreset(BufferSettingsBlock& settings, std::int32_t presetIndex, std::uint32_t rate,
                           std::uint32_t usbBufferMs) {
    Family family;
    if (!familyOf(rate, family)) {
        settings.bufferFrames = 1024;
        return false;
    }
    if (usbBufferMs > 4) return false;
    settings.usbBufferMs = usbBufferMs ? usbBufferMs : 1;
    if (presetIndex == -1) {
        if (settings.bufferFrames < BufferSizeTable[family.first]) settings.bufferFrames = BufferSizeTable[family.first];
        settings.presetIndex = -1;
        return true;
    }
    std::uint32_t index = static_cast<std::uint32_t>(presetIndex);
    if (index > family.count - 1) index = family.count - 1;
    settings.presetIndex = static_cast<std::int32_t>(index);
    settings.bufferFrames = BufferSizeTable[family.first + index];
    return true;
}

}  // namespace QV::DRV::AudioClient
