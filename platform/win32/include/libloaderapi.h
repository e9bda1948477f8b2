#pragma once
// kernel32: modules, their resources, and the error mode.
#include "windef.h"
#include "winerror.h"

// The system declares it as returning INT_PTR; void here lets callers cast it to the function's
// real type without a cast-function-type warning. Nothing calls a FARPROC as it is.
typedef void(WINAPI* FARPROC)();

HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName);
FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);

#define SEM_FAILCRITICALERRORS 0x0001
#define SEM_NOGPFAULTERRORBOX 0x0002
#define SEM_NOALIGNMENTFAULTEXCEPT 0x0004
#define SEM_NOOPENFILEERRORBOX 0x8000

UINT WINAPI SetErrorMode(UINT uMode);
UINT WINAPI GetErrorMode();
BOOL WINAPI SetThreadErrorMode(DWORD dwNewMode, LPDWORD lpOldMode);
DWORD WINAPI GetThreadErrorMode();
