#include "SteppedClock.h"

#include "platform/ThreadObject.h"
#include "platform/Waitable.h"

#include <atomic>

using namespace platform;

using WaitTest = SteppedClockTest;

TEST_F(WaitTest, TimedOutWaitMovesTheClockByExactlyItsTimeOut) {
    Event e(EventReset::Manual, false);
    const Ticks t0 = Clock::now();
    EXPECT_EQ(waitForObjects({&e}, false, 500 * kTicksPerMillisecond), kWaitTimedOut);
    EXPECT_EQ(Clock::now(), t0 + 500 * kTicksPerMillisecond);
}

TEST_F(WaitTest, WaitRunsScheduledEventsUntilSignalled) {
    Event e(EventReset::Auto, false);
    const Ticks t0 = Clock::now();
    Clock::schedule(t0 + 70, [&] { e.set(); });
    Clock::schedule(t0 + 90, [] {});
    EXPECT_EQ(waitForObjects({&e}, false, 1000), 0);
    EXPECT_EQ(Clock::now(), t0 + 70);
    EXPECT_FALSE(e.isSet()) << "an auto-reset event resets when a wait takes it";
}

TEST_F(WaitTest, ManualEventStaysSetAndWaitAnyReportsTheFirstSignalledIndex) {
    Event a(EventReset::Manual, false), b(EventReset::Manual, true);
    EXPECT_EQ(waitForObjects({&a, &b}, false, 0), 1);
    EXPECT_TRUE(b.isSet());
    EXPECT_EQ(waitForObjects({&a, &b}, true, 0), kWaitTimedOut);
    a.set();
    EXPECT_EQ(waitForObjects({&a, &b}, true, 0), 0);
}

TEST_F(WaitTest, SemaphoreCountsAndRefusesToPassItsMaximum) {
    Semaphore s(0, 2);
    std::int32_t previous = -1;
    EXPECT_TRUE(s.release(1, &previous));
    EXPECT_EQ(previous, 0);
    EXPECT_TRUE(s.release(1));
    EXPECT_FALSE(s.release(1));
    EXPECT_EQ(s.count(), 2);
    EXPECT_EQ(waitForObjects({&s}, false, 0), 0);
    EXPECT_EQ(waitForObjects({&s}, false, 0), 0);
    EXPECT_EQ(waitForObjects({&s}, false, 0), kWaitTimedOut);
}

TEST_F(WaitTest, ClockWaitsForARunningThreadBeforeItMoves) {
    // The worker sleeps 10 ms on the clock, then signals; the main thread's 1 s wait must see
    // the signal at exactly +10 ms, not time out because the clock jumped ahead.
    Event done(EventReset::Manual, false);
    const Ticks t0 = Clock::now();
    auto thread = ThreadObject::start([&] {
        sleepFor(10 * kTicksPerMillisecond);
        done.set();
        return 7u;
    });
    EXPECT_EQ(waitForObjects({&done}, false, kTicksPerSecond), 0);
    EXPECT_EQ(Clock::now(), t0 + 10 * kTicksPerMillisecond);
    EXPECT_EQ(waitForObjects({thread.get()}, false, kForever), 0);
    EXPECT_EQ(thread->exitCode(), 7u);
}

TEST_F(WaitTest, SignalledWaiterRunsBeforeTheClockMoves) {
    // Ping-pong between two threads: each hand-over happens without any clock movement.
    Event ping(EventReset::Auto, false), pong(EventReset::Auto, false);
    const Ticks t0 = Clock::now();
    auto thread = ThreadObject::start([&] {
        for (int i = 0; i < 100; ++i) {
            if (waitForObjects({&ping}, false, kTicksPerSecond) != 0) return 1u;
            pong.set();
        }
        return 0u;
    });
    for (int i = 0; i < 100; ++i) {
        ping.set();
        ASSERT_EQ(waitForObjects({&pong}, false, kTicksPerSecond), 0);
    }
    EXPECT_EQ(waitForObjects({thread.get()}, false, kForever), 0);
    EXPECT_EQ(thread->exitCode(), 0u);
    EXPECT_EQ(Clock::now(), t0);
}

TEST_F(WaitTest, EachTimedWaitEndsAtItsOwnDeadlineWhileOthersWaitLonger) {
    // The worker waits without time-out for an event that the main thread sets after its own
    // 100 ms wait; a later scheduled event must not drag the clock past that deadline.
    Event go(EventReset::Manual, false), never(EventReset::Manual, false);
    const Ticks t0 = Clock::now();
    Clock::schedule(t0 + 500 * kTicksPerMillisecond, [] {});
    auto thread = ThreadObject::start([&] { return waitForObjects({&go}, false, kForever) == 0 ? 0u : 1u; });
    EXPECT_EQ(waitForObjects({&never}, false, 100 * kTicksPerMillisecond), kWaitTimedOut);
    EXPECT_EQ(Clock::now(), t0 + 100 * kTicksPerMillisecond);
    go.set();
    EXPECT_EQ(waitForObjects({thread.get()}, false, kForever), 0);
    EXPECT_EQ(thread->exitCode(), 0u);
    EXPECT_EQ(Clock::now(), t0 + 100 * kTicksPerMillisecond);
}

TEST_F(WaitTest, WaitThatCanNeverEndStopsTheProcessWithAMessage) {
    // The dying process runs this test alone: forked from a whole run, it could inherit the
    // dispatcher's lock held by a thread an earlier test left running, and wait on it for ever.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Event never(EventReset::Manual, false);
            waitForObjects({&never}, false, kForever);
        },
        "can never be satisfied");
}

TEST_F(WaitTest, IdleHookKeepsAWaitGoing) {
    Event e(EventReset::Manual, false);
    int calls = 0;
    Dispatcher::setIdleHook([&] {
        if (++calls == 3) e.set();
        return true;
    });
    EXPECT_EQ(waitForObjects({&e}, false, kForever), 0);
    EXPECT_EQ(calls, 3);
    Dispatcher::setIdleHook(nullptr);
}

TEST_F(WaitTest, WaitNestedInAScheduledEventRunsOnWhenTheOuterWaitIsSatisfied) {
    // A passive-level event that itself waits: the outer wait's condition turns true meanwhile,
    // but the outer wait sits below on the same thread, so the inner one keeps the clock going.
    Event outer(EventReset::Manual, false), inner(EventReset::Manual, false);
    const Ticks t0 = Clock::now();
    Clock::schedule(t0 + 10, [&] {
        outer.set();
        EXPECT_EQ(waitForObjects({&inner}, false, kTicksPerSecond), 0);
    });
    Clock::schedule(t0 + 50, [&] { inner.set(); });
    EXPECT_EQ(waitForObjects({&outer}, false, kTicksPerSecond), 0);
    EXPECT_EQ(Clock::now(), t0 + 50);
}

TEST_F(WaitTest, WaitNestedInAnEventThatAdvanceRunsMovesTheClockOn) {
    Event e(EventReset::Manual, false);
    const Ticks t0 = Clock::now();
    bool waited = false;
    Clock::schedule(t0, [&] { waited = waitForObjects({&e}, false, kTicksPerSecond) == 0; });
    Clock::schedule(t0 + 30, [&] { e.set(); });
    Clock::advance(0);
    EXPECT_TRUE(waited);
    EXPECT_EQ(Clock::now(), t0 + 30);
}
