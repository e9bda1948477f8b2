// A client's period event: how long from the set to the client's wait returning (median, 90th
// and 99th percentile), and the client's CPU per second, with the period source in the client's
// own process and in another process served across the host socket, in the same run. The source
// (PeriodDriver.h) references the client's event and locks its VirtualAlloc page as the audio
// driver does; the client waits on its event and reads the time the source wrote. Beside them, in
// the same run, the floors of the wake-ups themselves: a thread woken through a condition variable
// by another thread of its process, and one woken by another process through a signal word that
// both map (SignalWord.h), the period and the measure the same.
#include "PeriodDriver.h"

#include "platform/HandleTable.h"
#include "platform/HostClient.h"
#include "platform/HostSocket.h"
#include "platform/PlatformRoot.h"
#include "platform/SignalWord.h"
#include "platform/Spawn.h"
#include "platform/VirtualMemory.h"
#include "platform/Waitable.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

constexpr std::uint32_t kPeriodUs = 1000;

std::uint64_t nowNs() {
    timespec t;
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return std::uint64_t(t.tv_sec) * 1000000000ull + std::uint64_t(t.tv_nsec);
}
double cpuNs(clockid_t clock) {
    timespec t;
    ::clock_gettime(clock, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

// The client: an auto-reset event and a VirtualAlloc page, both its own, given to the source.
struct Client {
    std::shared_ptr<platform::Event> event = std::make_shared<platform::Event>(platform::EventReset::Auto, false);
    std::uintptr_t handle = platform::HandleTable::instance().insert(event);
    void* page = nullptr;
    Client() {
        platform::VirtualMemory::reserve(nullptr, 4096, platform::VirtualMemory::eProtect::ReadWrite,
                                         platform::VirtualMemory::eCommit::Commit, &page);
    }
    ~Client() {
        platform::HandleTable::instance().close(handle);
        platform::VirtualMemory::release(page);
    }
    bool start(platform::DeviceConnection& connection) {
        const hostbench::tPeriodStart start{handle, reinterpret_cast<std::uint64_t>(page), kPeriodUs};
        std::uint32_t result = 1;
        bool done = false;
        const std::uint64_t id = connection.controlAwaited(hostbench::kPeriodStart, &start, sizeof start, nullptr, 0,
                                                           [&](std::uint32_t status, std::uint32_t) {
                                                               result = status;
                                                               done = true;
                                                           });
        connection.awaitCompletion(id);
        for (int i = 0; i < 1000 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return done && result == 0;
    }
};

// Waits for every period (wait answers false when none came within a second); the client's CPU
// is the process's (clock) or the waiting thread's. set is where the source writes the time of
// its set. Returns the seconds it ran.
template <class Wait>
double measure(benchmark::State& state, Wait wait, const std::uint64_t* set, clockid_t clock) {
    std::vector<double> wakes;
    const double cpuBefore = cpuNs(clock);
    const auto wallBefore = nowNs();
    for (auto _ : state) {
        if (!wait()) {
            state.SkipWithError("no period within a second");
            return 0;
        }
        const std::uint64_t woke = nowNs();
        wakes.push_back(double(woke - __atomic_load_n(set, __ATOMIC_ACQUIRE)) / 1000.0);
    }
    const double seconds = double(nowNs() - wallBefore) / 1e9;
    std::sort(wakes.begin(), wakes.end());
    auto at = [&](double q) { return wakes.empty() ? 0.0 : wakes[std::size_t(q * double(wakes.size() - 1))]; };
    state.counters["wake_median_us"] = at(0.5);
    state.counters["wake_p90_us"] = at(0.9);
    state.counters["wake_p99_us"] = at(0.99);
    state.counters["cpu_ms_per_s"] = (cpuNs(clock) - cpuBefore) / 1e6 / seconds;
    return seconds;
}

double measure(benchmark::State& state, Client& client, clockid_t clock) {
    auto wait = [&client] {
        return platform::waitForObjects({client.event.get()}, false, 1000 * platform::kTicksPerMillisecond) == 0;
    };
    return measure(state, wait, static_cast<const std::uint64_t*>(client.page), clock);
}

// What the floors share with their source: the time of the last set, the signal word, and the
// source's stop.
struct tFloorPage {
    std::uint64_t set;
    std::uint32_t word[platform::SignalWord::kBytes / sizeof(std::uint32_t)];
    std::uint32_t stop;
};

// The floors' source: writes the time and calls signal every period, at absolute deadlines, as
// the period source does, until the page says stop.
template <class Signal>
void tick(tFloorPage& page, Signal signal) {
    std::uint64_t deadline = nowNs();
    while (!__atomic_load_n(&page.stop, __ATOMIC_ACQUIRE)) {
        deadline += std::uint64_t(kPeriodUs) * 1000;
        timespec at{static_cast<time_t>(deadline / 1000000000ull), static_cast<long>(deadline % 1000000000ull)};
        while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) != 0) {
        }
        __atomic_store_n(&page.set, nowNs(), __ATOMIC_RELEASE);
        signal();
    }
}

// The floor in process: an auto-reset flag under a mutex, its set notifying a condition variable.
void BM_PeriodWakeFloorInProcess(benchmark::State& state) {
    tFloorPage page{};
    std::mutex mutex;
    std::condition_variable changed;
    bool signalled = false;
    std::thread source([&] {
        tick(page, [&] {
            std::lock_guard<std::mutex> g(mutex);
            signalled = true;
            changed.notify_one();
        });
    });
    measure(state,
            [&] {
                std::unique_lock<std::mutex> g(mutex);
                const bool came = changed.wait_for(g, std::chrono::seconds(1), [&] { return signalled; });
                signalled = false;
                return came;
            },
            &page.set, CLOCK_THREAD_CPUTIME_ID);
    __atomic_store_n(&page.stop, 1, __ATOMIC_RELEASE);
    source.join();
}
BENCHMARK(BM_PeriodWakeFloorInProcess)->Iterations(5000)->UseRealTime();

// The floor across processes: a forked source sets a signal word in a shared page, on which the
// waiting thread sleeps.
void BM_PeriodWakeFloorAcrossProcesses(benchmark::State& state) {
    void* shared = ::mmap(nullptr, sizeof(tFloorPage), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) return state.SkipWithError("no shared page");
    auto& page = *new (shared) tFloorPage{};
    const pid_t pid = ::fork();
    if (pid == 0) {
        tick(page, [&] { platform::SignalWord::set(page.word); });
        ::_exit(0);
    }
    if (pid < 0) {
        ::munmap(shared, sizeof(tFloorPage));
        return state.SkipWithError("no source process");
    }
    std::uint32_t counted = 0;
    measure(state,
            [&] {
                const std::uint64_t giveUp = nowNs() + 1000000000ull;
                timespec at{static_cast<time_t>(giveUp / 1000000000ull), static_cast<long>(giveUp % 1000000000ull)};
                for (;;) {
                    const std::uint32_t seen = platform::SignalWord::load(page.word);
                    if (platform::SignalWord::take(page.word, counted)) return true;
                    if (platform::SignalWord::waitAny({page.word}, {seen}, &at) == platform::SignalWord::eWaited::TimedOut)
                        return false;
                }
            },
            &page.set, CLOCK_THREAD_CPUTIME_ID);
    __atomic_store_n(&page.stop, 1, __ATOMIC_RELEASE);
    ::waitpid(pid, nullptr, 0);
    ::munmap(shared, sizeof(tFloorPage));
}
BENCHMARK(BM_PeriodWakeFloorAcrossProcesses)->Iterations(5000)->UseRealTime();

// The client thread in the source's process; its CPU is that thread's alone. Beside it, the
// whole process's (the client and the source that sets its event).
void BM_PeriodWakeInProcess(benchmark::State& state) {
    hostbench::PeriodTransport transport;
    std::uint32_t status = 0;
    auto connection = transport.open(hostbench::kPeriodPath, status);
    Client client;
    if (!client.start(*connection)) return state.SkipWithError("the source refused the client");
    const double before = cpuNs(CLOCK_PROCESS_CPUTIME_ID);
    const double seconds = measure(state, client, CLOCK_THREAD_CPUTIME_ID);
    if (seconds > 0) state.counters["all_cpu_ms_per_s"] = (cpuNs(CLOCK_PROCESS_CPUTIME_ID) - before) / 1e6 / seconds;
    connection->close();
}
BENCHMARK(BM_PeriodWakeInProcess)->Iterations(5000)->UseRealTime();

// The source in another process: the client's process is the benchmark's, all of its threads
// counted (its waiting thread, the connection's, the one that watches for the host's hang-up).
// The host sets the event's signal word, on which the waiting thread sleeps: one wake-up per
// period, as in process, where the source's thread sets the event and the waiting thread wakes
// with it taken; here the waiting thread takes the signal and the event itself.
void BM_PeriodWakeAcrossProcesses(benchmark::State& state) {
    std::string root = (std::filesystem::temp_directory_path() / "zt-wake.XXXXXX").string();
    if (!::mkdtemp(root.data())) return state.SkipWithError("no temporary folder");
    platform::setRootVariable(root.c_str());
    int stop[2];
    if (::pipe(stop) != 0) return state.SkipWithError("no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, stop[0], 0);
    posix_spawn_file_actions_addclose(&actions, stop[1]);
    const platform::SpawnAttributes attributes;
    pid_t pid = 0;
    double clientCpu = 0, seconds = 0;
    char* argv[] = {const_cast<char*>(ZT_PERIOD_HOST), nullptr};
    const int spawned = posix_spawn(&pid, ZT_PERIOD_HOST, &actions, attributes.get(), argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(stop[0]);
    {
        struct stat st {};
        for (int i = 0; i < 2000 && ::stat(platform::wire::hostSocketPath().c_str(), &st) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        platform::HostClient host(platform::wire::hostSocketPath());
        std::uint32_t status = 0;
        auto connection = spawned == 0 ? host.open(hostbench::kPeriodPath, status) : nullptr;
        Client client;
        if (!connection || !client.start(*connection)) {
            state.SkipWithError("the source in the other process refused the client");
        } else {
            clientCpu = cpuNs(CLOCK_PROCESS_CPUTIME_ID);
            seconds = measure(state, client, CLOCK_PROCESS_CPUTIME_ID);
            clientCpu = cpuNs(CLOCK_PROCESS_CPUTIME_ID) - clientCpu;
            connection->close();
        }
    }
    ::close(stop[1]);
    // Beside it, the client's and the host's CPU together (the host's over its whole run).
    rusage host{};
    if (spawned == 0 && ::wait4(pid, nullptr, 0, &host) > 0 && seconds > 0) {
        const double hostNs = (double(host.ru_utime.tv_sec + host.ru_stime.tv_sec) * 1e6 +
                               double(host.ru_utime.tv_usec + host.ru_stime.tv_usec)) * 1e3;
        state.counters["all_cpu_ms_per_s"] = (clientCpu + hostNs) / 1e6 / seconds;
    }
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}
BENCHMARK(BM_PeriodWakeAcrossProcesses)->Iterations(5000)->UseRealTime();

}  // namespace
