// The process and thread error modes: kept and answered, nothing else (no box is ever shown).
#include <windows.h>

#include <atomic>

namespace {
std::atomic<UINT> processMode{0};
thread_local DWORD threadMode = 0;
}  // namespace

UINT WINAPI SetErrorMode(UINT uMode) { return processMode.exchange(uMode); }

UINT WINAPI GetErrorMode() { return processMode; }

BOOL WINAPI SetThreadErrorMode(DWORD dwNewMode, LPDWORD lpOldMode) {
    if (lpOldMode) *lpOldMode = threadMode;
    threadMode = dwNewMode;
    return TRUE;
}

DWORD WINAPI GetThreadErrorMode() { return threadMode; }
