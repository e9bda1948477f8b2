#include <mmsystem.h>
#include <windows.h>

#include "../../core/tests/SteppedClock.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

class TimeTest : public SteppedClockTest {};

TEST_F(TimeTest, EveryReadingFollowsTheOneClock) {
    LARGE_INTEGER frequency, before, after;
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    EXPECT_EQ(frequency.QuadPart, 10'000'000);
    QueryPerformanceCounter(&before);
    const DWORD tick = GetTickCount();
    const DWORD mm = timeGetTime();
    const ULONGLONG tick64 = GetTickCount64();
    platform::Clock::advance(1234 * platform::kTicksPerMillisecond + 5);
    QueryPerformanceCounter(&after);
    EXPECT_EQ(after.QuadPart - before.QuadPart, 1234 * 10'000 + 5);
    EXPECT_EQ(GetTickCount() - tick, 1234u);
    EXPECT_EQ(timeGetTime() - mm, 1234u);
    EXPECT_EQ(GetTickCount64() - tick64, 1234u);
}
