// OpenProcessToken and GetTokenInformation: a token object that answers the elevation setting.
#include "advapi32/Elevation.h"
#include "platform/HandleTable.h"
#include "platform/testing/registry.h"

#include <windows.h>

#include <atomic>
#include <memory>

namespace {

std::atomic<bool> elevated{false};

struct TokenObject : platform::Object {
    const char* typeName() const override { return "Token"; }
};

}  // namespace

namespace platform::win32 {
bool processIsElevated() { return elevated; }
}  // namespace platform::win32

namespace platform::testing {
void setElevated(bool value) { elevated = value; }
}  // namespace platform::testing

BOOL WINAPI OpenProcessToken(HANDLE, DWORD, PHANDLE TokenHandle) {
    if (!TokenHandle) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *TokenHandle = reinterpret_cast<HANDLE>(platform::HandleTable::instance().insert(std::make_shared<TokenObject>()));
    return TRUE;
}

BOOL WINAPI GetTokenInformation(HANDLE TokenHandle, TOKEN_INFORMATION_CLASS TokenInformationClass,
                                LPVOID TokenInformation, DWORD TokenInformationLength, PDWORD ReturnLength) {
    if (!platform::HandleTable::instance().lookupAs<TokenObject>(reinterpret_cast<platform::HandleValue>(TokenHandle))) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (TokenInformationClass != TokenElevation) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (ReturnLength) *ReturnLength = sizeof(TOKEN_ELEVATION);
    if (!TokenInformation || TokenInformationLength < sizeof(TOKEN_ELEVATION)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    static_cast<TOKEN_ELEVATION*>(TokenInformation)->TokenIsElevated = platform::win32::processIsElevated() ? 1 : 0;
    return TRUE;
}
