// CLSIDFromString: the registry form of a class id. No program ids are registered here.
#include <combaseapi.h>
#include <windows.h>

#include <cstring>

namespace {

int hexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Reads `digits` hex digits at text[at]; false on any other character.
bool readHex(const char16_t* text, int at, int digits, std::uint32_t& value) {
    value = 0;
    for (int i = 0; i < digits; ++i) {
        int v = hexValue(text[at + i]);
        if (v < 0) return false;
        value = (value << 4) | static_cast<std::uint32_t>(v);
    }
    return true;
}

bool parse(const char16_t* s, GUID& g) {
    // {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}: 38 characters, then the end of the text.
    for (int i = 0; i < 38; ++i)
        if (s[i] == 0) return false;
    if (s[0] != u'{' || s[9] != u'-' || s[14] != u'-' || s[19] != u'-' || s[24] != u'-' || s[37] != u'}' || s[38] != 0)
        return false;
    std::uint32_t v;
    if (!readHex(s, 1, 8, v)) return false;
    g.Data1 = v;
    if (!readHex(s, 10, 4, v)) return false;
    g.Data2 = static_cast<std::uint16_t>(v);
    if (!readHex(s, 15, 4, v)) return false;
    g.Data3 = static_cast<std::uint16_t>(v);
    const int bytes[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        if (!readHex(s, bytes[i], 2, v)) return false;
        g.Data4[i] = static_cast<std::uint8_t>(v);
    }
    return true;
}

}  // namespace

HRESULT WINAPI CLSIDFromString(LPCOLESTR lpsz, CLSID* pclsid) {
    if (!pclsid) return E_INVALIDARG;
    GUID g{};
    if (!lpsz || !parse(reinterpret_cast<const char16_t*>(lpsz), g)) {
        std::memset(pclsid, 0, sizeof *pclsid);
        return CO_E_CLASSSTRING;
    }
    *pclsid = g;
    return S_OK;
}
