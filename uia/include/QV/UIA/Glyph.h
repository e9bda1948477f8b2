#pragma once
// One rendered character of a font size: its advance, placement and 8-bit coverage.
#include <cstdint>
#include <vector>

namespace QV::UIA {

struct Glyph {
    std::int32_t advance = 0;  // 26.6 fixed point
    std::int32_t top = 0;      // bitmap rows above the baseline
    std::int32_t left = 0;     // from the pen position to the first column
    std::int32_t width = 0;    // columns
    std::int32_t rows = 0;
    std::int32_t pitch = 0;                // bytes a row
    std::vector<std::uint8_t> coverage;  // rows x pitch; 0 none, 255 full
};

}  // namespace QV::UIA
