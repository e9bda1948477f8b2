// An event that another process sets through a signal word in a shared memory file (a driver in
// zt-kernel holding a client's event). The test maps the file and sets the word itself, as that
// process would.
#include "SteppedClock.h"

#include "platform/RemoteSignal.h"
#include "platform/SignalWord.h"
#include "platform/ThreadObject.h"
#include "platform/Waitable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <sys/mman.h>
#include <thread>

using namespace platform;

namespace {

// A bound on a hang only: every wait here ends as soon as it is signalled.
constexpr Ticks kHangBound = 10 * kTicksPerSecond;

// A mapping of its own: the other process's address of the word is not this one's.
void writeFrom(const RemoteSignal& signal) {
    void* other = ::mmap(nullptr, SignalWord::kBytes, PROT_READ | PROT_WRITE, MAP_SHARED, signal.fd(), 0);
    ASSERT_NE(other, MAP_FAILED);
    SignalWord::set(static_cast<std::uint32_t*>(other));
    ::munmap(other, SignalWord::kBytes);
}

void awaitBlockedWaits(const Waitable& object, int count) {
    for (int i = 0; i < 10000 && object.blockedWaits() != count; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(object.blockedWaits(), count);
}

struct tRemoteEvent {
    std::shared_ptr<Event> event;
    std::shared_ptr<RemoteSignal> signal = RemoteSignal::make();
    explicit tRemoteEvent(EventReset reset = EventReset::Auto) : event(std::make_shared<Event>(reset, false)) {
        event->attachRemote(signal);
    }
};

}  // namespace

// A set from the other process is one set, as a local one is: a set or a reset here after it
// overrides it, a wait takes it once, and the signal's end keeps what came before it.
TEST(RemoteSignalTest, ASetFromAnotherProcessCountsOnceWhateverLooksAtTheEventFirst) {
    enum class eStep { Remote, Set, Reset, Detach, Poll, Block };
    struct tStep {
        eStep step;
        int result = 0;  // of a wait (Poll waits 0 ms, Block may block); of a set or reset, the state before
    };
    struct tCase {
        const char* name;
        std::vector<tStep> steps;
    };
    const int none = kWaitTimedOut;
    const tCase cases[] = {
        {"a wait takes it once", {{eStep::Remote}, {eStep::Poll, 0}, {eStep::Poll, none}}},
        {"a wait that may block takes it once", {{eStep::Remote}, {eStep::Block, 0}, {eStep::Poll, none}}},
        {"a set here after it is the same set", {{eStep::Remote}, {eStep::Set, 1}, {eStep::Poll, 0}, {eStep::Poll, none}}},
        {"a set there after a set here is the same set",
         {{eStep::Set}, {eStep::Remote}, {eStep::Block, 0}, {eStep::Poll, none}}},
        {"a reset here after it clears it", {{eStep::Remote}, {eStep::Reset, 1}, {eStep::Poll, none}}},
        {"its end keeps what came before", {{eStep::Remote}, {eStep::Detach}, {eStep::Poll, 0}, {eStep::Poll, none}}},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        tRemoteEvent e;
        for (const tStep& s : c.steps) {
            switch (s.step) {
            case eStep::Remote: writeFrom(*e.signal); break;
            case eStep::Set: EXPECT_EQ(e.event->set(), s.result != 0); break;
            case eStep::Reset: EXPECT_EQ(e.event->reset(), s.result != 0); break;
            case eStep::Detach: e.event->detachRemote(e.signal.get()); break;
            case eStep::Poll: EXPECT_EQ(waitForObjects({e.event.get()}, false, 0), s.result); break;
            case eStep::Block: EXPECT_EQ(waitForObjects({e.event.get()}, false, kHangBound), s.result); break;
            }
        }
    }
}

// A thread blocked on the event sleeps on its word: the other process's set wakes it, and so do
// a set here and, in a wait on any, another object's signal, local or from the other process.
TEST(RemoteSignalTest, AWaitBlockedOnTheEventWakesForTheOtherProcessAndForThisOne) {
    enum class eOther { None, Local, Remote };
    enum class eSignal { RemoteEvent, LocalEvent, OtherObject };
    struct tCase {
        const char* name;
        eOther other;
        eSignal signal;
        int result;
    };
    const tCase cases[] = {
        {"alone, set there", eOther::None, eSignal::RemoteEvent, 0},
        {"alone, set here", eOther::None, eSignal::LocalEvent, 0},
        {"beside a local event, set there", eOther::Local, eSignal::RemoteEvent, 0},
        {"beside a local event, which is set", eOther::Local, eSignal::OtherObject, 1},
        {"beside another such event, set there", eOther::Remote, eSignal::RemoteEvent, 0},
        {"beside another such event, which is set there", eOther::Remote, eSignal::OtherObject, 1},
        {"beside another such event, set here", eOther::Remote, eSignal::LocalEvent, 0},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        tRemoteEvent e, other;
        std::vector<Waitable*> objects{e.event.get()};
        if (c.other == eOther::Local) other.event->detachRemote(other.signal.get());
        if (c.other != eOther::None) objects.push_back(other.event.get());
        std::atomic<int> result{-100};
        std::thread waiter([&] { result = waitForObjects(objects, false, kHangBound); });
        awaitBlockedWaits(*e.event, 1);
        if (c.signal == eSignal::RemoteEvent) writeFrom(*e.signal);
        if (c.signal == eSignal::LocalEvent) e.event->set();
        if (c.signal == eSignal::OtherObject && c.other == eOther::Local) other.event->set();
        if (c.signal == eSignal::OtherObject && c.other == eOther::Remote) writeFrom(*other.signal);
        waiter.join();
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(waitForObjects(objects, false, 0), kWaitTimedOut) << "the set was taken once";
    }
}

// Two threads blocked on the event both wake for the write; the first in line takes it and the
// other waits on for the next.
TEST(RemoteSignalTest, EachSetFromAnotherProcessGoesToOneWaitInTheOrderTheyBegan) {
    tRemoteEvent e;
    std::atomic<int> order{0}, first{0}, second{0};
    std::thread a([&] {
        EXPECT_EQ(waitForObjects({e.event.get()}, false, kHangBound), 0);
        first = ++order;
    });
    awaitBlockedWaits(*e.event, 1);
    std::thread b([&] {
        EXPECT_EQ(waitForObjects({e.event.get()}, false, kHangBound), 0);
        second = ++order;
    });
    awaitBlockedWaits(*e.event, 2);
    writeFrom(*e.signal);
    a.join();
    EXPECT_EQ(first, 1) << "the wait that began first";
    EXPECT_EQ(waitForObjects({e.event.get()}, false, 0), kWaitTimedOut) << "the set was taken once";
    writeFrom(*e.signal);
    b.join();
    EXPECT_EQ(second, 2);
    EXPECT_EQ(waitForObjects({e.event.get()}, false, 0), kWaitTimedOut) << "one set each";
}

// Two sets while one wait is blocked, whether it runs between them or only after both: the wait
// ends for the first and the second is there, once, for the next wait. A client that runs late
// for a period finds the next period's set waiting for it.
TEST(RemoteSignalTest, TwoSetsForOneBlockedWaitLeaveTheSecondForTheNextWait) {
    tRemoteEvent e;
    std::atomic<int> result{-100};
    std::thread waiter([&] { result = waitForObjects({e.event.get()}, false, kHangBound); });
    awaitBlockedWaits(*e.event, 1);
    writeFrom(*e.signal);
    writeFrom(*e.signal);
    waiter.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(waitForObjects({e.event.get()}, false, 0), 0) << "the second set";
    EXPECT_EQ(waitForObjects({e.event.get()}, false, 0), kWaitTimedOut) << "and no more";
}

// A client may wait on its event before the driver references it: the wait learns of the signal
// given under it.
TEST(RemoteSignalTest, AWaitThatBeganBeforeTheSignalWasGivenWakesForIt) {
    auto event = std::make_shared<Event>(EventReset::Auto, false);
    auto signal = RemoteSignal::make();
    std::atomic<int> result{-100};
    std::thread waiter([&] { result = waitForObjects({event.get()}, false, kHangBound); });
    awaitBlockedWaits(*event, 1);
    event->attachRemote(signal);
    writeFrom(*signal);
    waiter.join();
    EXPECT_EQ(result, 0);
}

// The signal ends while a thread waits on the event (the host went): the wait goes on, and a set
// here ends it.
TEST(RemoteSignalTest, AWaitOutlivesTheEndOfTheSignalAndASetHereEndsIt) {
    tRemoteEvent e;
    std::atomic<int> result{-100};
    std::thread waiter([&] { result = waitForObjects({e.event.get()}, false, kHangBound); });
    awaitBlockedWaits(*e.event, 1);
    e.event->detachRemote(e.signal.get());
    e.signal.reset();  // the word is unmapped here
    e.event->set();
    waiter.join();
    EXPECT_EQ(result, 0);
}

// However many hold the event for other processes, it has one signal: a wait sleeps on one word
// for it. The word stays while any holder does, and goes with the last.
TEST(RemoteSignalTest, HoldersOfTheEventShareOneSignalUntilTheLastLetsGo) {
    auto event = std::make_shared<Event>(EventReset::Auto, false);
    const auto words = [&] {
        std::vector<std::shared_ptr<RemoteSignal>> signals;
        auto lock = Dispatcher::lock();
        event->remoteSignals(signals);
        return signals.size();
    };
    auto first = event->shareRemote();
    ASSERT_TRUE(first);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(event->shareRemote(), first);
    EXPECT_EQ(words(), 1u);
    for (int i = 0; i < 200; ++i) event->endRemoteShare();
    writeFrom(*first);
    EXPECT_EQ(waitForObjects({event.get()}, false, 0), 0) << "a set through it while one holder is left";
    event->endRemoteShare();
    EXPECT_EQ(words(), 0u);
    writeFrom(*first);
    EXPECT_EQ(waitForObjects({event.get()}, false, 0), kWaitTimedOut) << "no set comes through it after the last";
    auto again = event->shareRemote();
    ASSERT_TRUE(again);
    EXPECT_NE(again, first) << "a new one";
    event->endRemoteShare();
}

using RemoteSignalSteppedTest = SteppedClockTest;

// The stepped clock cannot wait on another process: a set that came before the wait is taken at
// once, without moving the clock.
TEST_F(RemoteSignalSteppedTest, ASetFromAnotherProcessBeforeTheWaitIsTakenWithoutMovingTheClock) {
    tRemoteEvent e;
    writeFrom(*e.signal);
    const Ticks t0 = Clock::now();
    EXPECT_EQ(waitForObjects({e.event.get()}, false, kTicksPerSecond), 0);
    EXPECT_EQ(Clock::now(), t0);
    EXPECT_EQ(waitForObjects({e.event.get()}, false, 0), kWaitTimedOut);
}

// Threads blocked on the event when the other process sets it are woken as by a set here: an
// auto-reset event's set goes to the first of them and a manual-reset event's to all of them,
// and what this process does next (a reset, a set of its own, a look that does not wait) cannot
// take it back from them or make one set serve two of them.
TEST_F(RemoteSignalSteppedTest, WaitsBlockedWhenAnotherProcessSetsTheEventKeepWhatItGaveThem) {
    enum class eStep { Remote, Set, Reset, Poll };
    struct tCase {
        const char* name;
        EventReset reset;
        int blocked;  // waits blocked on the event before the steps
        std::vector<eStep> steps;
        std::vector<int> woken;  // each blocked wait's answer, in the order they began
        int poll;                // a look without waiting after the steps and the waits' ends
    };
    const int none = kWaitTimedOut;
    const tCase cases[] = {
        {"auto, set there, reset here", EventReset::Auto, 1, {eStep::Remote, eStep::Reset}, {0}, none},
        {"auto, set there, then here", EventReset::Auto, 2, {eStep::Remote, eStep::Set}, {0, 0}, none},
        {"auto, set there, a look here", EventReset::Auto, 1, {eStep::Remote, eStep::Poll}, {0}, none},
        {"auto, set there, two waits", EventReset::Auto, 2, {eStep::Remote}, {0, none}, none},
        {"auto, set there twice, two waits", EventReset::Auto, 2, {eStep::Remote, eStep::Remote}, {0, 0}, none},
        {"auto, set there three times, two waits", EventReset::Auto, 2, {eStep::Remote, eStep::Remote, eStep::Remote},
         {0, 0}, 0},
        {"manual, set there twice", EventReset::Manual, 2, {eStep::Remote, eStep::Remote}, {0, 0}, 0},
        {"manual, set there", EventReset::Manual, 2, {eStep::Remote}, {0, 0}, 0},
        {"manual, set there, reset here", EventReset::Manual, 2, {eStep::Remote, eStep::Reset}, {0, 0}, none},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        tRemoteEvent e(c.reset);
        std::vector<std::shared_ptr<ThreadObject>> waits;
        std::vector<std::atomic<int>> answers(c.woken.size());
        for (int i = 0; i < c.blocked; ++i) {
            waits.push_back(ThreadObject::start([&, i] {
                answers[i] = waitForObjects({e.event.get()}, false, kTicksPerSecond);
                return 0u;
            }));
            awaitBlockedWaits(*e.event, i + 1);
        }
        for (eStep step : c.steps) {
            switch (step) {
            case eStep::Remote: writeFrom(*e.signal); break;
            case eStep::Set: e.event->set(); break;
            case eStep::Reset: e.event->reset(); break;
            case eStep::Poll: EXPECT_EQ(waitForObjects({e.event.get()}, false, 0), none) << "taken from a blocked wait"; break;
            }
        }
        for (const auto& w : waits) EXPECT_EQ(waitForObjects({w.get()}, false, kHangBound), 0);
        for (std::size_t i = 0; i < answers.size(); ++i) EXPECT_EQ(answers[i], c.woken[i]) << "wait " << i;
        EXPECT_EQ(waitForObjects({e.event.get()}, false, 0), c.poll);
    }
}
