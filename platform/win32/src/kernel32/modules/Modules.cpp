// GetModuleHandleW, GetProcAddress and GetModuleFileNameW.
#include "kernel32/modules/Modules.h"

#include "kernel32/files/FileSystem.h"
#include "platform/Text.h"
#include "platform/testing/files.h"

#include <atomic>
#include <cstring>

#include <unistd.h>

namespace {

std::atomic<bool> errorModeExported{true};

// Pseudo handles: fixed addresses no allocation uses, as image bases are.
HMODULE const program = reinterpret_cast<HMODULE>(0x140000000ull);
HMODULE const kernel32 = reinterpret_cast<HMODULE>(0x7FF810000000ull);

std::string programPath() {
    char buffer[4096];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

namespace platform::win32 {
HMODULE programModule() { return program; }
HMODULE kernel32Module() { return kernel32; }
bool isProgramModule(HMODULE module) { return !module || module == program; }
}  // namespace platform::win32

namespace platform::testing {
void setThreadErrorModeExported(bool exported) { errorModeExported = exported; }
}  // namespace platform::testing

HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName) {
    if (!lpModuleName) return program;
    std::u16string name = platform::upperCased(lpModuleName);
    if (name == u"KERNEL32.DLL" || name == u"KERNEL32") return kernel32;
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
    if (hModule == kernel32 && lpProcName && reinterpret_cast<std::uintptr_t>(lpProcName) > 0xFFFF &&
        std::strcmp(lpProcName, "SetThreadErrorMode") == 0 && errorModeExported)
        return reinterpret_cast<FARPROC>(&SetThreadErrorMode);
    SetLastError(hModule == kernel32 || platform::win32::isProgramModule(hModule) ? ERROR_PROC_NOT_FOUND
                                                                                  : ERROR_MOD_NOT_FOUND);
    return nullptr;
}

DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
    if (!platform::win32::isProgramModule(hModule)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    std::u16string path = platform::win32::fs::toWindowsPath(programPath());
    if (!lpFilename || nSize == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (path.size() >= nSize) {  // cut and terminated, as the system does
        std::copy(path.begin(), path.begin() + (nSize - 1), lpFilename);
        lpFilename[nSize - 1] = u'\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return nSize;
    }
    std::copy(path.begin(), path.end(), lpFilename);
    lpFilename[path.size()] = u'\0';
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(path.size());
}
