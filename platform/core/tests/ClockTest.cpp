#include "SteppedClock.h"

#include "platform/Waitable.h"

#include <vector>

using namespace platform;

using ClockTest = SteppedClockTest;

TEST_F(ClockTest, AdvanceRunsDueEventsInTimeOrderAndKeepsOrderForEqualTimes) {
    std::vector<std::pair<int, Ticks>> ran;
    const Ticks t0 = Clock::now();
    auto record = [&](int n) { return [&ran, n] { ran.emplace_back(n, Clock::now()); }; };
    Clock::schedule(t0 + 30, record(3));
    Clock::schedule(t0 + 10, record(1));
    Clock::schedule(t0 + 30, record(4));
    Clock::schedule(t0 + 20, record(2));
    Clock::schedule(t0 + 50, record(5));

    Clock::advance(40);

    std::vector<std::pair<int, Ticks>> expected{{1, t0 + 10}, {2, t0 + 20}, {3, t0 + 30}, {4, t0 + 30}};
    EXPECT_EQ(ran, expected);
    EXPECT_EQ(Clock::now(), t0 + 40);
    EXPECT_EQ(Clock::nextDue(), t0 + 50);
}

TEST_F(ClockTest, CancelledEventNeverRuns) {
    bool ran = false;
    TimerId id = Clock::schedule(Clock::now() + 5, [&] { ran = true; });
    EXPECT_TRUE(Clock::cancel(id));
    EXPECT_FALSE(Clock::cancel(id));
    Clock::advance(10);
    EXPECT_FALSE(ran);
}

TEST_F(ClockTest, EventMayScheduleAnotherThatRunsInTheSameAdvance) {
    int ticks = 0;
    std::function<void()> tick = [&] {
        if (++ticks < 5) Clock::schedule(Clock::now() + kTicksPerMillisecond, tick);
    };
    Clock::schedule(Clock::now() + kTicksPerMillisecond, tick);
    Clock::advance(10 * kTicksPerMillisecond);
    EXPECT_EQ(ticks, 5);
}

TEST_F(ClockTest, SteppedClockStartsAtItsEpochAndStandsStill) {
    EXPECT_EQ(Clock::now(), kSteppedEpoch);
    EXPECT_EQ(Clock::now(), kSteppedEpoch);
}

TEST(RealClockTest, RealClockRunsScheduledEventsOnItsOwn) {
    Clock::setMode(ClockMode::Real);
    Event done(EventReset::Manual, false);
    Clock::schedule(Clock::now() + kTicksPerMillisecond, [&] { done.set(); });
    std::vector<Waitable*> objects{&done};
    EXPECT_EQ(waitForObjects(objects, false, 10 * kTicksPerSecond), 0);
}
