// GetLongPathNameW. Names here have no short 8.3 forms, so the long form of an existing path is
// the path itself; what the call adds is the existence test.
#include "kernel32/files/FileSystem.h"

using namespace platform::win32;

DWORD WINAPI GetLongPathNameW(LPCWSTR lpszShortPath, LPWSTR lpszLongPath, DWORD cchBuffer) {
    if (!lpszShortPath) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::u16string path(lpszShortPath);
    std::string linuxPath;
    if (DWORD error = fs::resolveExisting(path, linuxPath)) {
        SetLastError(error);
        return 0;
    }
    const DWORD length = static_cast<DWORD>(path.size());
    if (!lpszLongPath || cchBuffer <= length) return length + 1;
    std::copy(path.begin(), path.end(), lpszLongPath);
    lpszLongPath[length] = u'\0';
    return length;
}
