#include "QV/GP/StopWatch.h"

#include <windows.h>

namespace QV::GP {

std::int64_t PerformanceCounter::now() {
    LARGE_INTEGER value;
    QueryPerformanceCounter(&value);
    return value.QuadPart;
}

// The full 64-bit frequency: its low 32 bits alone could be wrong or even 0 on a fast counter.
std::int64_t PerformanceCounter::frequency() {
    LARGE_INTEGER value;
    QueryPerformanceFrequency(&value);
    return value.QuadPart;
}

std::int64_t PerformanceCounter::toMilliseconds(std::int64_t ticks) { return ticks * 1000 / frequency(); }

std::int64_t StopWatch::start() { return start_ = PerformanceCounter::now(); }

std::int64_t StopWatch::stop() { return end_ = PerformanceCounter::now(); }

std::int64_t StopWatch::elapsedMs(std::int64_t start, std::int64_t end) {
    return PerformanceCounter::toMilliseconds(end - start);
}

void sleep(unsigned milliseconds) { SleepEx(milliseconds, FALSE); }

}  // namespace QV::GP
