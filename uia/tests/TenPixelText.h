#pragma once
// Texts measured as 10 pixels a character: layout cases whose widths follow from the text alone.
#include "QV/GP/String.h"

#include <algorithm>
#include <cstdint>

inline std::int32_t tenPixelWidth(const QV::GP::String& text) { return static_cast<std::int32_t>(text.size()) * 10; }

// How many leading characters fit in the width.
inline std::int32_t tenPixelCount(const QV::GP::String& text, std::int32_t width) {
    return std::min(static_cast<std::int32_t>(text.size()), width / 10);
}
