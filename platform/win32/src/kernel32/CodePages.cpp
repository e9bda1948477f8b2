// Code pages: UTF-8, UTF-7 (to multi-byte only), Windows-1252 (the ANSI code page) and Mac Roman
// (the Macintosh code page). No best-fit mapping: a character a single-byte code page lacks
// becomes its default character.
#include <winbase.h>
#include <winnls.h>

#include "platform/Text.h"

#include <cstring>
#include <unordered_map>

namespace {

constexpr UINT kAnsiCodePage = 1252;
constexpr UINT kMacCodePage = 10000;

// Bytes 0x80..0xFF of the single-byte code pages; 0x00..0x7F are ASCII.
constexpr char16_t kWindows1252[128] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152,
    0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122,
    0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, 0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6,
    0x00A7, 0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF, 0x00B0, 0x00B1, 0x00B2, 0x00B3,
    0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF, 0x00C0,
    0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD,
    0x00CE, 0x00CF, 0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7, 0x00D8, 0x00D9, 0x00DA,
    0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF, 0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4,
    0x00F5, 0x00F6, 0x00F7, 0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF};

constexpr char16_t kMacRoman[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x00A4, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7};

class SingleByteCodePage {
public:
    explicit SingleByteCodePage(const char16_t (&high)[128]) : high_(high) {
        for (int i = 0; i < 128; ++i) toByte_.emplace(high[i], static_cast<char>(0x80 + i));
    }
    char16_t decode(unsigned char byte) const { return byte < 0x80 ? byte : high_[byte - 0x80]; }
    // False when the code page has no byte for the unit.
    bool encode(char16_t unit, char& byte) const {
        if (unit < 0x80) {
            byte = static_cast<char>(unit);
            return true;
        }
        auto it = toByte_.find(unit);
        if (it == toByte_.end()) return false;
        byte = it->second;
        return true;
    }

private:
    const char16_t (&high_)[128];
    std::unordered_map<char16_t, char> toByte_;
};

const SingleByteCodePage* singleByteCodePage(UINT codePage) {
    static const SingleByteCodePage windows1252(kWindows1252);
    static const SingleByteCodePage macRoman(kMacRoman);
    switch (codePage) {
        case CP_ACP:
        case CP_THREAD_ACP:
        case kAnsiCodePage:
            return &windows1252;
        case CP_MACCP:
        case kMacCodePage:
            return &macRoman;
        default:
            return nullptr;
    }
}

bool isHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// UTF-7 writes letters, digits, "'(),-./:?", space, tab, CR, LF and NUL as themselves; every
// other run of characters becomes one base64 shift of its UTF-16 units, always closed by '-'.
bool utf7Direct(char16_t u) {
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')) return true;
    return u < 0x80 && u != 0 ? std::strchr("'(),-./:? \t\r\n", static_cast<char>(u)) != nullptr : u == 0;
}

void encodeUtf7(const char16_t* s, std::size_t n, std::string& out) {
    static const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::size_t i = 0;
    while (i < n) {
        if (utf7Direct(s[i])) {
            out.push_back(static_cast<char>(s[i++]));
            continue;
        }
        if (s[i] == '+') {
            out += "+-";
            ++i;
            continue;
        }
        out.push_back('+');
        std::uint32_t bits = 0;
        int bitCount = 0;
        for (; i < n && !utf7Direct(s[i]); ++i) {
            bits = (bits << 16) | s[i];
            bitCount += 16;
            while (bitCount >= 6) {
                bitCount -= 6;
                out.push_back(kBase64[(bits >> bitCount) & 0x3F]);
            }
        }
        if (bitCount > 0) out.push_back(kBase64[(bits << (6 - bitCount)) & 0x3F]);
        out.push_back('-');
    }
}

bool isKnownCodePage(UINT codePage) {
    return codePage == CP_UTF8 || codePage == CP_UTF7 || singleByteCodePage(codePage) != nullptr;
}

// Copies a converted result out, or measures it when the buffer size is 0.
template <class Result, class Unit>
int deliver(const Result& result, Unit* buffer, int size) {
    if (size == 0) return static_cast<int>(result.size());
    if (result.size() > static_cast<std::size_t>(size)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::copy(result.begin(), result.end(), buffer);
    return static_cast<int>(result.size());
}

}  // namespace

UINT WINAPI GetACP() { return kAnsiCodePage; }

int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                               LPWSTR lpWideCharStr, int cchWideChar) {
    // UTF-7 input is not needed by anything here.
    const bool known = CodePage != CP_UTF7 && isKnownCodePage(CodePage);
    if (!known || dwFlags != 0 || !lpMultiByteStr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
        (cchWideChar > 0 && !lpWideCharStr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::size_t length = cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1 : std::size_t(cbMultiByte);
    const auto* bytes = reinterpret_cast<const unsigned char*>(lpMultiByteStr);
    std::u16string result;
    if (CodePage == CP_UTF8) {
        result = platform::utf8ToUtf16(std::string(lpMultiByteStr, length));
    } else {
        const SingleByteCodePage* page = singleByteCodePage(CodePage);
        for (std::size_t i = 0; i < length; ++i) result.push_back(page->decode(bytes[i]));
    }
    return deliver(result, lpWideCharStr, cchWideChar);
}

int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                               LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar, LPBOOL lpUsedDefaultChar) {
    const bool unicode = CodePage == CP_UTF8 || CodePage == CP_UTF7;
    if (!isKnownCodePage(CodePage) || dwFlags != 0 || !lpWideCharStr || cchWideChar == 0 || cchWideChar < -1 ||
        cbMultiByte < 0 || (cbMultiByte > 0 && !lpMultiByteStr) ||
        (unicode && (lpDefaultChar || lpUsedDefaultChar))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::size_t length = cchWideChar == -1 ? std::char_traits<char16_t>::length(lpWideCharStr) + 1
                                                 : std::size_t(cchWideChar);
    std::string result;
    if (CodePage == CP_UTF8) {
        result = platform::utf16ToUtf8(std::u16string(lpWideCharStr, length));
    } else if (CodePage == CP_UTF7) {
        encodeUtf7(lpWideCharStr, length, result);
    } else {
        const SingleByteCodePage* page = singleByteCodePage(CodePage);
        const char defaultChar = lpDefaultChar ? *lpDefaultChar : '?';
        bool usedDefault = false;
        for (std::size_t i = 0; i < length; ++i) {
            char byte;
            if (!page->encode(lpWideCharStr[i], byte)) {
                byte = defaultChar;
                usedDefault = true;
                // A surrogate pair is one character.
                if (isHighSurrogate(lpWideCharStr[i]) && i + 1 < length && isLowSurrogate(lpWideCharStr[i + 1])) ++i;
            }
            result.push_back(byte);
        }
        if (lpUsedDefaultChar) *lpUsedDefaultChar = usedDefault ? TRUE : FALSE;
    }
    return deliver(result, lpMultiByteStr, cbMultiByte);
}
