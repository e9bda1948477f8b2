// The Audio Settings page's arithmetic on whatever records a driver answers: latency figures,
// buffer settings and a status word, taken from the input bytes.
#include "QV/DRV/GUI/AudioSettingsValues.h"
#include "QV/DRV/GUI/ModelTraits.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    LatencyInfoBlock latency{};
    BufferSettingsBlock buffer{};
    std::uint32_t state = 0;
    if (size < sizeof latency + sizeof buffer + sizeof state) return 0;
    std::memcpy(&latency, data, sizeof latency);
    std::memcpy(&buffer, data + sizeof latency, sizeof buffer);
    std::memcpy(&state, data + sizeof latency + sizeof buffer, sizeof state);

    (void)QV::DRV::GUI::outputLatencyText(latency);
    (void)QV::DRV::GUI::driverStateText(state);
    const std::uint32_t rate = latency.sampleRate;
    (void)QV::DRV::GUI::offeredBufferPresets(rate);
    (void)QV::DRV::GUI::firstPresetHolding(rate, QV::DRV::GUI::usbBufferFrames(buffer.usbBufferMs, rate));
    return 0;
}
