#pragma once
// Simple Unicode case mapping of single UTF-16 units, the same in every locale (surrogates map
// to themselves). Shared by the case functions of user32 and by CompareStringW.
namespace platform::win32 {

char16_t toUpper(char16_t unit);
char16_t toLower(char16_t unit);

}  // namespace platform::win32
