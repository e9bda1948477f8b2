#include "QV/GP/TextConversion.h"

#include <windows.h>

#include <cstdint>
#include <cstring>

namespace QV::GP {
namespace {

UINT codePageOf(eTextEncoding encoding) {
    switch (encoding) {
        case eWindows1252:
        case eWestern:
            return 1252;
        case eAnsiCodePage:
            return GetACP();
        case eMacCodePage:
            return CP_MACCP;
        case eUtf7Percent:
            return CP_UTF7;
        default:
            return CP_UTF8;
    }
}

// UTF-7 writes '%' as "+ACU-"; put it back, searching on after each replacement.
void restorePercent(std::string& text) {
    static const char kEncodedPercent[] = "+ACU-";
    for (std::size_t at = text.find(kEncodedPercent); at != std::string::npos;
         at = text.find(kEncodedPercent, at + 1))
        text.replace(at, sizeof kEncodedPercent - 1, 1, '%');
}

}  // namespace

String widen(const char* text, std::size_t length) {
    String out(length, u'\0');
    for (std::size_t i = 0; i < length; ++i)
        out[i] = static_cast<char16_t>(static_cast<std::int16_t>(static_cast<signed char>(text[i])));
    return out;
}

String widen(const std::string& text) { return widen(text.data(), text.size()); }

String utf8ToWide(const char* text) {
    String out;
    assignUtf8(out, text);
    return out;
}

void assignUtf8(String& target, const char* utf8, int length) {
    if (!utf8) return;
    // With an explicit length the byte after the text (its terminator) is converted as well, so
    // the last decoded unit is always the terminator's.
    const int bytes = length == -1 ? -1 : length + 1;
    const int units = MultiByteToWideChar(CP_UTF8, 0, utf8, bytes, nullptr, 0);
    if (units <= 0) return;
    String decoded(static_cast<std::size_t>(units), u'\0');
    if (MultiByteToWideChar(CP_UTF8, 0, utf8, bytes, decoded.data(), units) != units) return;
    decoded.pop_back();
    target = std::move(decoded);
}

std::string wideToNarrow(const char16_t* text, eTextEncoding encoding, bool* lossy) {
    if (lossy) *lossy = false;
    if (!text) return {};
    const UINT codePage = codePageOf(encoding);
    const bool unicode = codePage == CP_UTF7 || codePage == CP_UTF8;
    BOOL usedDefault = FALSE;
    BOOL* usedDefaultOut = unicode ? nullptr : &usedDefault;
    const int bytes = WideCharToMultiByte(codePage, 0, text, -1, nullptr, 0, nullptr, usedDefaultOut);
    if (bytes <= 0) return {};
    std::string out(static_cast<std::size_t>(bytes), '\0');
    if (WideCharToMultiByte(codePage, 0, text, -1, out.data(), bytes, nullptr, usedDefaultOut) != bytes) return {};
    out.resize(std::strlen(out.c_str()));
    if (codePage == CP_UTF7) restorePercent(out);
    if (lossy && usedDefault) *lossy = true;
    return out;
}

std::string wideToUtf8(const char16_t* text) { return wideToNarrow(text, eUtf8); }

std::string wideToAscii(const String& text) {
    std::string out;
    out.reserve(text.size());
    for (char16_t unit : text) {
        if (unit < 1 || unit > 127) return {};
        out.push_back(static_cast<char>(unit));
    }
    return out;
}

}  // namespace QV::GP
