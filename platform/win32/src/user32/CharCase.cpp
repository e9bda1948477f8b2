#include "kernel32/CaseMapping.h"

#include <winuser.h>

using platform::win32::toLower;
using platform::win32::toUpper;

namespace {
template <class Map>
DWORD mapBuffer(LPWSTR text, DWORD length, Map map) {
    for (DWORD i = 0; i < length; ++i) text[i] = map(text[i]);
    return length;
}
}  // namespace

LPWSTR WINAPI CharUpperW(LPWSTR lpsz) {
    const auto value = reinterpret_cast<ULONG_PTR>(lpsz);
    if ((value >> 16) == 0) return reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(toUpper(LOWORD(value))));
    for (LPWSTR p = lpsz; *p; ++p) *p = toUpper(*p);
    return lpsz;
}

DWORD WINAPI CharUpperBuffW(LPWSTR lpsz, DWORD cchLength) { return mapBuffer(lpsz, cchLength, toUpper); }

DWORD WINAPI CharLowerBuffW(LPWSTR lpsz, DWORD cchLength) { return mapBuffer(lpsz, cchLength, toLower); }
