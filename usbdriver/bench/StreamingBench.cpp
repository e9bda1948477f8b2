// The streaming engine in stepped mode against the simulated Zentrel: what one simulated second
// of streaming costs at each rate, and a ten-minute run that must end without a single loss,
// mismatch or counted error.
#include "../tests/StreamingFixture.h"

#include "SimulatedZentrels.h"
#include "platform/FreshRoot.h"

#include <benchmark/benchmark.h>

#include <memory>

using platform::kernel::Kernel;

namespace {

// The driver loaded into the stepped kernel with one Zentrel streaming through the stand-in client.
class Rig {
public:
    Rig(ULONG rate, ULONG usbBufferMs, ULONG bufferFrames) {
        const int zentrel = zentrels.plug();
        z = zentrels.zentrel(zentrel);
        platform::Clock::advance(0);
        engine = dynamic_cast<StreamingDevice*>(QV::DRV::getDevicePtr(zentrels.device(zentrel))->device);
        engine->configure(rate, usbBufferMs);
        engine->editSettings().presetIndex = -1;
        engine->editSettings().bufferFrames = bufferFrames;
        z->audio().setLoopback(true, rate / 200);
        engine->signal = [](ULONG channel, std::uint64_t frame) { return LONG(frame * 4 + channel) & 0x7FFFFF; };
        engine->clientActive = true;
        engine->resetClient();
        engine->startAudioStreaming();
        platform::Clock::advance(200 * platform::kTicksPerMillisecond);
    }
    ~Rig() { engine->stopAudioStreaming(false); }
    bool clean() const {
        const auto c = engine->counters();
        const auto& s = z->audio().stats();
        return c.inputUSBErrors + c.outputUSBErrors + c.dataErrors + c.bufferUnderruns == 0 &&
               s.markerMismatches + s.lostPackets + s.loopbackMisses + s.inputGaps == 0;
    }

    platform::FreshRoot root;
    zt1usbtest::SimulatedZentrels zentrels{StreamingDriverEntry, zt1usbtest::eClock::SteppedWhileLoaded};
    std::shared_ptr<usbsim::Zentrel> z;
    StreamingDevice* engine = nullptr;
};

// Real time per simulated second: the fraction of a core the engine, the bus and the device
// model take, shown as the counter "core".
void OneSimulatedSecond(benchmark::State& state) {
    Rig rig(ULONG(state.range(0)), 1, 32);
    for (auto _ : state) platform::Clock::advance(platform::kTicksPerSecond);
    state.counters["core"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    if (!rig.clean()) state.SkipWithError("streaming counted an error");
}
BENCHMARK(OneSimulatedSecond)->Arg(44100)->Arg(48000)->Arg(88200)->Arg(96000)->Arg(192000)->Unit(benchmark::kMillisecond);

void TenSimulatedMinutesAt48k(benchmark::State& state) {
    for (auto _ : state) {
        Rig rig(48000, 1, 192);
        for (int s = 0; s < 600; ++s) platform::Clock::advance(platform::kTicksPerSecond);
        const auto c = rig.engine->counters();
        const auto& stats = rig.z->audio().stats();
        state.counters["inputTransfers"] = double(stats.inputTransfers);
        state.counters["errors"] = double(c.inputUSBErrors + c.outputUSBErrors + c.dataErrors + c.bufferUnderruns);
        state.counters["mismatches"] = double(stats.markerMismatches);
        state.counters["losses"] = double(stats.lostPackets + stats.loopbackMisses + stats.inputGaps);
        if (!rig.clean()) state.SkipWithError("streaming counted an error");
    }
}
BENCHMARK(TenSimulatedMinutesAt48k)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
