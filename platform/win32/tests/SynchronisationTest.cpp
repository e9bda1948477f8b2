#include <windows.h>

#include "../../core/tests/SteppedClock.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <atomic>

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
