// Thread-local storage indices. Index 0 is never handed out: in a real process it is always
// taken, and callers use 0 to mean "no index".
#include <winbase.h>

#include "platform/testing/process.h"

#include <atomic>
#include <bitset>
#include <mutex>

namespace {
constexpr std::size_t kIndexCount = 1088;  // 64 fast slots and 1024 expansion slots
std::mutex tlsMutex;
std::bitset<kIndexCount> inUse{1};  // index 0 reserved
std::atomic<bool> allocFails{false};
}  // namespace

void platform::testing::setTlsAllocFails(bool fails) { allocFails = fails; }

DWORD WINAPI TlsAlloc() {
    if (allocFails) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return TLS_OUT_OF_INDEXES;
    }
    std::lock_guard<std::mutex> g(tlsMutex);
    for (std::size_t i = 1; i < kIndexCount; ++i)
        if (!inUse[i]) {
            inUse[i] = true;
            return static_cast<DWORD>(i);
        }
    SetLastError(ERROR_NO_MORE_ITEMS);
    return TLS_OUT_OF_INDEXES;
}

BOOL WINAPI TlsFree(DWORD dwTlsIndex) {
    std::lock_guard<std::mutex> g(tlsMutex);
    if (dwTlsIndex == 0 || dwTlsIndex >= kIndexCount || !inUse[dwTlsIndex]) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    inUse[dwTlsIndex] = false;
    return TRUE;
}
