#include "SteppedClock.h"

#include "platform/Waitable.h"

#include <thread>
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

// A wait sleeps through what does not concern it: events the clock's thread runs, and signals of
// other objects. Only the change it waits for wakes its thread.
TEST(RealClockTest, AWaitWakesOnlyForWhatItWaitsFor) {
    Clock::setMode(ClockMode::Real);
    const std::thread::id waiter = std::this_thread::get_id();
    bool mine = false;
    int looks = 0;  // the times the waiting thread itself tested its condition
    Event other(EventReset::Auto, false);
    std::thread events([&] {
        {
            // The wait has tested its condition once and sleeps once it let the lock go.
            auto lock = Dispatcher::lock();
            Dispatcher::waitUntil(lock, [&] { return looks > 0; }, kForever);
        }
        // The clock's thread runs an event every half millisecond, every other one signalling an
        // object that nobody waits for.
        Event ran(EventReset::Manual, false);
        constexpr int kEvents = 100;
        int left = kEvents;
        const Ticks start = Clock::now();
        for (int i = 0; i < kEvents; ++i)
            Clock::schedule(start + i * 500 * kTicksPerMicrosecond, [&, i] {
                if (i % 2) other.set();
                if (--left == 0) ran.set();
            });
        std::vector<Waitable*> objects{&ran};
        waitForObjects(objects, false, kForever);
        auto lock = Dispatcher::lock();
        mine = true;
        Dispatcher::notifyAll();
    });
    {
        auto lock = Dispatcher::lock();
        Dispatcher::waitUntil(lock,
                              [&] {
                                  if (std::this_thread::get_id() == waiter && ++looks == 1) Dispatcher::notifyAll();
                                  return mine;
                              },
                              kForever);
    }
    events.join();
    // The first test, the one that finds it satisfied, and perhaps a spurious wake-up or two.
    EXPECT_LE(looks, 4);
}
