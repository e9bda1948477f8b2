// Named mutexes across processes, each beside a baseline measured in the same run:
// - the hand-over: how long after one process releases the mutex another process's blocked wait
//   returns with it (p50_us, p90_us), beside the same wake-up of a process blocked reading a pipe;
// - a blocked wait: the CPU that a process spends in a wait on a mutex another process holds
//   (cpu_pct of one core, wakeups_per_s: its context switches), beside a process blocked in poll;
// - eight and nine processes that take the mutex in turn, each asking for it again as soon as it
//   lets it go: the CPU (cpu_us), the times their threads slept and were woken (wakeups; of the
//   threads that wait alone, waiting_wakeups) and were put off by others (preempted), all of them
//   per acquisition, beside the pipe's wake-up above (one process woken per hand-over is the
//   floor);
// - waits beside an owner that takes the mutex again at once after each release, holding it the
//   argument's milliseconds: how long each wait, begun while the owner holds it, took (p50_ms,
//   max_ms; timed_out: waits given up after 30 s).
#include <windows.h>

#include <benchmark/benchmark.h>

#include "../tests/mutex/LinePeer.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <poll.h>
#include <random>
#include <sstream>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t nowNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

double percentile(std::vector<double> samples, double fraction) {
    if (samples.empty()) return 0;
    const auto at = samples.begin() + static_cast<std::ptrdiff_t>(fraction * (samples.size() - 1));
    std::nth_element(samples.begin(), at, samples.end());
    return *at;
}

// A platform root of the benchmark's own, gone when the process ends.
void useBenchRoot() {
    static const struct tRoot {
        std::string path;
        tRoot() {
            char pattern[] = "/tmp/zt-mutex-bench.XXXXXX";
            path = ::mkdtemp(pattern);
            ::setenv("ZT_PLATFORM_ROOT", path.c_str(), 1);
        }
        ~tRoot() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } root;
}

// bench/mutex/MutexBenchPeer.cpp with the mutex of that name, killed at the end as it may be
// blocked in a wait.
class tPeer : public platform::testing::LinePeer {
public:
    explicit tPeer(const std::string& name) : LinePeer((useBenchRoot(), MUTEX_BENCH_PEER), name, KillIt, 60000) {}
};

std::u16string wide(const std::string& name) { return std::u16string(name.begin(), name.end()); }

// Each side waits a moment before it wakes the other, so that the other is asleep by then; the
// moment varies, so that it falls anywhere in a period of whatever the other side sleeps for.
void letThePeerBlock() {
    static std::minstd_rand random;
    std::this_thread::sleep_for(std::chrono::microseconds(2000 + random() % 1000));
}

void reportMicros(benchmark::State& state, const std::vector<double>& nanos) {
    state.counters["p50_us"] = percentile(nanos, 0.5) / 1000;
    state.counters["p90_us"] = percentile(nanos, 0.9) / 1000;
}

void BM_PipeWakeAcrossProcesses(benchmark::State& state) {
    tPeer peer("Zt Bench Pipe");
    std::vector<double> samples;
    for (auto _ : state) {
        peer.say("pipe");
        if (peer.line() != "waiting") state.SkipWithError("the peer did not answer");
        letThePeerBlock();
        peer.say(std::to_string(nowNanos()));
        samples.push_back(std::stod("0" + peer.line()));
    }
    reportMicros(state, samples);
}
BENCHMARK(BM_PipeWakeAcrossProcesses)->Iterations(500);

void BM_NamedMutexHandOverAcrossProcesses(benchmark::State& state) {
    const std::string name = "Zt Bench Hand-over";
    useBenchRoot();  // before the mutex is made, so that the peer finds it
    HANDLE mutex = CreateMutexW(nullptr, TRUE, wide(name).c_str());
    tPeer peer(name);
    std::vector<double> samples;
    for (auto _ : state) {
        peer.say("handover");
        if (peer.line() != "waiting") state.SkipWithError("the peer did not answer");
        letThePeerBlock();
        const std::int64_t released = nowNanos();
        ReleaseMutex(mutex);
        peer.say(std::to_string(released));
        samples.push_back(std::stod("0" + peer.line()));
        WaitForSingleObject(mutex, INFINITE);  // given back at once
    }
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    reportMicros(state, samples);
}
BENCHMARK(BM_NamedMutexHandOverAcrossProcesses)->Iterations(500);

struct tUsage {
    double cpuSeconds;
    long switches;
};

tUsage usageNow() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return {seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_nvcsw + usage.ru_nivcsw};
}

// What this process spent, as a share of one core and as context switches a second, while block
// ran for the argument's seconds.
template <typename Block>
void measureBlocked(benchmark::State& state, Block block) {
    const int seconds = static_cast<int>(state.range(0));
    for (auto _ : state) {
        const tUsage before = usageNow();
        const auto start = Clock::now();
        block(seconds);
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        const tUsage after = usageNow();
        state.counters["cpu_pct"] = 100 * (after.cpuSeconds - before.cpuSeconds) / elapsed;
        state.counters["wakeups_per_s"] = double(after.switches - before.switches) / elapsed;
    }
}

void BM_BlockedInPoll(benchmark::State& state) {
    int fds[2];
    if (::pipe(fds) != 0) state.SkipWithError("no pipe");
    measureBlocked(state, [&](int seconds) {
        pollfd p{fds[0], POLLIN, 0};
        ::poll(&p, 1, seconds * 1000);
    });
    ::close(fds[0]);
    ::close(fds[1]);
}
BENCHMARK(BM_BlockedInPoll)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_NamedMutexBlockedWait(benchmark::State& state) {
    const std::string name = "Zt Bench Blocked";
    tPeer peer(name);
    peer.say("hold");
    if (peer.line() != "held") state.SkipWithError("the peer did not take the mutex");
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, wide(name).c_str());
    measureBlocked(state, [&](int seconds) {
        if (WaitForSingleObject(mutex, DWORD(seconds) * 1000) != WAIT_TIMEOUT) state.SkipWithError("not blocked");
    });
    CloseHandle(mutex);
}
BENCHMARK(BM_NamedMutexBlockedWait)->Arg(2)->Arg(30)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_NamedMutexTakenInTurn(benchmark::State& state) {
    const int kProcesses = static_cast<int>(state.range(0));
    const int cycles = static_cast<int>(state.range(1));
    const std::string name = "Zt Bench In Turn " + std::to_string(kProcesses);
    std::vector<std::unique_ptr<tPeer>> peers;
    for (int i = 0; i < kProcesses; ++i) peers.push_back(std::make_unique<tPeer>(name));
    double slept = 0, putOff = 0, cpuMicros = 0, waitingSlept = 0;
    for (auto _ : state) {
        for (auto& peer : peers) peer->say("cycle " + std::to_string(cycles));
        for (auto& peer : peers) {
            std::istringstream answer(peer->line());
            double s = 0, p = 0, c = 0, w = 0;
            if (!(answer >> s >> p >> c >> w)) {
                state.SkipWithError("a peer did not answer");
                return;
            }
            slept += s;
            putOff += p;
            cpuMicros += c;
            waitingSlept += w;
        }
    }
    const double acquisitions = double(state.iterations()) * kProcesses * cycles;
    state.counters["cpu_us"] = cpuMicros / acquisitions;
    state.counters["wakeups"] = slept / acquisitions;
    state.counters["preempted"] = putOff / acquisitions;
    state.counters["waiting_wakeups"] = waitingSlept / acquisitions;
}
BENCHMARK(BM_NamedMutexTakenInTurn)->Args({8, 500})->Args({9, 500})->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_NamedMutexWaitBesideRetakingOwner(benchmark::State& state) {
    const int holdMs = static_cast<int>(state.range(0));
    const std::string name = "Zt Bench Retaken " + std::to_string(holdMs);
    HANDLE mutex = CreateMutexW(nullptr, FALSE, wide(name).c_str());
    tPeer peer(name);
    peer.say("retake " + std::to_string(holdMs));
    if (peer.line() != "retaking") state.SkipWithError("the peer did not take the mutex");
    std::vector<double> waits;
    int timedOut = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const DWORD taken = WaitForSingleObject(mutex, 30000);
        waits.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (taken == WAIT_OBJECT_0)
            ReleaseMutex(mutex);
        else
            ++timedOut;
        // The next wait begins while the owner holds the mutex again.
        std::this_thread::sleep_for(std::chrono::milliseconds(holdMs + 2));
    }
    peer.say("stop");
    peer.line();
    CloseHandle(mutex);
    state.counters["p50_ms"] = percentile(waits, 0.5);
    state.counters["max_ms"] = *std::max_element(waits.begin(), waits.end());
    state.counters["timed_out"] = timedOut;
}
BENCHMARK(BM_NamedMutexWaitBesideRetakingOwner)
    ->Arg(1)
    ->Arg(5)
    ->Arg(20)
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);

}  // namespace
