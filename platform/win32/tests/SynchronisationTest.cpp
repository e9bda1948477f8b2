#include <windows.h>

#include "../../core/tests/SteppedClock.h"
#include "platform/Clock.h"
#include "platform/testing/waits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include <sys/resource.h>

using platform::Clock;
using platform::kTicksPerMillisecond;

class SynchronisationTest : public SteppedClockTest {};

namespace {
DWORD WINAPI waitThenCount(LPVOID param) {
    auto* args = static_cast<std::pair<HANDLE, std::atomic<int>*>*>(param);
    WaitForSingleObject(args->first, INFINITE);
    ++*args->second;
    return 0;
}
}  // namespace

TEST_F(SynchronisationTest, AutoResetEventReleasesOneWaiterPerSet) {
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    std::atomic<int> woken{0};
    std::pair<HANDLE, std::atomic<int>*> args{event, &woken};
    HANDLE threads[2] = {CreateThread(nullptr, 0, waitThenCount, &args, 0, nullptr),
                         CreateThread(nullptr, 0, waitThenCount, &args, 0, nullptr)};
    EXPECT_EQ(WaitForMultipleObjects(2, threads, FALSE, 10), DWORD(WAIT_TIMEOUT));
    SetEvent(event);
    EXPECT_LT(WaitForMultipleObjects(2, threads, FALSE, INFINITE), DWORD(2));
    EXPECT_EQ(woken.load(), 1);
    SetEvent(event);
    EXPECT_EQ(WaitForMultipleObjects(2, threads, TRUE, INFINITE), DWORD(WAIT_OBJECT_0));
    EXPECT_EQ(woken.load(), 2);
    for (HANDLE h : {threads[0], threads[1], event}) CloseHandle(h);
}

TEST_F(SynchronisationTest, SetBeforeWaitStaysSignalledUntilTaken) {
    HANDLE autoEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE manualEvent = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    SetEvent(autoEvent);
    EXPECT_EQ(WaitForSingleObject(autoEvent, INFINITE), DWORD(WAIT_OBJECT_0));
    EXPECT_EQ(WaitForSingleObject(autoEvent, 0), DWORD(WAIT_TIMEOUT));
    EXPECT_EQ(WaitForSingleObject(manualEvent, 0), DWORD(WAIT_OBJECT_0));
    EXPECT_EQ(WaitForSingleObject(manualEvent, 0), DWORD(WAIT_OBJECT_0));
    ResetEvent(manualEvent);
    EXPECT_EQ(WaitForSingleObject(manualEvent, 0), DWORD(WAIT_TIMEOUT));
    CloseHandle(autoEvent);
    CloseHandle(manualEvent);
}

TEST_F(SynchronisationTest, SemaphoreCountsAndRefusesPostsBeyondItsMaximum) {
    HANDLE semaphore = CreateSemaphoreW(nullptr, 1, 2, nullptr);
    LONG previous = -1;
    EXPECT_TRUE(ReleaseSemaphore(semaphore, 1, &previous));
    EXPECT_EQ(previous, 1);
    EXPECT_FALSE(ReleaseSemaphore(semaphore, 1, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_TOO_MANY_POSTS));
    EXPECT_EQ(WaitForSingleObject(semaphore, INFINITE), DWORD(WAIT_OBJECT_0));
    EXPECT_EQ(WaitForSingleObject(semaphore, INFINITE), DWORD(WAIT_OBJECT_0));
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), DWORD(WAIT_TIMEOUT));
    EXPECT_EQ(CreateSemaphoreW(nullptr, 3, 2, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    CloseHandle(semaphore);
}

TEST_F(SynchronisationTest, TimeOutsAndSleepsMoveTheSteppedClockExactly) {
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    const auto start = Clock::now();
    EXPECT_EQ(WaitForSingleObject(event, 250), DWORD(WAIT_TIMEOUT));
    EXPECT_EQ(Clock::now() - start, 250 * kTicksPerMillisecond);
    Sleep(40);
    EXPECT_EQ(SleepEx(10, FALSE), 0u);
    EXPECT_EQ(Clock::now() - start, 300 * kTicksPerMillisecond);
    Clock::schedule(Clock::now() + 5 * kTicksPerMillisecond, [event] { SetEvent(event); });
    EXPECT_EQ(WaitForSingleObject(event, INFINITE), DWORD(WAIT_OBJECT_0));
    EXPECT_EQ(Clock::now() - start, 305 * kTicksPerMillisecond);
    CloseHandle(event);
}

TEST_F(SynchronisationTest, WaitsFailOnBadHandlesAndArguments) {
    HANDLE event = CreateEventW(nullptr, FALSE, TRUE, nullptr);
    HANDLE handles[2] = {event, (HANDLE)0x4};
    EXPECT_EQ(WaitForSingleObject((HANDLE)0x4, INFINITE), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(WaitForMultipleObjects(0, handles, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    HANDLE twice[2] = {event, event};
    EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(WaitForMultipleObjects(2, twice, FALSE, 0), WAIT_OBJECT_0);  // taken once
    EXPECT_FALSE(SetEvent((HANDLE)0x4));
    EXPECT_EQ(CreateEventW(nullptr, FALSE, FALSE, u"named"), nullptr);
    CloseHandle(event);
}

namespace {

enum class eObject { AutoEvent, ManualEvent, Semaphore, OwnedMutex };

// Waiters that block on an object one after the other, each also on a stop event that ends
// the waits the signal left alone. A waiter keeps what it took until the stop.
class tWaiters {
public:
    tWaiters(HANDLE object, int count) : object_(object), results_(count, WAIT_FAILED) {
        stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        for (int i = 0; i < count; ++i) {
            std::function<void()> body = [this, i] {
                HANDLE both[2] = {object_, stop_};
                results_[i] = WaitForMultipleObjects(2, both, FALSE, INFINITE);
                WaitForSingleObject(stop_, INFINITE);
            };
            bodies_.push_back(std::make_unique<std::function<void()>>(std::move(body)));
            threads_.push_back(CreateThread(nullptr, 0, run, bodies_.back().get(), 0, nullptr));
            // Each wait begins once the one before it has blocked.
            while (platform::testing::blockedWaitsOn(object_) < i + 1) std::this_thread::yield();
        }
    }
    ~tWaiters() {
        for (HANDLE h : threads_) CloseHandle(h);
        CloseHandle(stop_);
    }
    // Ends the waits and answers which waiters the object satisfied.
    std::vector<bool> stop() {
        SetEvent(stop_);
        WaitForMultipleObjects(static_cast<DWORD>(threads_.size()), threads_.data(), TRUE, INFINITE);
        std::vector<bool> took;
        for (DWORD r : results_) took.push_back(r == WAIT_OBJECT_0);
        return took;
    }

private:
    static DWORD WINAPI run(LPVOID body) {
        (*static_cast<std::function<void()>*>(body))();
        return 0;
    }
    HANDLE object_;
    HANDLE stop_;
    std::vector<DWORD> results_;
    std::vector<std::unique_ptr<std::function<void()>>> bodies_;
    std::vector<HANDLE> threads_;
};

HANDLE make(eObject kind) {
    switch (kind) {
    case eObject::AutoEvent: return CreateEventW(nullptr, FALSE, FALSE, nullptr);
    case eObject::ManualEvent: return CreateEventW(nullptr, TRUE, FALSE, nullptr);
    case eObject::Semaphore: return CreateSemaphoreW(nullptr, 0, 10, nullptr);
    case eObject::OwnedMutex: return CreateMutexW(nullptr, TRUE, nullptr);
    }
    return nullptr;
}

constexpr DWORD kNoWait = 0xFFFF;

struct tSignalCase {
    const char* name;
    eObject object;
    int waiters;
    // What the signalling thread does; it answers its own wait on the object, or kNoWait.
    std::function<DWORD(HANDLE)> signal;
    int taken;  // the first waiters that the signal satisfies
    DWORD ownWait;
};

const std::vector<tSignalCase>& signalCases() {
    static const std::vector<tSignalCase> cases = {
        {"auto-reset event, two sets", eObject::AutoEvent, 4,
         [](HANDLE h) { return SetEvent(h) && SetEvent(h) ? kNoWait : WAIT_FAILED; }, 2, kNoWait},
        {"auto-reset event, four sets", eObject::AutoEvent, 4,
         [](HANDLE h) {
             for (int i = 0; i < 4; ++i) SetEvent(h);
             return kNoWait;
         },
         4, kNoWait},
        {"manual-reset event, set and reset", eObject::ManualEvent, 4,
         [](HANDLE h) { return SetEvent(h) && ResetEvent(h) ? kNoWait : WAIT_FAILED; }, 4, kNoWait},
        {"auto-reset event, one waiter, set and reset", eObject::AutoEvent, 1,
         [](HANDLE h) { return SetEvent(h) && ResetEvent(h) ? kNoWait : WAIT_FAILED; }, 1, kNoWait},
        {"auto-reset event, set then the setter's wait", eObject::AutoEvent, 1,
         [](HANDLE h) {
             SetEvent(h);
             return WaitForSingleObject(h, 0);
         },
         1, WAIT_TIMEOUT},
        {"semaphore, release one then the releaser's wait", eObject::Semaphore, 1,
         [](HANDLE h) {
             ReleaseSemaphore(h, 1, nullptr);
             return WaitForSingleObject(h, 0);
         },
         1, WAIT_TIMEOUT},
        {"semaphore, release two of three waiters in turn", eObject::Semaphore, 3,
         [](HANDLE h) { return ReleaseSemaphore(h, 2, nullptr) ? kNoWait : WAIT_FAILED; }, 2, kNoWait},
        {"mutex, release then the releaser's wait", eObject::OwnedMutex, 2,
         [](HANDLE h) {
             ReleaseMutex(h);
             return WaitForSingleObject(h, 0);
         },
         1, WAIT_TIMEOUT},
    };
    return cases;
}

// On either clock: the stepped clock lets every thread run before it moves, the real one does not.
class SignalTest : public ::testing::TestWithParam<platform::ClockMode> {
protected:
    void SetUp() override { Clock::setMode(GetParam()); }
    void TearDown() override { Clock::setMode(platform::ClockMode::Real); }
};

}  // namespace

TEST_P(SignalTest, ASignalSatisfiesTheBlockedWaitsInTheirOrderBeforeItReturns) {
    for (const tSignalCase& c : signalCases()) {
        SCOPED_TRACE(c.name);
        HANDLE object = make(c.object);
        std::vector<bool> took;
        DWORD own;
        {
            tWaiters waiters(object, c.waiters);
            own = c.signal(object);
            took = waiters.stop();
        }
        std::vector<bool> expected(c.waiters, false);
        for (int i = 0; i < c.taken; ++i) expected[i] = true;
        EXPECT_EQ(took, expected);
        EXPECT_EQ(own, c.ownWait);
        CloseHandle(object);
    }
}

INSTANTIATE_TEST_SUITE_P(Clocks, SignalTest,
                         ::testing::Values(platform::ClockMode::Real, platform::ClockMode::Stepped));

TEST_F(SynchronisationTest, AWaitOnAllTakesNothingUntilItCanTakeEverything) {
    HANDLE a = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE b = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE both[2] = {a, b};
    std::atomic<DWORD> result{WAIT_FAILED};
    std::function<void()> body = [&] { result = WaitForMultipleObjects(2, both, TRUE, INFINITE); };
    HANDLE thread = CreateThread(
        nullptr, 0, [](LPVOID f) -> DWORD { return (*static_cast<std::function<void()>*>(f))(), 0; }, &body, 0,
        nullptr);
    while (platform::testing::blockedWaitsOn(a) < 1) std::this_thread::yield();
    SetEvent(a);
    EXPECT_EQ(WaitForSingleObject(a, 0), DWORD(WAIT_OBJECT_0)) << "a wait on all holds nothing back";
    SetEvent(a);
    SetEvent(b);
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), DWORD(WAIT_TIMEOUT)) << "the wait on all took both";
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), DWORD(WAIT_OBJECT_0));
    EXPECT_EQ(result.load(), DWORD(WAIT_OBJECT_0));
    for (HANDLE h : {thread, a, b}) CloseHandle(h);
}

TEST_F(SynchronisationTest, TheRunningProcessAndThreadAreWaitableAndNotSignalled) {
    HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    for (HANDLE self : {GetCurrentProcess(), GetCurrentThread()}) {
        EXPECT_EQ(WaitForSingleObject(self, 0), DWORD(WAIT_TIMEOUT));
        EXPECT_EQ(WaitForSingleObject(self, 10), DWORD(WAIT_TIMEOUT));
        HANDLE both[2] = {self, event};
        EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), DWORD(WAIT_OBJECT_0 + 1));
        EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), DWORD(WAIT_TIMEOUT));
    }
    CloseHandle(event);
}

TEST(InterlockedTest, ReturnValuesFollowWin32) {
    volatile LONG value = 1;
    EXPECT_EQ(InterlockedIncrement(&value), 2);
    EXPECT_EQ(InterlockedDecrement(&value), 1);
    EXPECT_EQ(InterlockedExchangeAdd(&value, 5), 1);
    EXPECT_EQ(InterlockedCompareExchange(&value, 9, 6), 6);
    EXPECT_EQ(value, 9);
    EXPECT_EQ(InterlockedCompareExchange(&value, 1, 6), 9);
    EXPECT_EQ(value, 9);
    EXPECT_EQ(InterlockedExchange(&value, 3), 9);
    EXPECT_EQ(value, 3);
}

// Sleep(0) gives up the rest of the time slice to a thread ready to run, and no more: it never
// waits, so the thread never blocks in it (which a wait with no time left would, once in a while
// or every time).
TEST(SleepTest, SleepZeroYieldsWithoutWaiting) {
    auto voluntarySwitches = [] {
        rusage usage{};
        ::getrusage(RUSAGE_THREAD, &usage);
        return usage.ru_nvcsw;
    };
    const long before = voluntarySwitches();
    for (int i = 0; i < 1000; ++i) Sleep(0);
    EXPECT_LT(voluntarySwitches() - before, 50);
}
