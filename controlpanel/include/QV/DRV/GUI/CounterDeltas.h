#pragma once
// The recent changes of one driver counter: the value it had at the last update (the baseline)
// and the changes of the last five updates, the oldest dropping out.
#include <boost/circular_buffer.hpp>

#include <cstdint>

namespace QV::DRV::GUI {

class CounterDeltas {
public:
    static constexpr std::size_t kUpdates = 5;

    // Records the change since the baseline and takes the value as the new baseline. A value
    // below the baseline means the driver reset its counter on its own (a settings change does
    // that): it is a new baseline, not a change.
    void update(std::uint32_t value);
    void setBaseline(std::uint32_t value) { baseline_ = value; }
    // Baseline 0 and no changes: the driver's counter was reset on our request.
    void reset();

    std::uint64_t sum() const;
    std::uint32_t baseline() const { return baseline_; }
    const boost::circular_buffer<std::uint32_t>& deltas() const { return deltas_; }

private:
    boost::circular_buffer<std::uint32_t> deltas_{kUpdates};
    std::uint32_t baseline_ = 0;
};

}  // namespace QV::DRV::GUI
