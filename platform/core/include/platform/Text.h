#pragma once
// Text helpers shared by the stand-ins: UTF-8 <-> UTF-16 for names that cross into the Linux
// file system, and the simple upper-casing by which registry and file names compare.
#include <string>

namespace platform {

// Ill-formed input becomes U+FFFD.
std::u16string utf8ToUtf16(const std::string& text);
std::string utf16ToUtf8(const std::u16string& text);

// Upper case of one UTF-16 unit: ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic; every
// other unit is its own upper case (as in the system's fixed upper-case table).
char16_t upperCase(char16_t unit);
// The inverse of upperCase: the lower case of a unit that upperCase maps onto, else the unit.
char16_t lowerCase(char16_t unit);
std::u16string upperCased(std::u16string text);
bool equalsIgnoringCase(const std::u16string& a, const std::u16string& b);

}  // namespace platform
