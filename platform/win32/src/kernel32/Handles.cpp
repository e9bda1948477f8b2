#include "kernel32/Handles.h"

using namespace platform::win32;

BOOL WINAPI CloseHandle(HANDLE hObject) {
    if (hObject == kCurrentProcess || hObject == kCurrentThread) return TRUE;
    if (!platform::HandleTable::instance().close(fromHandle(hObject))) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI DuplicateHandle(HANDLE hSourceProcessHandle, HANDLE hSourceHandle, HANDLE hTargetProcessHandle,
                            LPHANDLE lpTargetHandle, DWORD, BOOL, DWORD dwOptions) {
    // Only handles of this process exist here.
    if (hSourceProcessHandle != kCurrentProcess || hTargetProcessHandle != kCurrentProcess) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    HANDLE duplicate = nullptr;
    if (hSourceHandle == kCurrentThread) {
        duplicate = openCurrentThread();
    } else {
        duplicate = toHandle(platform::HandleTable::instance().duplicate(fromHandle(hSourceHandle)));
        if (!duplicate) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        if (dwOptions & DUPLICATE_CLOSE_SOURCE) platform::HandleTable::instance().close(fromHandle(hSourceHandle));
    }
    if (lpTargetHandle)
        *lpTargetHandle = duplicate;
    else
        CloseHandle(duplicate);
    return TRUE;
}
