#include "QV/GP/TextComparison.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace QV::GP {
namespace {

int difference(char16_t a, char16_t b) { return static_cast<int>(a) - static_cast<int>(b); }

char16_t signExtended(char byte) {
    return static_cast<char16_t>(static_cast<std::int16_t>(static_cast<signed char>(byte)));
}

char16_t upperCased(char16_t unit) {
    return static_cast<char16_t>(reinterpret_cast<ULONG_PTR>(CharUpperW(reinterpret_cast<LPWSTR>(ULONG_PTR(unit)))));
}

}  // namespace

int compareWideNarrow(const char16_t* wide, const char* narrow, int n) {
    for (int i = 0; i < n; ++i) {
        const char16_t w = wide[i];
        const char16_t c = signExtended(narrow[i]);
        if (w != c) return difference(w, c);
        if (w == 0) return 0;
    }
    return 0;
}

int compareWide(const char16_t* first, const char16_t* second) {
    for (;; ++first, ++second) {
        if (*first != *second) return difference(*first, *second);
        if (*first == 0) return 0;
    }
}

int compareWideAscii(const char16_t* wide, const char* ascii, bool caseSensitive) {
    for (const char16_t* p = wide; *p; ++p)
        if (*p > 127) return 1;
    for (;; ++wide, ++ascii) {
        int w = *wide;
        int a = static_cast<unsigned char>(*ascii);
        if (!caseSensitive) {
            w = std::toupper(w);
            a = std::toupper(a);
        }
        if (w != a) return w - a;
        if (w == 0) return 0;
    }
}

int matchLength(const String& text, const String& prefix, int start, bool caseSensitive) {
    if (start < 0 || static_cast<std::size_t>(start) >= text.size()) return 0;
    const std::size_t limit = std::min(prefix.size(), text.size() - static_cast<std::size_t>(start));
    std::size_t n = 0;
    for (; n < limit; ++n) {
        char16_t a = text[static_cast<std::size_t>(start) + n];
        char16_t b = prefix[n];
        if (!caseSensitive) {
            a = upperCased(a);
            b = upperCased(b);
        }
        if (a != b) break;
    }
    return static_cast<int>(n);
}

}  // namespace QV::GP
