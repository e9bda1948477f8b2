// Fixed global memory. Every live block is recorded with its size, so that GlobalSize answers
// truthfully and GlobalFree refuses a pointer it never handed out instead of corrupting the heap.
#include <winbase.h>

#include "platform/testing/memory.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace {

struct tGlobalBlocks {
    std::mutex mutex;
    std::unordered_map<void*, SIZE_T> sizes;
    int failures = 0;
};

tGlobalBlocks& blocks() {
    static tGlobalBlocks instance;
    return instance;
}

// The size of a live block, or false with ERROR_INVALID_HANDLE.
bool lookUp(HGLOBAL memory, SIZE_T* size) {
    auto& b = blocks();
    std::lock_guard<std::mutex> g(b.mutex);
    const auto it = b.sizes.find(memory);
    if (it == b.sizes.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (size) *size = it->second;
    return true;
}

}  // namespace

void platform::testing::failGlobalAllocs(int count) {
    std::lock_guard<std::mutex> g(blocks().mutex);
    blocks().failures = count;
}

std::size_t platform::testing::liveGlobalBlocks() {
    std::lock_guard<std::mutex> g(blocks().mutex);
    return blocks().sizes.size();
}

HGLOBAL WINAPI GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
    if (uFlags & ~static_cast<UINT>(GMEM_ZEROINIT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto& b = blocks();
    {
        std::lock_guard<std::mutex> g(b.mutex);
        if (b.failures > 0) {
            --b.failures;
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
    }
    // A zero-byte block still gets a distinct address.
    void* memory = std::malloc(dwBytes ? dwBytes : 1);
    if (!memory) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (uFlags & GMEM_ZEROINIT) std::memset(memory, 0, dwBytes);
    std::lock_guard<std::mutex> g(b.mutex);
    b.sizes[memory] = dwBytes;
    return memory;
}

HGLOBAL WINAPI GlobalFree(HGLOBAL hMem) {
    auto& b = blocks();
    {
        std::lock_guard<std::mutex> g(b.mutex);
        if (b.sizes.erase(hMem) == 0) {
            SetLastError(ERROR_INVALID_HANDLE);
            return hMem;
        }
    }
    std::free(hMem);
    return nullptr;
}

LPVOID WINAPI GlobalLock(HGLOBAL hMem) { return lookUp(hMem, nullptr) ? hMem : nullptr; }

BOOL WINAPI GlobalUnlock(HGLOBAL hMem) {
    if (lookUp(hMem, nullptr)) SetLastError(NO_ERROR);
    return FALSE;
}

SIZE_T WINAPI GlobalSize(HGLOBAL hMem) {
    SIZE_T size = 0;
    return lookUp(hMem, &size) ? size : 0;
}

HLOCAL WINAPI LocalAlloc(UINT uFlags, SIZE_T uBytes) { return GlobalAlloc(uFlags, uBytes); }

HLOCAL WINAPI LocalFree(HLOCAL hMem) { return GlobalFree(hMem); }
