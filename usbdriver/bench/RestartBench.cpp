// How often the engine restarts on the real clock: the driver loaded in this process with one
// simulated Zentrel, its output looped back to its input, and a user client streaming a counting
// signal through the driver's requests, its events and its shared buffer, as a program does.
// Each restart begins with one late output request (the engine panics and recovers), and the
// device sees every recovery as a new start; the benchmark counts those starts per minute.
//
// Beside it, in the same run, a floor: a plain thread at normal priority that wakes at absolute
// deadlines every 125 us and counts how often it wakes more than 2 ms late. The engine should
// restart no more often than the machine's own timing makes that thread late. With the clock's
// thread in the real-time class, a second floor thread in that class runs beside it.
//
// Arguments: buffer frames (at 48000 Hz, 1 ms USB buffer), busy loops beside it (threads of this
// process that spin, so on the same cores as the engine; run under `taskset` to choose them),
// and whether the clock's thread (the bus's frames, the completions) runs in the real-time class
// that the kernel asks for as the driver loads (1) or is kept at normal priority (0).
// ZT_RESTART_BENCH_SECONDS sets the streaming time of each case (default 300).
//
// The driver's log goes to standard error, each line with the time it was written (seconds of
// the monotonic clock), so that every panic shows with its pipe, status and lateness. Beside the
// floors, the time the hypervisor took from the processors the process may run on (stolenMs/min):
// a virtual processor its host has stopped stops every thread on it, whatever its class.
#include "../tests/EngineFixture.h"

#include "SimulatedZentrels.h"
#include "platform/FreshRoot.h"

#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::kernel::Kernel;

int caseSeconds() {
    const char* text = std::getenv("ZT_RESTART_BENCH_SECONDS");
    const int seconds = text ? std::atoi(text) : 0;
    return seconds > 0 ? seconds : 300;
}

// The plain thread of the floor: wakes at absolute deadlines every 125 us and counts the wake-ups
// more than 2 ms late. After a late one it takes the next deadline from the time it woke. In the
// real-time class (as the clock's thread), it shows how late the machine wakes such a thread.
class Floor {
public:
    explicit Floor(platform::eTimingClass timing = platform::eTimingClass::Normal)
        : thread_([this, timing] {
              if (timing == platform::eTimingClass::RealTime) {
                  sched_param param{};
                  param.sched_priority = 40;
                  pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
              }
              run();
          }) {}
    ~Floor() {
        stop_ = true;
        thread_.join();
    }
    std::uint64_t late() const { return late_; }
    std::uint64_t wakeUps() const { return wakeUps_; }

private:
    static std::int64_t ns(const timespec& t) { return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }
    void run() {
        constexpr std::int64_t kPeriod = 125000, kLate = 2000000;
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::int64_t next = ns(now) + kPeriod;
        while (!stop_) {
            const timespec due{time_t(next / 1000000000), long(next % 1000000000)};
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
            clock_gettime(CLOCK_MONOTONIC, &now);
            ++wakeUps_;
            if (ns(now) - next > kLate) {
                ++late_;
                next = ns(now);
            }
            next += kPeriod;
        }
    }
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> late_{0}, wakeUps_{0};
    std::thread thread_;
};

// The time stolen from the processors this process may run on so far, in milliseconds: the steal
// column of each processor's line in /proc/stat (clock ticks); 0 where the file does not say.
double stolenMilliseconds() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 0;
    std::ifstream stat("/proc/stat");
    unsigned long long stolen = 0;
    for (std::string line; std::getline(stat, line);) {
        if (line.compare(0, 3, "cpu") != 0 || line.size() < 4 || !std::isdigit(static_cast<unsigned char>(line[3])))
            continue;
        int cpu = 0;
        unsigned long long user, nice, system, idle, iowait, irq, softirq, steal;
        if (std::sscanf(line.c_str(), "cpu%d %llu %llu %llu %llu %llu %llu %llu %llu", &cpu, &user, &nice, &system,
                        &idle, &iowait, &irq, &softirq, &steal) == 9 &&
            cpu >= 0 && cpu < CPU_SETSIZE && CPU_ISSET(cpu, &allowed))
            stolen += steal;
    }
    return double(stolen) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// The driver's log on standard error, each line with the time it was written, while it lives;
// at the debug level the host runs the driver with, so that each panic is told.
class DriverLogToStandardError {
public:
    DriverLogToStandardError() : level_(QV::DRV::Lib::debugLevel) {
        QV::DRV::Lib::debugLevel = 1;
        Kernel::setDebugOutput([](const std::string& text) {
            timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            std::fprintf(stderr, "[%lld.%06ld] %s", static_cast<long long>(now.tv_sec), now.tv_nsec / 1000,
                         text.c_str());
        });
    }
    ~DriverLogToStandardError() {
        Kernel::setDebugOutput(nullptr);
        QV::DRV::Lib::debugLevel = level_;
    }

private:
    ULONG level_;
};

// Threads that spin until the benchmark case ends.
class BusyLoops {
public:
    explicit BusyLoops(int count) {
        for (int i = 0; i < count; ++i)
            threads_.emplace_back([this] {
                volatile std::uint64_t spin = 0;
                while (!stop_.load(std::memory_order_relaxed)) ++spin;
            });
    }
    ~BusyLoops() {
        stop_ = true;
        for (auto& t : threads_) t.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// The device's stream starts so far, read on the clock's thread, where the bus runs.
std::uint64_t deviceStarts(usbsim::Zentrel& z) {
    std::promise<std::uint64_t> seen;
    platform::Clock::schedule(platform::Clock::now(), [&] { seen.set_value(z.audio().stats().starts); });
    return seen.get_future().get();
}

// Whether the clock's thread runs in the real-time class, read on it.
bool clockThreadRealTime() {
    std::promise<bool> fifo;
    platform::Clock::schedule(platform::Clock::now(), [&] { fifo.set_value(sched_getscheduler(0) == SCHED_FIFO); });
    return fifo.get_future().get();
}

LONG counting(ULONG channel, std::uint64_t frame) { return LONG((frame * 8 + channel) % 0x800000); }

// The driver with one Zentrel on the real clock and one user client that streams through it on
// a thread of its own until the rig goes.
class RealTimeRig {
public:
    explicit RealTimeRig(ULONG frames) {
        const int number = zentrels.plug();
        z = zentrels.zentrel(number);
        z->audio().setLoopback(true, 48000 / 200);
        for (int i = 0; i < 1000 && !(zentrels.device(number) && (handle = zt1usbtest::SimulatedZentrels::open())); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!handle) return;
        engine = dynamic_cast<QV::DRV::USBAudioDevice*>(QV::DRV::getDevicePtr(zentrels.device(number))->device);
        if (guardedCall(*handle, IOCTL_AUDIO_SET_SAMPLE_RATE, bytesOf(ULONG(48000)), 0).status != 0) return;
        if (guardedCall(*handle, IOCTL_AUDIO_SET_BUFFER_SETTINGS, bytesOf(BufferSettingsBlock{-1, frames, 1}), 0).status != 0)
            return;
        client = std::make_unique<UserAudioClient>(zt1usbtest::SimulatedZentrels::open());
        const auto& s = engine->streamingSettings();
        client->allocateBuffer(s.bufferFrames, s.inputChannels, s.outputChannels);
        if (client->registerEvents() != 0 || client->map() != 0) return;
        streaming_ = true;
        thread_ = std::thread([this] { serve(); });
    }
    ~RealTimeRig() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (client && streaming_) client->request(IOCTL_AUDIO_UNMAP_BUFFER);
        client.reset();
        handle.reset();
    }
    bool streaming() const { return streaming_; }
    std::uint64_t periods() const { return periods_; }

    platform::FreshRoot root;
    zt1usbtest::SimulatedZentrels zentrels;
    std::shared_ptr<usbsim::Zentrel> z;
    std::shared_ptr<platform::DeviceConnection> handle;
    QV::DRV::USBAudioDevice* engine = nullptr;
    std::unique_ptr<UserAudioClient> client;

private:
    // The client of a real program: waits on its period event and answers every completed
    // input period with the next output period of the counting signal.
    void serve() {
        std::uint64_t outFrame = 0;
        auto onOutput = [&](const QV::DRV::tSharedBufferMapping& sb, ULONG period) {
            for (ULONG c = 0; c < sb.outputChannels; ++c)
                for (ULONG i = 0; i < sb.bufferFrames; ++i) sb.outputBlock(period, c)[i] = counting(c, outFrame + i);
            outFrame += sb.bufferFrames;
        };
        while (!stop_) {
            if (!client->waitPeriod(500)) continue;
            client->serve(nullptr, onOutput);
            periods_ = client->periodsServed;
        }
    }
    bool streaming_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> periods_{0};
    std::thread thread_;
};

void Restarts(benchmark::State& state) {
    const ULONG frames = ULONG(state.range(0));
    const int busy = int(state.range(1));
    const bool realTime = state.range(2) != 0;
    const int seconds = caseSeconds();
    DriverLogToStandardError log;
    for (auto _ : state) {
        RealTimeRig rig(frames);
        // The kernel asked for the real-time class as the driver loaded.
        if (!realTime) platform::Clock::setTimingClass(platform::eTimingClass::Normal);
        if (!rig.streaming()) {
            state.SkipWithError("the client could not start streaming");
            break;
        }
        // Streaming settles (the first start and its silent transfers) before the count begins.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        BusyLoops loops(busy);
        Floor floor;
        std::unique_ptr<Floor> realTimeFloor;
        if (realTime) realTimeFloor = std::make_unique<Floor>(platform::eTimingClass::RealTime);
        const std::uint64_t startsBefore = deviceStarts(*rig.z);
        const auto countersBefore = rig.engine->counters();
        const double stolenBefore = stolenMilliseconds();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const double stolen = stolenMilliseconds() - stolenBefore;
        const std::uint64_t restarts = deviceStarts(*rig.z) - startsBefore;
        const auto counters = rig.engine->counters();
        const double minutes = seconds / 60.0;
        state.counters["restarts/min"] = double(restarts) / minutes;
        state.counters["floorLate/min"] = double(floor.late()) / minutes;
        state.counters["stolenMs/min"] = stolen / minutes;
        state.counters["restarts"] = double(restarts);
        state.counters["floorLate"] = double(floor.late());
        state.counters["floorWakeUps"] = double(floor.wakeUps());
        state.counters["outErrors"] = double(counters.outputUSBErrors - countersBefore.outputUSBErrors);
        state.counters["inErrors"] = double(counters.inputUSBErrors - countersBefore.inputUSBErrors);
        state.counters["periods"] = double(rig.periods());
        state.counters["seconds"] = double(seconds);
        state.counters["fifo"] = clockThreadRealTime() ? 1 : 0;
        if (realTimeFloor) state.counters["fifoFloorLate/min"] = double(realTimeFloor->late()) / minutes;
    }
}
BENCHMARK(Restarts)
    ->ArgNames({"frames", "busy", "rt"})
    ->ArgsProduct({{64, 192}, {0, 4}, {1, 0}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace
