#include "QV/GP/FormatString.h"

#include "QV/GP/TextConversion.h"

namespace QV::GP::DETAIL {

// wchar_t is UTF-32 here: surrogate pairs become one character and back.
std::wstring toFormatText(const char16_t* text) {
    std::wstring out;
    if (!text) return out;
    for (const char16_t* p = text; *p; ++p) {
        char32_t cp = *p;
        if (cp >= 0xD800 && cp <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        }
        out.push_back(static_cast<wchar_t>(cp));
    }
    return out;
}

String fromFormatText(const std::wstring& text) {
    String out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        char32_t cp = static_cast<char32_t>(c);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::wstring narrowToFormatText(const char* text) { return toFormatText(utf8ToWide(text).c_str()); }

std::string wideToFormatNarrow(const char16_t* text) { return wideToUtf8(text); }

}  // namespace QV::GP::DETAIL
