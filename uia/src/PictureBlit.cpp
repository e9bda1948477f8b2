// Copying one picture into another, once or tiled.
#include "QV/UIA/Picture.h"

#include <algorithm>
#include <cstring>

namespace QV::UIA {
namespace {

// Weights a and 255 - a; the source's alpha byte is kept.
inline std::uint32_t copyBlend(std::uint32_t d, std::uint32_t s) {
    const std::uint32_t a = s >> 24;
    if (a == 255) return s;
    if (a == 0) return d;
    const std::uint32_t na = 255 - a;
    const std::uint32_t r = (((s >> 16) & 0xFF) * a + ((d >> 16) & 0xFF) * na) >> 8;
    const std::uint32_t g = (((s >> 8) & 0xFF) * a + ((d >> 8) & 0xFF) * na) >> 8;
    const std::uint32_t b = ((s & 0xFF) * a + (d & 0xFF) * na) >> 8;
    return (s & 0xFF000000) | (r << 16) | (g << 8) | b;
}

}  // namespace

// px, py in picture pixels; the area is already inside this picture. The source rectangle is
// cut to the source so that nothing is read outside it.
void Picture::copyArea(std::int32_t px, std::int32_t py, std::int32_t width, std::int32_t height,
                       const Picture& source, std::int32_t sx, std::int32_t sy) {
    if (!source.pixels_) return;
    if (sx < 0) {
        width += sx;
        px -= sx;
        sx = 0;
    }
    if (sy < 0) {
        height += sy;
        py -= sy;
        sy = 0;
    }
    width = std::min(width, source.width_ - sx);
    height = std::min(height, source.height_ - sy);
    if (width <= 0 || height <= 0) return;
    const std::size_t bytes = static_cast<std::size_t>(width) * sizeof(std::uint32_t);
    const bool upwards = &source == this && sy < py;  // overlapping rows of one picture
    for (std::int32_t i = 0; i < height; ++i) {
        const std::int32_t row = upwards ? height - 1 - i : i;
        std::uint32_t* d = getRow(py + row) + px;
        const std::uint32_t* s = source.getRow(sy + row) + sx;
        if (!source.hasAlpha_) {
            std::memmove(d, s, bytes);
        } else {
            for (std::int32_t x = 0; x < width; ++x) d[x] = copyBlend(d[x], s[x]);
        }
    }
}

void Picture::blit(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, const Picture& source,
                   std::int32_t sx, std::int32_t sy) {
    if (width <= 0 || height <= 0 || !pixels_) return;
    GP::Rect r{x, y, x + width, y + height};
    std::int32_t cutLeft = 0, cutTop = 0;
    if (!clipRect(r, &cutLeft, &cutTop)) return;
    copyArea(r.left + origin_.x, r.top + origin_.y, r.right - r.left, r.bottom - r.top, source, sx - cutLeft,
             sy - cutTop);
}

void Picture::blitTiled(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, const Picture& source,
                        std::int32_t sx, std::int32_t sy, std::int32_t tileWidth, std::int32_t tileHeight) {
    if (width <= 0 || height <= 0 || tileWidth < 1 || tileHeight < 1 || !pixels_) return;
    GP::Rect r{x, y, x + width, y + height};
    std::int32_t cutLeft = 0, cutTop = 0;
    if (!clipRect(r, &cutLeft, &cutTop)) return;
    const std::int32_t firstX = (-cutLeft) % tileWidth;
    std::int32_t ty = (-cutTop) % tileHeight;
    for (std::int32_t row = r.top; row < r.bottom; ty = 0) {
        const std::int32_t h = std::min(tileHeight - ty, r.bottom - row);
        std::int32_t tx = firstX;
        for (std::int32_t col = r.left; col < r.right; tx = 0) {
            const std::int32_t w = std::min(tileWidth - tx, r.right - col);
            copyArea(col + origin_.x, row + origin_.y, w, h, source, sx + tx, sy + ty);
            col += w;
        }
        row += h;
    }
}

}  // namespace QV::UIA
