#pragma once
// The interface of the elevated registry helper: an out-of-process COM server running with
// administrator rights that writes per-machine registry keys for a process without them. Its
// methods are called by their position in the function table; only the positions named here
// are used, the others are placeholders that keep the positions. Texts are COM strings (BSTR);
// every method answers S_OK on success.
#include <oleauto.h>
#include <unknwn.h>

namespace QV::GP {

struct ElevatedRegistryHelper : IUnknown {
    virtual HRESULT WINAPI unused3() = 0;
    virtual HRESULT WINAPI unused4() = 0;
    virtual HRESULT WINAPI unused5() = 0;
    virtual HRESULT WINAPI unused6() = 0;
    virtual HRESULT WINAPI unused7() = 0;
    // 8: selects the parent key, a path below HKEY_LOCAL_MACHINE.
    virtual HRESULT WINAPI selectParent(BSTR parentPath) = 0;
    // 9: opens the key itself below the selected parent.
    virtual HRESULT WINAPI openKey(BSTR leafName) = 0;
    // 10: sets a REG_SZ value.
    virtual HRESULT WINAPI setString(BSTR valueName, BSTR text) = 0;
    // 11: sets a REG_DWORD value.
    virtual HRESULT WINAPI setDword(BSTR valueName, DWORD value) = 0;
    virtual HRESULT WINAPI unused12() = 0;
    // 13: reads a string value; the callee frees the text handed in and hands out a new one.
    virtual HRESULT WINAPI getString(BSTR valueName, BSTR* text) = 0;
    // 14: reads a REG_DWORD value.
    virtual HRESULT WINAPI getDword(BSTR valueName, DWORD* value) = 0;
    virtual HRESULT WINAPI unused15() = 0;
    virtual HRESULT WINAPI unused16() = 0;
    virtual HRESULT WINAPI unused17() = 0;
    // 18: deletes a value.
    virtual HRESULT WINAPI deleteValue(BSTR valueName) = 0;

protected:
    ~ElevatedRegistryHelper() = default;
};

// {350FDA43-E3BE-4A49-AE78-BC4125B10B71}
inline constexpr CLSID CLSID_ElevatedRegistryHelper = {0x350FDA43, 0xE3BE, 0x4A49, {0xAE, 0x78, 0xBC, 0x41, 0x25, 0xB1, 0x0B, 0x71}};
// {D9462920-A957-42CE-AB1F-EB00BB7FBEF9}
inline constexpr IID IID_ElevatedRegistryHelper = {0xD9462920, 0xA957, 0x42CE, {0xAB, 0x1F, 0xEB, 0x00, 0xBB, 0x7F, 0xBE, 0xF9}};

}  // namespace QV::GP
