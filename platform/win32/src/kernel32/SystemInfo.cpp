// OS version, WOW64, processor count, computer name and user locale, with test-settable answers.
#include "kernel32/Handles.h"

#include <winnls.h>

#include "platform/testing/system.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unistd.h>

using namespace platform::win32;

namespace {

struct Answers {
    platform::testing::OsVersion version;
    bool versionFails = false;
    bool wow64 = false;
    DWORD processorCount = 0;
    std::u16string computerName;
    LCID lcid = 0x0409;
};

std::mutex answersMutex;
Answers& answers() {
    static Answers a;
    return a;
}

Answers current() {
    std::lock_guard<std::mutex> g(answersMutex);
    return answers();
}

template <class F>
void change(F f) {
    std::lock_guard<std::mutex> g(answersMutex);
    f(answers());
}

// The NetBIOS form of the host name: up to the first dot, upper case, at most 15 characters.
std::u16string hostComputerName() {
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0 || host[0] == 0) return u"LOCALHOST";
    std::u16string name;
    for (const char* p = host; *p && *p != '.' && name.size() < MAX_COMPUTERNAME_LENGTH; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        name.push_back(static_cast<char16_t>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c));
    }
    return name;
}

}  // namespace

void platform::testing::setOsVersion(const OsVersion& version) {
    change([&](Answers& a) { a.version = version; });
}
void platform::testing::setGetVersionFails(bool fails) {
    change([&](Answers& a) { a.versionFails = fails; });
}
void platform::testing::setWow64(bool wow64) {
    change([&](Answers& a) { a.wow64 = wow64; });
}
void platform::testing::setProcessorCount(DWORD count) {
    change([&](Answers& a) { a.processorCount = count; });
}
void platform::testing::setComputerName(const std::u16string& name) {
    change([&](Answers& a) { a.computerName = name; });
}
void platform::testing::setUserDefaultLcid(LCID lcid) {
    change([&](Answers& a) { a.lcid = lcid; });
}
void platform::testing::resetSystemAnswers() {
    change([](Answers& a) { a = Answers(); });
}

BOOL WINAPI GetVersionExW(LPOSVERSIONINFOW info) {
    const Answers a = current();
    if (a.versionFails) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const DWORD size = info->dwOSVersionInfoSize;
    if (size != sizeof(OSVERSIONINFOW) && size != sizeof(OSVERSIONINFOEXW)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memset(info, 0, size);
    info->dwOSVersionInfoSize = size;
    info->dwMajorVersion = a.version.major;
    info->dwMinorVersion = a.version.minor;
    info->dwBuildNumber = a.version.build;
    info->dwPlatformId = a.version.platformId;
    if (size == sizeof(OSVERSIONINFOEXW)) reinterpret_cast<LPOSVERSIONINFOEXW>(info)->wProductType = VER_NT_WORKSTATION;
    return TRUE;
}

BOOL WINAPI IsWow64Process(HANDLE hProcess, PBOOL Wow64Process) {
    if (hProcess != kCurrentProcess) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *Wow64Process = current().wow64 ? TRUE : FALSE;
    return TRUE;
}

void WINAPI GetSystemInfo(LPSYSTEM_INFO info) {
    std::memset(info, 0, sizeof(*info));
    DWORD count = current().processorCount;
    if (count == 0) count = static_cast<DWORD>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
    info->dwPageSize = 4096;
    info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(0x10000);
    info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(0x7FFFFFFEFFFFull);
    info->dwActiveProcessorMask = count >= 64 ? ~DWORD_PTR(0) : (DWORD_PTR(1) << count) - 1;
    info->dwNumberOfProcessors = count;
    info->dwProcessorType = 8664;  // PROCESSOR_AMD_X8664
    info->dwAllocationGranularity = 65536;
}

BOOL WINAPI GetComputerNameW(LPWSTR lpBuffer, LPDWORD nSize) {
    std::u16string name = current().computerName;
    if (name.empty()) name = hostComputerName();
    const DWORD needed = static_cast<DWORD>(name.size()) + 1;
    if (!nSize || !lpBuffer || *nSize < needed) {
        if (nSize) *nSize = needed;
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return FALSE;
    }
    std::copy(name.begin(), name.end(), lpBuffer);
    lpBuffer[name.size()] = 0;
    *nSize = needed - 1;
    return TRUE;
}

LCID WINAPI GetUserDefaultLCID() { return current().lcid; }

LANGID WINAPI GetUserDefaultLangID() { return LANGIDFROMLCID(current().lcid); }
