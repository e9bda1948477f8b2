#pragma once
// Comparisons of wide text with wide, narrow and ASCII text. Results are negative, zero or
// positive like the C library's comparisons.
#include "QV/GP/String.h"

namespace QV::GP {

// At most n characters; each narrow byte is sign-extended to 16 bits, and the difference is
// taken between unsigned 16-bit values. 0 for n <= 0.
int compareWideNarrow(const char16_t* wide, const char* narrow, int n);

// Unit by unit, as unsigned 16-bit values.
int compareWide(const char16_t* first, const char16_t* second);

// 1 at once when the wide text holds a unit outside 1..127; otherwise unit against byte, both
// upper-cased unless caseSensitive.
int compareWideAscii(const char16_t* wide, const char* ascii, bool caseSensitive);

// The number of leading units of prefix equal to the units of text from start on (at most
// min(prefix length, text length - start)); 0 when start is at or beyond the end of text.
// Without caseSensitive both sides are upper-cased unit by unit first.
int matchLength(const String& text, const String& prefix, int start, bool caseSensitive);

}  // namespace QV::GP
