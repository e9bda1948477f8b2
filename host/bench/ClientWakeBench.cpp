// A client's period event: how long from the set to the client's wait returning (median, 90th
// and 99th percentile), and the client's CPU per second, with the period source in the client's
// own process and in another process served across the host socket, in the same run. The source
// (PeriodDriver.h) references the client's event and locks its VirtualAlloc page as the audio
// driver does; the client waits on its event and reads the time the source wrote.
#include "PeriodDriver.h"

#include "platform/HandleTable.h"
#include "platform/HostClient.h"
#include "platform/HostSocket.h"
#include "platform/PlatformRoot.h"
#include "platform/Spawn.h"
#include "platform/VirtualMemory.h"
#include "platform/Waitable.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <spawn.h>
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

// Waits for every period; the client's CPU is the process's (clock) or the client thread's.
// Returns the seconds it ran.
double measure(benchmark::State& state, Client& client, clockid_t clock) {
    std::vector<double> wakes;
    const double cpuBefore = cpuNs(clock);
    const auto wallBefore = nowNs();
    for (auto _ : state) {
        if (platform::waitForObjects({client.event.get()}, false, 1000 * platform::kTicksPerMillisecond) != 0) {
            state.SkipWithError("no period within a second");
            return 0;
        }
        const std::uint64_t woke = nowNs();
        const std::uint64_t set = __atomic_load_n(static_cast<std::uint64_t*>(client.page), __ATOMIC_ACQUIRE);
        wakes.push_back(double(woke - set) / 1000.0);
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
// The host writes the event's eventfd, which the waiting thread polls: one wake-up per period, as
// in process, where the source's thread sets the event and the waiting thread wakes with it taken;
// here the waiting thread reads the eventfd and takes the event itself.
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
