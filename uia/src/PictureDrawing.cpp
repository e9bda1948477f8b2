// Pixels, runs, rectangles and lines, all with the paint blend.
#include "QV/UIA/Picture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace QV::UIA {
namespace {

// Weights a and 256 - a; the alpha byte ends up 0.
inline std::uint32_t paintBlend(std::uint32_t d, std::uint32_t s, std::uint32_t a) {
    // With a = 128, a source channel of 200 and a destination channel of 100 give (25600 + 12800)
    // >> 8 = 150.
    const std::uint32_t na = 256 - a;
    const std::uint32_t r = ((((s >> 16) & 0xFF) * a + ((d >> 16) & 0xFF) * na) >> 8) & 0xFF;
    const std::uint32_t g = ((((s >> 8) & 0xFF) * a + ((d >> 8) & 0xFF) * na) >> 8) & 0xFF;
    const std::uint32_t b = (((s & 0xFF) * a + (d & 0xFF) * na) >> 8) & 0xFF;
    return (r << 16) | (g << 8) | b;
}

// Alpha 255 stores the colour with its alpha byte forced to 255, and 0 leaves the pixel unchanged.
// Values in between go through paintBlend, whose result has alpha byte 0.
inline void paint(std::uint32_t& pixel, std::uint32_t colour, std::uint32_t a) {
    if (a >= 255)
        pixel = (colour & 0x00FFFFFF) | 0xFF000000;
    else if (a)
        pixel = paintBlend(pixel, colour, a);
}

// The test is half-open: right and bottom are outside.
inline bool inside(const GP::Rect& r, std::int32_t x, std::int32_t y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// Floor division and a non-negative remainder.
inline std::int64_t floorDiv(std::int64_t p, std::int64_t u) {
    // For example, -7 / 2 truncates to -3 with remainder -1; the signs differ, so q becomes -4.
    std::int64_t q = p / u;
    if ((p % u != 0) && ((p < 0) != (u < 0))) --q;
    return q;
}

}  // namespace

// x and y are origin-relative, and the add is done in 64 bits so a large origin cannot wrap. Only
// the picture bounds are checked here, not the clip.
void Picture::blendPixel(std::int32_t x, std::int32_t y, std::uint32_t colour) {
    const std::int64_t px = std::int64_t{x} + origin_.x;
    const std::int64_t py = std::int64_t{y} + origin_.y;
    if (!pixels_ || px < 0 || py < 0 || px >= width_ || py >= height_) return;
    paint(pixels_[py * width_ + px], colour, colour >> 24);
}

// Opaque colours are stored, fully transparent ones draw nothing, the rest are blended.
void Picture::paintRun(std::uint32_t* run, std::int32_t count, std::uint32_t colour) {
    // The comparisons read the alpha byte directly: values from 0xFF000000 up have alpha 255, and
    // those below 0x01000000 have alpha 0.
    if (colour >= 0xFF000000) {
        std::fill_n(run, count, colour);
    } else if (colour >= 0x01000000) {
        const std::uint32_t a = colour >> 24;
        for (std::int32_t i = 0; i < count; ++i) run[i] = paintBlend(run[i], colour, a);
    }
}

// A line is a one-pixel rectangle, so it is clipped and blended exactly like a fill.
void Picture::drawHorizontalLine(std::int32_t x, std::int32_t y, std::int32_t length, std::uint32_t colour) {
    fillRectangle(x, y, length, 1, colour);
}

void Picture::drawVerticalLine(std::int32_t x, std::int32_t y, std::int32_t length, std::uint32_t colour) {
    fillRectangle(x, y, 1, length, colour);
}

void Picture::fillRectangle(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                            std::uint32_t colour) {
    // Colours below 0x01000000 have alpha 0 and would paint nothing.
    if (width < 1 || height < 1 || !pixels_ || colour < 0x01000000) return;
    GP::Rect r{x, y, x + width, y + height};
    // The clipped rectangle is origin-relative; adding the origin gives the pixel position.
    if (!clipRect(r)) return;
    const std::int32_t px = r.left + origin_.x;
    const std::int32_t py = r.top + origin_.y;
    const std::int32_t w = r.right - r.left;
    const std::int32_t h = r.bottom - r.top;
    // A single row, or a rectangle as wide as the picture, covers consecutive pixels, so one run
    // of w × h pixels from the first row suffices.
    if (h == 1 || w == width_) {
        paintRun(getRow(py) + px, w * h, colour);
        return;
    }
    for (std::int32_t row = 0; row < h; ++row) paintRun(getRow(py + row) + px, w, colour);
}

void Picture::drawRectangle(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                            std::uint32_t colour) {
    // The sides cover only the rows between the top and bottom lines, so no corner is blended
    // twice. A 4 × 3 box paints 4 + 4 + 1 + 1 pixels, and width 1 paints only one side.
    if (width < 1 || height < 1) return;
    drawHorizontalLine(x, y, width, colour);
    if (height >= 2) drawHorizontalLine(x, y + height - 1, width, colour);
    if (height > 2) {
        drawVerticalLine(x, y + 1, height - 2, colour);
        if (width > 1) drawVerticalLine(x + width - 1, y + 1, height - 2, colour);
    }
}

// This is integer Bresenham from (x1, y1), stopping before (x2, y2): (0,0)–(3,0) plots x = 0, 1,
// 2. plot checks the clip in origin-relative coordinates, and blendPixel then checks the picture.
void Picture::drawLine(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, std::uint32_t colour) {
    const GP::Rect clip = getClipBounds();
    auto plot = [&](std::int32_t x, std::int32_t y) {
        if (inside(clip, x, y)) blendPixel(x, y, colour);
    };
    const std::int32_t dx = x2 - x1, dy = y2 - y1;
    const std::int32_t sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    const std::int32_t ax = std::abs(dx), ay = std::abs(dy);
    std::int32_t x = x1, y = y1;
    // The line is x-major only when strictly wider than tall; diagonals take the y-major branch.
    if (2 * ay < 2 * ax) {
        // A non-negative error means the line has drifted half a pixel or more off the minor axis,
        // so the minor coordinate steps and the error drops by 2 × ax.
        std::int32_t error = 2 * ay - ax;
        for (;;) {
            plot(x, y);
            if (x + sx == x2) break;
            if (error >= 0) {
                y += sy;
                error -= 2 * ax;
            }
            error += 2 * ay;
            x += sx;
        }
    } else {
        // Reached with dy = 0 only when dx is also 0, so a zero-length line draws nothing.
        if (dy == 0) return;
        std::int32_t error = 2 * ax - ay;
        for (;;) {
            plot(x, y);
            if (y + sy == y2) break;
            if (error >= 0) {
                x += sx;
                error -= 2 * ay;
            }
            error += 2 * ax;
            y += sy;
        }
    }
}

// u and t are the line's extents scaled by the colour's alpha, and each column's row position P is
// kept in units of 1/u, so coverage comes out directly in alpha units. A zero alpha makes u zero,
// and nothing is drawn.
void Picture::drawLineAntialiased(float x1, float y1, float x2, float y2, std::uint32_t colour) {
    if (!pixels_) return;
    const GP::Rect clip = getClipBounds();
    if (clipActive_) {
        const float l = std::min(x1, x2), r = std::max(x1, x2), t = std::min(y1, y2), b = std::max(y1, y2);
        // The bounding box is padded a pixel each way because coverage spills into the
        // neighbouring row and column.
        if (r + 1 < clip.left || l - 1 >= clip.right || b + 1 < clip.top || t - 1 >= clip.bottom) return;
    }
    const std::int64_t alpha = colour >> 24;
    std::int64_t u = static_cast<std::int64_t>((x2 - x1) * static_cast<float>(alpha));
    std::int64_t t = static_cast<std::int64_t>((y2 - y1) * static_cast<float>(alpha));
    // A steep line is transposed so that columns run along the longer axis; plot swaps them back.
    const bool transposed = std::llabs(u) < std::llabs(t);
    if (transposed) {
        std::swap(x1, y1);
        std::swap(x2, y2);
        std::swap(u, t);
    }
    // Endpoints are ordered so that columns ascend, and u ends up positive.
    if (x1 > x2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
        u = -u;
        t = -t;
    }
    if (u == 0) return;
    auto plot = [&](std::int64_t column, std::int64_t row, std::int64_t a) {
        const std::int64_t x = transposed ? row : column;
        const std::int64_t y = transposed ? column : row;
        // The clip bounds lie inside the picture, so this check also keeps the index in range.
        if (a <= 0 || x < clip.left || x >= clip.right || y < clip.top || y >= clip.bottom) return;
        paint(pixels_[(y + origin_.y) * width_ + (x + origin_.x)], colour, static_cast<std::uint32_t>(a));
    };
    // A column gets two pixels, split by the fraction of its position P (scaled by u).
    auto column = [&](std::int64_t c, std::int64_t p, std::int64_t scale, bool scaleFromEnd) {
        const std::int64_t row = floorDiv(p, u);
        const std::int64_t f = p - row * u;
        std::int64_t upper = (u - f) * alpha / u;
        std::int64_t lower = f * alpha / u;
        // Only the end columns pass a scale. The first keeps u - scale, the part of the pixel from
        // the endpoint on, and the last keeps scale.
        if (scale >= 0) {
            upper = upper * (scaleFromEnd ? scale : u - scale) / u;
            lower = lower * (scaleFromEnd ? scale : u - scale) / u;
        }
        plot(c, row, upper);
        plot(c, row + 1, lower);
    };
    auto modU = [&](std::int64_t v) { return v - floorDiv(v, u) * u; };
    // For example, alpha 255 from (2,1) to (6,3) gives u = 1020 and t = 510. Column 2 has P =
    // 1020, so row 1 gets 255, halved by h1 = 510 to 127. Columns 3–5 start with P = 1530, so rows
    // 1 and 2 get 127 each. Column 6 is halved by h2 = 510.
    const auto c1 = static_cast<std::int64_t>(std::floor(x1 + 0.5f));
    const auto p1 = static_cast<std::int64_t>(std::floor(y1 * u + (c1 - x1) * t));
    const std::int64_t h1 = modU(static_cast<std::int64_t>(std::floor((x1 + 0.5f) * u)));
    const auto c2 = static_cast<std::int64_t>(std::floor(x2 + 0.5f));
    const auto p2 = static_cast<std::int64_t>(std::floor(y2 * u + (c2 - x2) * t));
    const std::int64_t h2 = modU(static_cast<std::int64_t>(std::floor((x2 + 0.5f) * u)));
    column(c1, p1, h1, false);
    std::int64_t p = p1 + t;
    for (std::int64_t c = c1 + 1; c < c2; ++c, p += t) column(c, p, -1, false);
    // When both ends round to one column, only the first column is drawn.
    if (c2 > c1) column(c2, p2, h2, true);
}

}  // namespace QV::UIA
