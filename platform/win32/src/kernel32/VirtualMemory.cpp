// VirtualAlloc and VirtualFree over the pages of platform::VirtualMemory.
#include <winbase.h>

#include "platform/VirtualMemory.h"

namespace {

using platform::VirtualMemory;

bool protectionOf(DWORD flProtect, VirtualMemory::eProtect& out) {
    switch (flProtect) {
    case PAGE_NOACCESS: out = VirtualMemory::eProtect::NoAccess; return true;
    case PAGE_READONLY: out = VirtualMemory::eProtect::ReadOnly; return true;
    case PAGE_READWRITE: out = VirtualMemory::eProtect::ReadWrite; return true;
    case PAGE_EXECUTE_READ: out = VirtualMemory::eProtect::ExecuteRead; return true;
    case PAGE_EXECUTE_READWRITE: out = VirtualMemory::eProtect::ExecuteReadWrite; return true;
    default: return false;
    }
}

bool succeeded(VirtualMemory::eResult result) {
    switch (result) {
    case VirtualMemory::eResult::Done: return true;
    case VirtualMemory::eResult::InvalidParameter: SetLastError(ERROR_INVALID_PARAMETER); return false;
    case VirtualMemory::eResult::InvalidAddress: SetLastError(ERROR_INVALID_ADDRESS); return false;
    case VirtualMemory::eResult::NoMemory: SetLastError(ERROR_NOT_ENOUGH_MEMORY); return false;
    }
    return false;
}

}  // namespace

LPVOID WINAPI VirtualAlloc(LPVOID lpAddress, SIZE_T dwSize, DWORD flAllocationType, DWORD flProtect) {
    VirtualMemory::eProtect protect;
    const DWORD kinds = flAllocationType & (MEM_COMMIT | MEM_RESERVE);
    if (dwSize == 0 || !kinds || (flAllocationType & ~(MEM_COMMIT | MEM_RESERVE)) || !protectionOf(flProtect, protect)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    void* base = nullptr;
    VirtualMemory::eResult result;
    if (kinds == MEM_COMMIT && lpAddress)
        result = VirtualMemory::commit(lpAddress, dwSize, protect, &base);
    else
        result = VirtualMemory::reserve(lpAddress, dwSize, protect,
                                        (kinds & MEM_COMMIT) ? VirtualMemory::eCommit::Commit : VirtualMemory::eCommit::ReserveOnly,
                                        &base);
    return succeeded(result) ? base : nullptr;
}

BOOL WINAPI VirtualFree(LPVOID lpAddress, SIZE_T dwSize, DWORD dwFreeType) {
    if (dwFreeType == MEM_RELEASE) {
        if (dwSize != 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        return succeeded(VirtualMemory::release(lpAddress)) ? TRUE : FALSE;
    }
    if (dwFreeType == MEM_DECOMMIT) return succeeded(VirtualMemory::decommit(lpAddress, dwSize)) ? TRUE : FALSE;
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}
