#include <windows.h>

#include "platform/testing.h"

#include <gtest/gtest.h>

#include <thread>

namespace {
DWORD WINAPI returnParam(LPVOID param) { return static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(param)); }

DWORD WINAPI duplicateOwnHandle(LPVOID param) {
    HANDLE self = nullptr;
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    *static_cast<HANDLE*>(param) = self;
    return 0;
}
}  // namespace

TEST(ThreadsTest, ThreadHandleSignalsWithTheExitCode) {
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, returnParam, reinterpret_cast<LPVOID>(42), 0, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, GetCurrentThreadId());
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), DWORD(WAIT_OBJECT_0));
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_TRUE(CloseHandle(thread));
}

TEST(ThreadsTest, AThreadsOwnDuplicatedHandleIsItsThreadObject) {
    HANDLE self = nullptr;
    HANDLE thread = CreateThread(nullptr, 0, duplicateOwnHandle, &self, 0, nullptr);
    WaitForSingleObject(thread, INFINITE);
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(WaitForSingleObject(self, 0), DWORD(WAIT_OBJECT_0));  // the same, finished thread
    CloseHandle(self);
    CloseHandle(thread);
}

TEST(ThreadsTest, ThreadIdsAreStableNonZeroAndDistinct) {
    const DWORD mine = GetCurrentThreadId();
    EXPECT_NE(mine, 0u);
    EXPECT_EQ(GetCurrentThreadId(), mine);
    DWORD other = 0;
    std::thread([&] { other = GetCurrentThreadId(); }).join();
    EXPECT_NE(other, 0u);
    EXPECT_NE(other, mine);
}

TEST(ThreadsTest, PrioritiesAreKeptPerThread) {
    HANDLE self = nullptr;
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    EXPECT_EQ(GetThreadPriority(self), THREAD_PRIORITY_NORMAL);
    for (int priority : {THREAD_PRIORITY_HIGHEST, THREAD_PRIORITY_LOWEST, THREAD_PRIORITY_TIME_CRITICAL,
                         THREAD_PRIORITY_IDLE, THREAD_PRIORITY_BELOW_NORMAL, THREAD_PRIORITY_NORMAL}) {
        EXPECT_TRUE(SetThreadPriority(self, priority));
        EXPECT_EQ(GetThreadPriority(GetCurrentThread()), priority);
    }
    EXPECT_FALSE(SetThreadPriority(self, 7));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(GetThreadPriority((HANDLE)0x4), THREAD_PRIORITY_ERROR_RETURN);
    CloseHandle(self);
}

TEST(TlsTest, IndexZeroIsNeverHandedOutAndFailureCanBeForced) {
    const DWORD first = TlsAlloc();
    const DWORD second = TlsAlloc();
    EXPECT_NE(first, 0u);
    EXPECT_NE(first, TLS_OUT_OF_INDEXES);
    EXPECT_NE(second, first);
    EXPECT_TRUE(TlsFree(first));
    EXPECT_FALSE(TlsFree(first));
    EXPECT_FALSE(TlsFree(0));
    platform::testing::setTlsAllocFails(true);
    EXPECT_EQ(TlsAlloc(), TLS_OUT_OF_INDEXES);
    platform::testing::setTlsAllocFails(false);
    EXPECT_TRUE(TlsFree(second));
}

TEST(ExitProcessTest, EndsTheProcessWithItsCode) {
    EXPECT_EXIT(ExitProcess(3), ::testing::ExitedWithCode(3), "");
}

TEST(ExitProcessTest, HookSeesTheCodeAndMayUnwind) {
    struct Exited {
        UINT code;
    };
    platform::testing::setExitProcessHook([](UINT code) { throw Exited{code}; });
    try {
        ExitProcess(1);
    } catch (const Exited& e) {
        EXPECT_EQ(e.code, 1u);
    }
    platform::testing::setExitProcessHook(nullptr);
}
