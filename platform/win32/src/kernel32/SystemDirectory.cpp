#include <sysinfoapi.h>

#include <string>

UINT WINAPI GetSystemDirectoryW(LPWSTR lpBuffer, UINT uSize) {
    static const char16_t kFolder[] = u"C:\\Windows\\System32";
    const UINT length = sizeof kFolder / sizeof kFolder[0] - 1;
    if (!lpBuffer || uSize <= length) return length + 1;
    std::char_traits<char16_t>::copy(lpBuffer, kFolder, length + 1);
    return length;
}
