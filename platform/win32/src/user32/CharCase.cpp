// Case mapping with the stand-in's one case table (the one file and registry names compare by).
#include <winuser.h>

#include "platform/Text.h"

namespace {
template <class Map>
DWORD mapBuffer(LPWSTR text, DWORD length, Map map) {
    for (DWORD i = 0; i < length; ++i) text[i] = map(text[i]);
    return length;
}
}  // namespace

LPWSTR WINAPI CharUpperW(LPWSTR lpsz) {
    const auto value = reinterpret_cast<ULONG_PTR>(lpsz);
    if ((value >> 16) == 0)
        return reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(platform::upperCase(static_cast<char16_t>(value))));
    for (LPWSTR p = lpsz; *p; ++p) *p = platform::upperCase(*p);
    return lpsz;
}

DWORD WINAPI CharUpperBuffW(LPWSTR lpsz, DWORD cchLength) { return mapBuffer(lpsz, cchLength, platform::upperCase); }

DWORD WINAPI CharLowerBuffW(LPWSTR lpsz, DWORD cchLength) { return mapBuffer(lpsz, cchLength, platform::lowerCase); }
