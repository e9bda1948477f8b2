#pragma once
// Test controls of the process calls: the ExitProcess hook, the TlsAlloc failure switch and the
// capture of the debugger output.
#include <windef.h>

#include <functional>
#include <string>

namespace platform::testing {

// Called by ExitProcess with its exit code before the process ends; it may throw to unwind
// the test instead. An empty function removes the hook.
void setExitProcessHook(std::function<void(UINT exitCode)> hook);

// TlsAlloc answers TLS_OUT_OF_INDEXES while set.
void setTlsAllocFails(bool fails);

// Everything OutputDebugStringW received since the last clear (it also goes to standard error).
std::u16string debugOutput();
void clearDebugOutput();

}  // namespace platform::testing
