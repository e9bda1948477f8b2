#include <windows.h>

#include <gtest/gtest.h>

TEST(HandlesTest, CloseHandleClosesEveryKernelObjectOnce) {
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE semaphore = CreateSemaphoreW(nullptr, 0, 1, nullptr);
    HANDLE thread = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &thread, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    for (HANDLE h : {event, semaphore, thread}) {
        ASSERT_NE(h, nullptr);
        EXPECT_TRUE(CloseHandle(h));
        SetLastError(0);
        EXPECT_FALSE(CloseHandle(h));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    }
}

TEST(HandlesTest, PseudoHandlesAreFixedAndNeedNoClosing) {
    EXPECT_EQ(GetCurrentProcess(), (HANDLE)(LONG_PTR)-1);
    EXPECT_EQ(GetCurrentThread(), (HANDLE)(LONG_PTR)-2);
    EXPECT_TRUE(CloseHandle(GetCurrentThread()));
    EXPECT_NE(GetCurrentProcessId(), 0u);
}

TEST(HandlesTest, DuplicateReachesTheSameObject) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE copy = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(), &copy, 0, FALSE,
                                DUPLICATE_SAME_ACCESS | DUPLICATE_CLOSE_SOURCE));
    EXPECT_FALSE(CloseHandle(event));  // closed by DUPLICATE_CLOSE_SOURCE
    EXPECT_TRUE(SetEvent(copy));
    EXPECT_EQ(WaitForSingleObject(copy, 0), DWORD(WAIT_OBJECT_0));
    EXPECT_TRUE(CloseHandle(copy));

    HANDLE none = nullptr;
    EXPECT_FALSE(DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(), &none, 0, FALSE, 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}
