// StringFromGUID2: the registry form of a GUID.
#include <combaseapi.h>

#include <cstdio>

int WINAPI StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) {
    constexpr int kUnits = 39;  // 38 characters and the terminator
    if (!lpsz || cchMax < kUnits) return 0;
    char text[kUnits + 1];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", rguid.Data1, rguid.Data2,
                  rguid.Data3, rguid.Data4[0], rguid.Data4[1], rguid.Data4[2], rguid.Data4[3], rguid.Data4[4],
                  rguid.Data4[5], rguid.Data4[6], rguid.Data4[7]);
    for (int i = 0; i < kUnits; ++i) lpsz[i] = static_cast<OLECHAR>(text[i]);
    return kUnits;
}
