#include "kernel32/Handles.h"

#include "platform/testing/process.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unistd.h>

using namespace platform::win32;

namespace {
std::mutex hookMutex;
std::function<void(UINT)>& exitHook() {
    static std::function<void(UINT)> hook;
    return hook;
}
}  // namespace

void platform::testing::setExitProcessHook(std::function<void(UINT)> hook) {
    std::lock_guard<std::mutex> g(hookMutex);
    exitHook() = std::move(hook);
}

HANDLE WINAPI GetCurrentProcess() { return kCurrentProcess; }

DWORD WINAPI GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

void WINAPI ExitProcess(UINT uExitCode) {
    std::function<void(UINT)> hook;
    {
        std::lock_guard<std::mutex> g(hookMutex);
        hook = exitHook();
    }
    if (hook) hook(uExitCode);
    // The process ends here without running the program's static destructors, as on Windows.
    std::fflush(nullptr);
    std::_Exit(static_cast<int>(uExitCode));
}
