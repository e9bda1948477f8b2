#pragma once
// Conversions between wide (UTF-16) and narrow text. Malformed input is replaced, never
// refused: an invalid UTF-8 sequence or a lone surrogate becomes U+FFFD, and a character a code
// page lacks becomes that code page's default character.
#include "QV/GP/String.h"

#include <cstddef>
#include <string>

namespace QV::GP {

enum eTextEncoding {
    eWindows1252 = 0,
    eAnsiCodePage = 1,   // the system's ANSI code page
    eMacCodePage = 2,    // the system's Macintosh code page
    eWestern = 3,        // Windows-1252 as well
    eUtf7Percent = 5,    // UTF-7 that keeps '%' as itself, so that format directives survive
    eUtf8 = 6,           // as is every value not listed
};

// One unit per byte, each byte sign-extended to 16 bits (narrow inputs are ASCII here).
String widen(const char* text, std::size_t length);
String widen(const std::string& text);

// The decoded text; empty when it cannot be measured (a null pointer).
String utf8ToWide(const char* text);

// Replaces target with the decoded text. length -1: zero-terminated; a length n converts n + 1
// bytes (the text and its terminator) and drops the last decoded unit. A null pointer, or text
// that cannot be measured, leaves target unchanged.
void assignUtf8(String& target, const char* utf8, int length = -1);

// Converts zero-terminated wide text; the result ends at its first zero byte. lossy, when
// given, is cleared and then set when a code-page encoding used its default character.
std::string wideToNarrow(const char16_t* text, eTextEncoding encoding, bool* lossy = nullptr);
std::string wideToUtf8(const char16_t* text);

// One byte per unit when every unit lies in 1..127; otherwise the empty string.
std::string wideToAscii(const String& text);

}  // namespace QV::GP
