#pragma once
// The pixels behind an icon handle: the image of the icon's resource group nearest the asked
// size, decoded from the icon resource it names.
#include <windows.h>

#include <cstdint>
#include <vector>

namespace platform::user32 {

struct tIconImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;  // 0xAARRGGBB, rows from the top, straight alpha
};

// The image of the group whose size is the smallest not below `size` (else the largest); false
// for the system's icons, unknown handles and groups whose images do not decode.
bool iconImage(HICON icon, int size, tIconImage& out);

}  // namespace platform::user32
