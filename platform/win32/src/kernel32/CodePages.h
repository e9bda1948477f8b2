#pragma once
// UTF-8 and UTF-16 conversions of the stand-in, shared by its areas (file names, output). They
// replace malformed input with U+FFFD, as MultiByteToWideChar and WideCharToMultiByte do.
#include <string>
#include <string_view>

namespace platform::win32 {

std::u16string utf8ToUtf16(std::string_view text);
std::string utf16ToUtf8(std::u16string_view text);

}  // namespace platform::win32
