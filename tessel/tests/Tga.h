#pragma once
// Pictures for tests and benchmarks, written as files the picture readers take.
#include <cstdint>
#include <string>
#include <vector>

namespace tessel_test {

// An uncompressed 32-bit TGA, rows from the top.
inline std::string tgaOf(std::uint16_t width, std::uint16_t height, const std::vector<std::uint32_t>& pixels) {
    std::string bytes(18, '\0');
    bytes[2] = 2;
    bytes[12] = static_cast<char>(width & 0xFF);
    bytes[13] = static_cast<char>(width >> 8);
    bytes[14] = static_cast<char>(height & 0xFF);
    bytes[15] = static_cast<char>(height >> 8);
    bytes[16] = 32;
    bytes[17] = 0x28;
    for (std::uint32_t colour : pixels) {
        for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<char>((colour >> (8 * b)) & 0xFF));
    }
    return bytes;
}

}  // namespace tessel_test
