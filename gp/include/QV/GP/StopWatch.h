#pragma once
// Timing on the performance counter. Milliseconds are (ticks x 1000) / frequency in signed 64-bit
// integer arithmetic (truncating), with the full counter frequency.
#include <cstdint>

namespace QV::GP {

class PerformanceCounter {
public:
    static std::int64_t now();
    static std::int64_t frequency();
    static std::int64_t toMilliseconds(std::int64_t ticks);
};

class StopWatch {
public:
    // Store the counter as the start or the end value; each returns the stored value.
    std::int64_t start();
    std::int64_t stop();
    std::int64_t startValue() const { return start_; }
    std::int64_t endValue() const { return end_; }

    static std::int64_t elapsedMs(std::int64_t start, std::int64_t end);

private:
    std::int64_t start_ = 0;
    std::int64_t end_ = 0;
};

// Not alertable.
void sleep(unsigned milliseconds);

}  // namespace QV::GP
