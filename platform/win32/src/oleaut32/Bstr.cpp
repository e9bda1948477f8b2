// COM strings: one block holding the byte length, the units and a terminating zero unit.
#include <oleauto.h>

#include <cstdlib>
#include <cstring>

namespace {

// A BSTR points just past a four-byte length word; prefixOf steps back over it to reach the start
// of the block that malloc returned.
constexpr std::size_t kPrefix = sizeof(std::uint32_t);

std::uint32_t* prefixOf(BSTR text) { return reinterpret_cast<std::uint32_t*>(reinterpret_cast<char*>(text) - kPrefix); }

}  // namespace

BSTR WINAPI SysAllocStringLen(const OLECHAR* strIn, UINT ui) {
    // Refuses a count whose bytes, with the prefix and the terminating unit, would not fit in 32
    // bits; with two-byte units the largest accepted count is (4294967295 - 4 - 2) / 2 =
    // 2147483644.
    if (ui > (0xFFFFFFFFu - kPrefix - sizeof(OLECHAR)) / sizeof(OLECHAR)) return nullptr;
    auto* block = static_cast<char*>(std::malloc(kPrefix + (ui + 1) * sizeof(OLECHAR)));
    if (!block) return nullptr;
    // The stored length counts bytes without the terminator; SysStringLen divides it back into
    // units.
    const std::uint32_t bytes = ui * sizeof(OLECHAR);
    std::memcpy(block, &bytes, kPrefix);
    auto* text = reinterpret_cast<BSTR>(block + kPrefix);
    // A null source gives a string of the asked length filled with zero units.
    if (strIn)
        std::memcpy(text, strIn, bytes);
    else
        std::memset(text, 0, bytes);
    text[ui] = 0;
    return text;
}

BSTR WINAPI SysAllocString(const OLECHAR* psz) {
    if (!psz) return nullptr;
    // Counts up to the first zero unit, so a string with embedded zeros can only be made through
    // SysAllocStringLen.
    UINT units = 0;
    while (psz[units]) ++units;
    return SysAllocStringLen(psz, units);
}

void WINAPI SysFreeString(BSTR bstrString) {
    if (bstrString) std::free(prefixOf(bstrString));
}

// A null BSTR has length 0.
UINT WINAPI SysStringLen(BSTR pbstr) { return pbstr ? *prefixOf(pbstr) / sizeof(OLECHAR) : 0; }
