#pragma once
// Reading integers out of text.
#include "QV/GP/String.h"

namespace QV::GP {

// Reads one signed 32-bit integer from position start on, as the standard stream extraction of
// an int does (leading white space skipped, optional sign; base 16 with an optional "0x" when
// hexadecimal). end is the position after the number, or -1 when none could be read (no digit,
// out of range, a start beyond the end, a non-ASCII text); value is 0 then. ok is false only
// when the stream reports a hard failure.
void parseInt(const String& text, int& value, bool& ok, int& end, int start, bool hexadecimal);

// Decimal parseInt: -1 when ok is false; otherwise value is stored (0 when nothing was read)
// and end is returned.
int parseUnsigned(const String& text, unsigned& value, int start);

}  // namespace QV::GP
