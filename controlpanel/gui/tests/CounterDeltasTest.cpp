// The recent changes of a driver counter: five updates, the oldest dropping out, and a counter
// the driver reset on its own taken as a new baseline.
#include "QV/DRV/GUI/CounterDeltas.h"

#include <gtest/gtest.h>

#include <vector>

using QV::DRV::GUI::CounterDeltas;

namespace {

std::vector<std::uint32_t> deltasOf(const CounterDeltas& c) { return {c.deltas().begin(), c.deltas().end()}; }

TEST(CounterDeltasTest, KeepsTheChangesOfTheLastFiveUpdates) {
    CounterDeltas c;
    c.setBaseline(100);
    for (std::uint32_t v : {102u, 104u, 106u, 108u, 110u}) c.update(v);
    EXPECT_EQ(c.sum(), 10u);
    c.update(117);
    EXPECT_EQ(deltasOf(c), (std::vector<std::uint32_t>{2, 2, 2, 2, 7}));
    EXPECT_EQ(c.sum(), 15u);
    EXPECT_EQ(c.baseline(), 117u);
}

TEST(CounterDeltasTest, ACounterBelowItsBaselineIsANewBaselineNotAHugeChange) {
    CounterDeltas c;
    c.setBaseline(50);
    c.update(3);  // the driver reset its counter on a settings change and has counted 3 since
    EXPECT_EQ(deltasOf(c), (std::vector<std::uint32_t>{0}));
    EXPECT_EQ(c.sum(), 0u);
    c.update(5);
    EXPECT_EQ(c.sum(), 2u);
}

TEST(CounterDeltasTest, LargeChangesSumWithoutWrapping) {
    CounterDeltas c;
    c.update(0xFFFFFFF0u);
    c.update(0xFFFFFFF0u);
    c.reset();
    c.update(0x80000000u);
    c.update(0xFFFFFFFFu);
    EXPECT_EQ(c.sum(), 0xFFFFFFFFull);
    c.reset();
    EXPECT_EQ(c.sum(), 0u);
    EXPECT_EQ(c.baseline(), 0u);
}

}  // namespace
