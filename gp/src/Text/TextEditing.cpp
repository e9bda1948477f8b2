#include "QV/GP/TextEditing.h"

#include <windows.h>

#include <algorithm>

namespace QV::GP {

String& toLowerInPlace(String& text) {
    CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

String& removeAll(String& text, char16_t unit, int start, int count) {
    if (start < 0 || static_cast<std::size_t>(start) >= text.size()) return text;
    const auto first = text.begin() + start;
    const auto last = count < 0 || static_cast<std::size_t>(count) >= text.size() - static_cast<std::size_t>(start)
                          ? text.end()
                          : first + count;
    text.erase(std::remove(first, last, unit), last);
    return text;
}

String& dropLeft(String& text, int n) {
    text.erase(0, static_cast<std::size_t>(std::max(n, 0)));
    return text;
}

String& dropRight(String& text, int n) {
    const std::size_t drop = std::min(text.size(), static_cast<std::size_t>(std::max(n, 0)));
    text.resize(text.size() - drop);
    return text;
}

String& keepLeft(String& text, int n) {
    if (static_cast<std::size_t>(std::max(n, 0)) < text.size()) text.resize(static_cast<std::size_t>(std::max(n, 0)));
    return text;
}

String& appendIfNonZero(String& text, char16_t unit) {
    if (unit != 0) text.push_back(unit);
    return text;
}

}  // namespace QV::GP
