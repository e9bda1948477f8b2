// Message waits on the real clock, each beside a baseline measured in the same run:
// - a filtered GetMessageW while what is queued or due does not match its filter, until a
//   matching message comes 200 ms later: the CPU the waiting thread spends (cpu_pct of one core),
//   beside the same wait with nothing queued (Baseline);
// - a thread timer of 10, 50 and 100 ms taken for about a second: how far the timer messages
//   fall behind their period (drift_pct), beside a plain thread sleeping to absolute times;
// - Sleep(0): how long a call takes (ns per call), beside sched_yield.
#include <windows.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <sched.h>
#include <thread>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;

double threadCpuSeconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

HWND window() {
    static bool registered = false;
    if (!registered) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"MessageWaitBench";
        RegisterClassW(&wc);
        registered = true;
    }
    return CreateWindowExW(0, u"MessageWaitBench", u"bench", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

void drain() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
}

enum class eFilter { Baseline, Range, OtherWindow, ThreadOnlyWithWindowMessage, RangeWithoutDueTimer, OtherWindowsTimer };

void filteredWait(benchmark::State& state, eFilter filter) {
    const HWND a = window(), b = window();
    const HWND threadOnly = reinterpret_cast<HWND>(-1);
    const DWORD self = GetCurrentThreadId();
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        drain();
        HWND target = nullptr;  // where the matching message goes
        UINT min = 0, max = 0;
        switch (filter) {
        case eFilter::Baseline:
            break;
        case eFilter::Range:
            PostMessageW(nullptr, WM_USER + 1, 0, 0);
            min = max = WM_USER + 5;
            break;
        case eFilter::OtherWindow:
            PostMessageW(a, WM_USER, 0, 0);
            target = b;
            break;
        case eFilter::ThreadOnlyWithWindowMessage:
            PostMessageW(a, WM_USER, 0, 0);
            break;
        case eFilter::RangeWithoutDueTimer:
            SetTimer(a, 1, USER_TIMER_MINIMUM, nullptr);
            min = max = WM_USER + 5;
            break;
        case eFilter::OtherWindowsTimer:
            SetTimer(a, 1, USER_TIMER_MINIMUM, nullptr);
            target = b;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // any timer is due
        const UINT matching = min ? min : WM_USER + 5;
        std::thread poster([target, matching, self] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            if (target)
                PostMessageW(target, matching, 0, 0);
            else
                PostThreadMessageW(self, matching, 0, 0);
        });
        const double cpuBefore = threadCpuSeconds();
        const auto start = SteadyClock::now();
        MSG msg;
        GetMessageW(&msg, filter == eFilter::ThreadOnlyWithWindowMessage ? threadOnly : target, min, max);
        wall += std::chrono::duration<double>(SteadyClock::now() - start).count();
        cpu += threadCpuSeconds() - cpuBefore;
        poster.join();
        KillTimer(a, 1);
    }
    drain();
    DestroyWindow(a);
    DestroyWindow(b);
    state.counters["cpu_pct"] = wall > 0 ? 100 * cpu / wall : 0;
}

void BM_FilteredWait_Baseline(benchmark::State& s) { filteredWait(s, eFilter::Baseline); }
void BM_FilteredWait_Range(benchmark::State& s) { filteredWait(s, eFilter::Range); }
void BM_FilteredWait_OtherWindow(benchmark::State& s) { filteredWait(s, eFilter::OtherWindow); }
void BM_FilteredWait_ThreadOnlyWithWindowMessage(benchmark::State& s) {
    filteredWait(s, eFilter::ThreadOnlyWithWindowMessage);
}
void BM_FilteredWait_RangeWithoutDueTimer(benchmark::State& s) { filteredWait(s, eFilter::RangeWithoutDueTimer); }
void BM_FilteredWait_OtherWindowsTimer(benchmark::State& s) { filteredWait(s, eFilter::OtherWindowsTimer); }
BENCHMARK(BM_FilteredWait_Baseline)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilteredWait_Range)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilteredWait_OtherWindow)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilteredWait_ThreadOnlyWithWindowMessage)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilteredWait_RangeWithoutDueTimer)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilteredWait_OtherWindowsTimer)->Iterations(3)->Unit(benchmark::kMillisecond);

// Ticks of about a second of the period given in the argument (ms).
int ticksOf(const benchmark::State& state) { return int(1000 / state.range(0)); }

// How far the ticks fall behind their period (drift_pct of it), from the time each was taken (s
// after the start): the median of the intervals between ticks, so that a tick the machine's load
// delayed once, or periods coalesced into one message under that load, do not count.
void setDrift(benchmark::State& state, const std::vector<double>& taken) {
    const double period = double(state.range(0)) / 1000;
    std::vector<double> intervals;
    for (std::size_t i = 1; i < taken.size(); ++i) intervals.push_back(taken[i] - taken[i - 1]);
    if (intervals.empty()) return;
    const auto middle = intervals.begin() + std::ptrdiff_t(intervals.size() / 2);
    std::nth_element(intervals.begin(), middle, intervals.end());
    state.counters["drift_pct"] = 100 * (*middle - period) / period;
}

double secondsSince(SteadyClock::time_point start) {
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

void BM_TimerDrift(benchmark::State& state) {
    const int ticks = ticksOf(state);
    for (auto _ : state) {
        drain();
        const auto start = SteadyClock::now();
        const UINT_PTR id = SetTimer(nullptr, 0, UINT(state.range(0)), nullptr);
        std::vector<double> taken;
        MSG msg;
        while (int(taken.size()) < ticks && GetMessageW(&msg, nullptr, 0, 0) > 0)
            if (msg.message == WM_TIMER) taken.push_back(secondsSince(start));
        setDrift(state, taken);
        KillTimer(nullptr, id);
    }
}
BENCHMARK(BM_TimerDrift)->Arg(10)->Arg(50)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);

// The floor: a thread that sleeps to absolute times one period apart.
void BM_TimerDrift_Baseline(benchmark::State& state) {
    const int ticks = ticksOf(state);
    for (auto _ : state) {
        const auto start = SteadyClock::now();
        std::vector<double> taken;
        timespec due{};
        ::clock_gettime(CLOCK_MONOTONIC, &due);
        for (int i = 0; i < ticks; ++i) {
            due.tv_nsec += long(state.range(0)) * 1000000;
            while (due.tv_nsec >= 1000000000) {
                due.tv_nsec -= 1000000000;
                ++due.tv_sec;
            }
            ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
            taken.push_back(secondsSince(start));
        }
        setDrift(state, taken);
    }
}
BENCHMARK(BM_TimerDrift_Baseline)->Arg(10)->Arg(50)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SleepZero(benchmark::State& state) {
    for (auto _ : state) Sleep(0);
}
BENCHMARK(BM_SleepZero)->Unit(benchmark::kNanosecond);

void BM_SleepZero_Baseline(benchmark::State& state) {
    for (auto _ : state) ::sched_yield();
}
BENCHMARK(BM_SleepZero_Baseline)->Unit(benchmark::kNanosecond);

}  // namespace
