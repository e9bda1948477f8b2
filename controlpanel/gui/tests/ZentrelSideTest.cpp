// The fault switches of the screens' driver side reach the driver's counters.
#include "ZentrelSide.h"

#include "platform/Clock.h"
#include "platform/FreshRoot.h"

#include <gtest/gtest.h>

namespace {

TEST(ZentrelSideTest, ASilentClientCountsUnderrunsAndLostPacketsCountInputErrors) {
    platform::FreshRoot root;
    platform::Clock::setMode(platform::ClockMode::Stepped);
    {
        auto side = cpltest::ZentrelSide::load();
        ASSERT_TRUE(side);
        const int z = side->plug();
        EXPECT_EQ(side->counters().bufferUnderruns, 0u);
        ASSERT_TRUE(side->startSilentClient());
        platform::Clock::advance(300 * platform::kTicksPerMillisecond);
        EXPECT_GT(side->counters().bufferUnderruns, 10u);
        const auto before = side->counters().inputUSBErrors;
        side->loseInputPackets(z, 5);
        platform::Clock::advance(100 * platform::kTicksPerMillisecond);
        EXPECT_GT(side->counters().inputUSBErrors, before);
        EXPECT_EQ(side->counters().state, 1u) << "lost packets leave the stream running";
        side->stopClients();

        // A client that answers in time streams without underruns; lost packets are I/O errors.
        ASSERT_TRUE(side->startAnsweringClient());
        platform::Clock::advance(300 * platform::kTicksPerMillisecond);
        const auto start = side->counters();
        side->loseInputPackets(z, 200);
        platform::Clock::advance(300 * platform::kTicksPerMillisecond);
        const auto end = side->counters();
        EXPECT_EQ(end.bufferUnderruns, start.bufferUnderruns);
        EXPECT_GT(end.inputUSBErrors - start.inputUSBErrors, 10u);
        EXPECT_EQ(end.state, 1u);
        side->stopClients();

        // Another program's settings change: the driver starts its counters over.
        ASSERT_TRUE(side->setSampleRateElsewhere(44100));
        EXPECT_EQ(side->counters().inputUSBErrors, 0u);
        EXPECT_EQ(side->counters().bufferUnderruns, 0u);
    }
    platform::Clock::setMode(platform::ClockMode::Real);
}

}  // namespace
