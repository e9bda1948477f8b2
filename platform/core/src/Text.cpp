#include "platform/Text.h"

#include <locale.h>
#include <wctype.h>

namespace platform {

namespace {

// The C library's "C" locale maps ASCII only; C.UTF-8 has the Unicode tables.
locale_t unicodeLocale() {
    static const locale_t locale = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
        return l ? l : newlocale(LC_CTYPE_MASK, "C", locale_t(nullptr));
    }();
    return locale;
}

template <class Map>
char16_t mapUnit(char16_t unit, Map map) {
    if (unit >= 0xD800 && unit <= 0xDFFF) return unit;
    const wint_t mapped = map(static_cast<wint_t>(unit), unicodeLocale());
    return mapped <= 0xFFFF ? static_cast<char16_t>(mapped) : unit;
}

}  // namespace

char16_t upperCase(char16_t unit) { return mapUnit(unit, towupper_l); }

char16_t lowerCase(char16_t unit) { return mapUnit(unit, towlower_l); }

std::u16string upperCased(std::u16string text) {
    for (auto& u : text) u = upperCase(u);
    return text;
}

bool equalsIgnoringCase(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upperCase(a[i]) != upperCase(b[i])) return false;
    return true;
}

}  // namespace platform
