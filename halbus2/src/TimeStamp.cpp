/*
 * Converts performance-counter values to nanoseconds with a scale computed once, on first use.
 */
#include "TimeStamp.h"

#include "QV/GP/StopWatch.h"

namespace QV::Halbus2::DETAIL {
namespace {

struct Scale {
    std::int64_t frequency;
    double nsPerTick;
};

const Scale& scale() {
    static const Scale s{GP::PerformanceCounter::frequency(), 1e9 / double(GP::PerformanceCounter::frequency())};
    return s;
}

}  // namespace

std::uint64_t toNanoseconds(std::int64_t counter) {
    const Scale& s = scale();
    // Seconds and remainder are scaled apart so the double carries less than a second; e.g. at 10
    // MHz, 25,000,000 ticks give 2 s plus 5,000,000 × 100 ns, 2.5 × 10^9 ns.
    const std::uint32_t seconds = static_cast<std::uint32_t>(counter / s.frequency);
    const std::int64_t remainder = counter % s.frequency;
    return std::uint64_t(seconds) * 1'000'000'000u + static_cast<std::uint64_t>(double(remainder) * s.nsPerTick);
}

std::uint64_t nowInNanoseconds() { return toNanoseconds(GP::PerformanceCounter::now()); }

}  // namespace QV::Halbus2::DETAIL
