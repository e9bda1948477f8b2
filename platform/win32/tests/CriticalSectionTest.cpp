#include <windows.h>

#include "../../core/tests/SteppedClock.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {
struct Shared {
    CRITICAL_SECTION cs;
    std::atomic<bool> entered{false};
};

DWORD WINAPI enterAndLeave(LPVOID param) {
    auto* shared = static_cast<Shared*>(param);
    EnterCriticalSection(&shared->cs);
    shared->entered = true;
    LeaveCriticalSection(&shared->cs);
    return 0;
}

DWORD WINAPI tryEnter(LPVOID param) {
    return TryEnterCriticalSection(&static_cast<Shared*>(param)->cs);
}
}  // namespace

class CriticalSectionTest : public SteppedClockTest {};

TEST_F(CriticalSectionTest, IsReentrantForItsOwnerAndExcludesOthers) {
    Shared shared;
    InitializeCriticalSection(&shared.cs);
    EnterCriticalSection(&shared.cs);
    EnterCriticalSection(&shared.cs);

    HANDLE tryer = CreateThread(nullptr, 0, tryEnter, &shared, 0, nullptr);
    WaitForSingleObject(tryer, INFINITE);
    DWORD tried = 1;
    GetExitCodeThread(tryer, &tried);
    EXPECT_EQ(tried, DWORD(FALSE));

    HANDLE other = CreateThread(nullptr, 0, enterAndLeave, &shared, 0, nullptr);
    EXPECT_EQ(WaitForSingleObject(other, 100), DWORD(WAIT_TIMEOUT));
    LeaveCriticalSection(&shared.cs);
    EXPECT_EQ(WaitForSingleObject(other, 100), DWORD(WAIT_TIMEOUT));  // still held once
    EXPECT_FALSE(shared.entered);
    LeaveCriticalSection(&shared.cs);
    EXPECT_EQ(WaitForSingleObject(other, INFINITE), DWORD(WAIT_OBJECT_0));
    EXPECT_TRUE(shared.entered);

    CloseHandle(tryer);
    CloseHandle(other);
    DeleteCriticalSection(&shared.cs);
}

TEST(CriticalSectionRealTimeTest, ManyThreadsCountUnderTheLock) {
    struct Counter {
        CRITICAL_SECTION cs;
        long value = 0;
    } counter;
    InitializeCriticalSection(&counter.cs);
    auto body = [](LPVOID param) -> DWORD {
        auto* c = static_cast<Counter*>(param);
        for (int i = 0; i < 10000; ++i) {
            EnterCriticalSection(&c->cs);
            ++c->value;
            LeaveCriticalSection(&c->cs);
        }
        return 0;
    };
    HANDLE threads[4];
    for (HANDLE& t : threads) t = CreateThread(nullptr, 0, body, &counter, 0, nullptr);
    EXPECT_EQ(WaitForMultipleObjects(4, threads, TRUE, INFINITE), DWORD(WAIT_OBJECT_0));
    EXPECT_EQ(counter.value, 40000);
    for (HANDLE t : threads) CloseHandle(t);
    DeleteCriticalSection(&counter.cs);
}
