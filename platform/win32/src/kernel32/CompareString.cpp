// Ordinal comparison of UTF-16 units, optionally after upper-casing with the stand-in's one case
// table. Enough for the callers here (extensions, names); no linguistic sort order is emulated.
#include <winbase.h>
#include <winnls.h>

#include "platform/Text.h"

#include <string>

int WINAPI CompareStringW(LCID, DWORD dwCmpFlags, PCWSTR lpString1, int cchCount1, PCWSTR lpString2, int cchCount2) {
    if (!lpString1 || !lpString2 || cchCount1 < -1 || cchCount2 < -1 || (dwCmpFlags & ~DWORD(NORM_IGNORECASE))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::size_t n1 = cchCount1 == -1 ? std::char_traits<char16_t>::length(lpString1) : std::size_t(cchCount1);
    const std::size_t n2 = cchCount2 == -1 ? std::char_traits<char16_t>::length(lpString2) : std::size_t(cchCount2);
    const bool ignoreCase = dwCmpFlags & NORM_IGNORECASE;
    for (std::size_t i = 0; i < n1 && i < n2; ++i) {
        char16_t a = lpString1[i], b = lpString2[i];
        if (ignoreCase) {
            a = platform::upperCase(a);
            b = platform::upperCase(b);
        }
        if (a != b) return a < b ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
    }
    return n1 == n2 ? CSTR_EQUAL : (n1 < n2 ? CSTR_LESS_THAN : CSTR_GREATER_THAN);
}
