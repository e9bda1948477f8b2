#include "gdi32/Surface.h"
#include "gdi32/Region.h"

#include <algorithm>

namespace platform::gdi32 {

void Surface::resize(int width, int height) {
    width = std::max(0, width);
    height = std::max(0, height);
    if (width == mWidth && height == mHeight) return;
    std::vector<std::uint32_t> next(static_cast<size_t>(width) * height, 0);
    const int w = std::min(width, mWidth);
    const int h = std::min(height, mHeight);
    for (int y = 0; y < h; ++y) std::copy_n(row(y), w, next.data() + static_cast<size_t>(y) * width);
    mPixels.swap(next);
    mWidth = width;
    mHeight = height;
}

void Surface::fill(const RECT& r, std::uint32_t rgb) {
    const RECT c = intersectRects(r, bounds());
    for (int y = c.top; y < c.bottom; ++y) std::fill(row(y) + c.left, row(y) + c.right, rgb & 0x00FFFFFF);
}

}  // namespace platform::gdi32
