#include "QV/GP/ScopedErrorMode.h"

#include <windows.h>

namespace QV::GP {

namespace {

using SetThreadErrorModeFunction = BOOL(WINAPI*)(DWORD, LPDWORD);

// Looked up once per process: older systems have only the process-wide SetErrorMode.
SetThreadErrorModeFunction setThreadErrorMode() {
    static const SetThreadErrorModeFunction function = [] {
        HMODULE kernel32 = GetModuleHandleW(u"kernel32.dll");
        return kernel32 ? reinterpret_cast<SetThreadErrorModeFunction>(GetProcAddress(kernel32, "SetThreadErrorMode"))
                        : nullptr;
    }();
    return function;
}

}  // namespace

ScopedErrorMode::ScopedErrorMode(std::uint32_t mode) {
    if (auto function = setThreadErrorMode()) {
        DWORD old = 0;
        set_ = function(mode, &old) != FALSE;
        previous_ = old;
    } else {
        previous_ = SetErrorMode(mode);
        set_ = true;
    }
}

ScopedErrorMode::~ScopedErrorMode() {
    if (!set_) return;
    if (auto function = setThreadErrorMode())
        function(previous_, nullptr);
    else
        SetErrorMode(previous_);
}

}  // namespace QV::GP
