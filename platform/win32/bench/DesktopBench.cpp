// A SendMessageW round trip to a window of another process, also to one whose process has other
// threads waiting, beside a bare Unix-socket ping-pong between two processes, measured in the same
// run. All report the median (p50_us) and the 90th percentile (p90_us) of their round trips.
#include <windows.h>

#include "platform/EchoChild.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double percentileMicros(std::vector<double>& samples, double fraction) {
    if (samples.empty()) return 0;
    const auto at = samples.begin() + static_cast<std::ptrdiff_t>(fraction * (samples.size() - 1));
    std::nth_element(samples.begin(), at, samples.end());
    return *at;
}

void reportPercentiles(benchmark::State& state, std::vector<double>& samples) {
    state.counters["p50_us"] = percentileMicros(samples, 0.5);
    state.counters["p90_us"] = percentileMicros(samples, 0.9);
}

void BM_UnixSocketPingPong(benchmark::State& state) {
    platform::EchoChild echo;
    std::vector<double> samples;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!echo.ping()) state.SkipWithError("echo failed");
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    reportPercentiles(state, samples);
}
BENCHMARK(BM_UnixSocketPingPong)->Iterations(20000);

// Puts this process on a desktop of its own, in a platform root that goes when the process ends,
// for all the peers it sends to.
void joinBenchDesktop() {
    static const struct tRoot {
        std::string path;
        tRoot() {
            char pattern[] = "/tmp/zt-bench.XXXXXX";
            path = ::mkdtemp(pattern);
            ::setenv("ZT_PLATFORM_ROOT", path.c_str(), 1);
            ::setenv("ZT_DESKTOP", "1", 1);
        }
        ~tRoot() {
            std::error_code ignored;  // the broker may be removing its socket meanwhile
            std::filesystem::remove_all(path, ignored);
        }
    } root;
}

// Sends to a peer that, beside its window's thread, has that many threads waiting in waits of
// their own, which a send must not wake.
void sendToPeer(benchmark::State& state, int waitingThreads) {
    joinBenchDesktop();
    const std::string waiting = std::to_string(waitingThreads);
    const std::string title = "bench peer " + waiting;
    const char* argv[] = {DESKTOP_PEER, title.c_str(), waiting.c_str(), nullptr};
    pid_t peer = -1;
    posix_spawn(&peer, DESKTOP_PEER, nullptr, nullptr, const_cast<char**>(argv), environ);
    const std::u16string wideTitle(title.begin(), title.end());
    HWND theirs = nullptr;
    for (int i = 0; i < 500 && !theirs; ++i) {
        theirs = FindWindowW(u"Peer", wideTitle.c_str());
        if (!theirs) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!theirs) state.SkipWithError("the peer's window did not appear");
    std::vector<double> samples;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (SendMessageW(theirs, WM_USER + 1, 21, 0) != 42) state.SkipWithError("wrong answer");
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    ::kill(peer, SIGKILL);
    ::waitpid(peer, nullptr, 0);
    reportPercentiles(state, samples);
}

void BM_CrossProcessSendMessage(benchmark::State& state) { sendToPeer(state, 0); }
BENCHMARK(BM_CrossProcessSendMessage)->Iterations(20000);

void BM_CrossProcessSendMessageBesideWaitingThreads(benchmark::State& state) { sendToPeer(state, 2); }
BENCHMARK(BM_CrossProcessSendMessageBesideWaitingThreads)->Iterations(20000);

}  // namespace
