// The shared buffer a client maps, written by the client as it likes: the header's geometry at
// mapping (size, frames, channel counts, reserved words), then while streaming its masks and
// both period counters, a few milliseconds of the clock after each change. The driver computes
// every position from what it validated at mapping; nothing it does may reach outside the buffer.
#include "EngineRig.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

template <class T>
T take(const std::uint8_t*& data, std::size_t& size) {
    T value{};
    const std::size_t n = std::min(size, sizeof value);
    std::memcpy(&value, data, n);
    data += n;
    size -= n;
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    EngineRig& rig = EngineRig::instance();
    auto handle = rig.open();
    EngineDevice* engine = rig.engine();
    if (!handle || !engine) return 0;
    UserAudioClient client(handle);
    if (client.registerEvents() != 0) return 0;
    const auto s = engine->settingsSnapshot();
    QV::DRV::SharedAudioBuffer* header = client.allocateBuffer(s.bufferFrames, s.inputChannels, s.outputChannels);
    // The geometry: each field kept or changed by a mask in the first byte.
    const std::uint8_t changes = take<std::uint8_t>(data, size);
    ULONG* fields[] = {&header->size, &header->bufferFrames, &header->inputChannels, &header->outputChannels,
                       &header->reserved0, &header->reserved1};
    for (std::size_t i = 0; i < sizeof fields / sizeof fields[0]; ++i)
        if (changes & (1u << i)) *fields[i] = take<ULONG>(data, size);
    client.map();
    for (int step = 0; step < 16 && size > 0; ++step) {
        const std::uint8_t what = take<std::uint8_t>(data, size);
        const LONG value = take<LONG>(data, size);
        switch (what % 5) {
        case 0: __atomic_store_n(&header->inputChannelMask, ULONG(value), __ATOMIC_RELAXED); break;
        case 1: __atomic_store_n(&header->outputChannelMask, ULONG(value), __ATOMIC_RELAXED); break;
        case 2: __atomic_store_n(&header->inputPeriodCounter, value, __ATOMIC_RELAXED); break;
        case 3: __atomic_store_n(&header->outputPeriodCounter, value, __ATOMIC_RELAXED); break;
        default: client.serve(nullptr, nullptr); break;
        }
        EngineRig::advanceMs(1 + (what >> 5));
    }
    client.request(IOCTL_AUDIO_UNREGISTER_CLIENT);
    handle->close();
    EngineRig::advanceMs(1);
    return 0;
}
