/*
 * Turns successive readings of a counter into the increase since each previous reading, counting a
 * drop below the last reading as 0, and sums those increases as a 64-bit total.
 */
#include "QV/DRV/GUI/CounterDeltas.h"

#include <numeric>

namespace QV::DRV::GUI {

void CounterDeltas::update(std::uint32_t value) {
    deltas_.push_back(value >= baseline_ ? value - baseline_ : 0);
    baseline_ = value;
}

void CounterDeltas::reset() {
    baseline_ = 0;
    deltas_.clear();
}

std::uint64_t CounterDeltas::sum() const { return std::accumulate(deltas_.begin(), deltas_.end(), std::uint64_t{0}); }

}  // namespace QV::DRV::GUI
