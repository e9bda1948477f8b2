#pragma once
// In-place edits of a String; each returns the string it changed.
#include "QV/GP/String.h"

namespace QV::GP {

String& toLowerInPlace(String& text);
// Removes every occurrence of unit from the units start .. start + count - 1 (count -1: to the
// end) of the text as it was; nothing when start is at or beyond the end.
String& removeAll(String& text, char16_t unit, int start, int count = -1);
// n at or beyond the length empties the string.
String& dropLeft(String& text, int n);
String& dropRight(String& text, int n);
// n = 0 empties the string; n at or beyond the length leaves it unchanged.
String& keepLeft(String& text, int n);
String& appendIfNonZero(String& text, char16_t unit);

}  // namespace QV::GP
