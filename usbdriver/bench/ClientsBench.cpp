// What user clients cost the engine: one simulated second of streaming with 1, 2 and 4 user
// clients that run the period protocol (each takes every completed input period and answers
// with an output period), beside the idle engine (0: streaming for a kernel client that only
// discards its input and plays silence), in CPU time as a percentage of one core.
#include "../tests/EngineFixture.h"

#include "SimulatedZentrels.h"
#include "platform/FreshRoot.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using platform::kernel::Kernel;

namespace {

class ClientsRig {
public:
    ClientsRig(ULONG rate, ULONG frames, int clients) {
        const int zentrel = zentrels.plug();
        platform::Clock::advance(0);
        engine = dynamic_cast<EngineDevice*>(QV::DRV::getDevicePtr(zentrels.device(zentrel))->device);
        auto settings = open();
        guardedCall(*settings, IOCTL_AUDIO_SET_SAMPLE_RATE, bytesOf(rate), 0);
        guardedCall(*settings, IOCTL_AUDIO_SET_BUFFER_SETTINGS, bytesOf(BufferSettingsBlock{-1, frames, 1}), 0);
        if (clients == 0) engine->registerKSClient(rate);
        const auto& s = engine->streamingSettings();
        for (int i = 0; i < clients; ++i) {
            users.push_back(std::make_unique<UserAudioClient>(open()));
            users.back()->registerEvents();
            users.back()->allocateBuffer(s.bufferFrames, s.inputChannels, s.outputChannels);
            users.back()->map();
        }
        for (int ms = 0; ms < 200; ++ms) step();
    }
    ~ClientsRig() {
        users.clear();
        handles.clear();
    }

    // One millisecond of the clock, then every client serves what completed meanwhile.
    void step() {
        platform::Clock::advance(platform::kTicksPerMillisecond);
        for (auto& c : users) c->serve(onInput, onOutput);
    }
    bool streaming() const { return engine->streamingState() == QV::DRV::Running; }

    platform::FreshRoot root;
    zt1usbtest::SimulatedZentrels zentrels{EngineDriverEntry, zt1usbtest::eClock::SteppedWhileLoaded};
    EngineDevice* engine = nullptr;
    std::vector<std::shared_ptr<platform::DeviceConnection>> handles;
    std::vector<std::unique_ptr<UserAudioClient>> users;
    LONG heard = 0;

private:
    std::shared_ptr<platform::DeviceConnection> open() {
        handles.push_back(zt1usbtest::SimulatedZentrels::open());
        return handles.back();
    }
    std::function<void(const QV::DRV::tSharedBufferMapping&, ULONG)> onInput = [this](const QV::DRV::tSharedBufferMapping& sb,
                                                                                      ULONG period) {
        for (ULONG k = 0; k < sb.inputChannels; ++k) heard += sb.inputBlock(period, k)[sb.bufferFrames - 1];
    };
    std::function<void(const QV::DRV::tSharedBufferMapping&, ULONG)> onOutput = [](const QV::DRV::tSharedBufferMapping& sb,
                                                                                   ULONG period) {
        for (ULONG k = 0; k < sb.outputChannels; ++k) std::fill_n(sb.outputBlock(period, k), sb.bufferFrames, LONG(k));
    };
};

// Arguments: sample rate, buffer frames, user clients (0: the idle engine).
void ClientsPerSimulatedSecond(benchmark::State& state) {
    ClientsRig rig(ULONG(state.range(0)), ULONG(state.range(1)), int(state.range(2)));
    if (!rig.streaming()) {
        state.SkipWithError("the engine does not stream");
        return;
    }
    for (auto _ : state)
        for (int ms = 0; ms < 1000; ++ms) rig.step();
    state.counters["core%"] =
        benchmark::Counter(double(state.iterations()) / 100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["frames"] = double(rig.engine->streamingSettings().bufferFrames);
    const auto c = rig.engine->counters();
    state.counters["errors"] = double(c.inputUSBErrors + c.outputUSBErrors + c.dataErrors + c.bufferUnderruns);
}
BENCHMARK(ClientsPerSimulatedSecond)
    ->ArgsProduct({{48000}, {192, 32}, {0, 1, 2, 4}})
    ->ArgsProduct({{96000, 192000}, {192}, {0, 1, 2, 4}})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
