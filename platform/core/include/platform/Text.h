#pragma once
// Simple Unicode case mapping of single UTF-16 units, the same in every locale (surrogates map
// to themselves): the upper-casing by which registry and file names compare, shared by the
// stand-ins' case functions.
#include <string>

namespace platform {

char16_t upperCase(char16_t unit);
char16_t lowerCase(char16_t unit);
std::u16string upperCased(std::u16string text);
bool equalsIgnoringCase(const std::u16string& a, const std::u16string& b);

}  // namespace platform
