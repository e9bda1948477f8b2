// Every time reading comes from the one clock of the process (100 ns units).
#include <mmsystem.h>
#include <winbase.h>

#include "platform/Clock.h"

ULONGLONG WINAPI GetTickCount64() {
    return static_cast<ULONGLONG>(platform::Clock::now() / platform::kTicksPerMillisecond);
}

DWORD WINAPI GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

DWORD WINAPI timeGetTime() { return GetTickCount(); }

BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount) {
    lpPerformanceCount->QuadPart = platform::Clock::now();
    return TRUE;
}

BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency) {
    lpFrequency->QuadPart = platform::kTicksPerSecond;
    return TRUE;
}
