// Frames of a strip, nine-slice drawing and the masks of wholly transparent sections.
#include "QV/UIA/Picture.h"

#include <algorithm>

namespace QV::UIA {
namespace {

// Borders in pixels; an axis whose flag is unset keeps zeros.
struct tBorders {
    std::int32_t left = 0, right = 0, top = 0, bottom = 0;
};

// Left and right are read only under LeftRight, and top and bottom only under TopBottom.
tBorders bordersOf(const Picture& p) {
    tBorders b;
    if (p.getBorderFlags() & PictureProperties::LeftRight) {
        b.left = p.getLeftBorder();
        b.right = p.getRightBorder();
    }
    if (p.getBorderFlags() & PictureProperties::TopBottom) {
        b.top = p.getTopBorder();
        b.bottom = p.getBottomBorder();
    }
    return b;
}

// The centre of a frame inside its borders; false when it is less than a pixel either way. The
// borders come from style sheets and streams: negative ones, or ones whose sum passes the frame,
// leave no centre.
bool centreOf(const Picture& p, const tBorders& b, std::int32_t& cw, std::int32_t& ch) {
    if (b.left < 0 || b.right < 0 || b.top < 0 || b.bottom < 0) return false;
    // In 64 bits, huge borders cannot wrap into a positive centre. A frame 32 wide with borders 10
    // and 12 has a centre of 10; with 16 and 16 it has none.
    const std::int64_t w = std::int64_t{p.getFrameWidth()} - b.left - b.right;
    const std::int64_t h = std::int64_t{p.getFrameHeight()} - b.top - b.bottom;
    if (w < 1 || h < 1) return false;
    cw = static_cast<std::int32_t>(w);
    ch = static_cast<std::int32_t>(h);
    return true;
}

// Out-of-range indices are clamped, so frame 7 of 4 draws frame 3. Every caller here has at least
// two frames, so the range is never empty.
std::int32_t clampedFrame(const Picture& p, std::int32_t frameIndex) {
    return std::clamp(frameIndex, 0, p.getFrameCount() - 1);
}

}  // namespace

// Frame i begins i frame heights down a vertical strip, or i frame widths along a horizontal one.
bool Picture::frameOffset(std::int32_t frameIndex, std::int32_t& ox, std::int32_t& oy) const {
    // A picture with fewer than two frames has offset (0, 0). The result is false when the offset
    // falls outside the picture, as it does for a zero-sized one.
    ox = oy = 0;
    if (frameCount_ < 2) return true;
    const std::int32_t index = clampedFrame(*this, frameIndex);
    if (isVerticalStrip())
        oy = index * getFrameHeight();
    else
        ox = index * getFrameWidth();
    return ox < width_ && oy < height_;
}

// sourceRect is measured from the chosen frame's corner. Without it, the whole frame is drawn: in
// a 120-wide horizontal strip of 4 frames, index 2 gives left 60 and width 30.
void Picture::drawFrame(std::int32_t x, std::int32_t y, const Picture& source, std::int32_t frameIndex,
                        const GP::Rect* sourceRect) {
    std::int32_t left = 0, top = 0, width = source.width_, height = source.height_;
    if (sourceRect) {
        left = sourceRect->left;
        top = sourceRect->top;
        width = sourceRect->right - sourceRect->left;
        height = sourceRect->bottom - sourceRect->top;
    }
    if (source.frameCount_ >= 2) {
        const std::int32_t index = clampedFrame(source, frameIndex);
        if (source.isVerticalStrip()) {
            top += index * source.getFrameHeight();
            if (!sourceRect) height = source.getFrameHeight();
        } else {
            left += index * source.getFrameWidth();
            if (!sourceRect) width = source.getFrameWidth();
        }
        if (left >= source.width_ || top >= source.height_) return;
    }
    blit(x, y, width, height, source, left, top);
}

void Picture::drawFrameSliced(const GP::Rect& rect, const Picture& source, std::int32_t frameIndex,
                              const GP::Rect* clipRect) {
    // Without borders, the frame is drawn at its own size at rect's top-left, not fitted to rect,
    // and clipRect applies only for this draw.
    if (!source.borderFlags_) {
        if (!clipRect) {
            drawFrame(rect.left, rect.top, source, frameIndex, nullptr);
        } else {
            ClipScope scope(*this, *clipRect);
            drawFrame(rect.left, rect.top, source, frameIndex, nullptr);
        }
        return;
    }
    const tBorders b = bordersOf(source);
    std::int32_t cw = 0, ch = 0;
    if (!centreOf(source, b, cw, ch)) return;
    std::int32_t ox = 0, oy = 0;
    if (!source.frameOffset(frameIndex, ox, oy)) return;
    // A frame with no stored mask gets 0, which draws every section.
    const std::size_t frame = source.frameCount_ < 2 ? 0 : static_cast<std::size_t>(clampedFrame(source, frameIndex));
    const std::int32_t mask = frame < source.sectionMasks_.size() ? source.sectionMasks_[frame] : 0;
    // A set bit marks a section that analyseSections found wholly transparent, so it is skipped.
    auto wanted = [mask](eSection s) { return (mask & s) == 0; };

    // The clip falls back to rect so that the last tiles cannot spill past it; the scope restores
    // the clip when the function returns.
    ClipScope scope(*this, clipRect ? *clipRect : rect);
    // xr and yb are where the right and bottom borders start. For rect 0..100 with left and right
    // borders of 8, xr = 92 and midW = 84.
    const std::int32_t x0 = rect.left, y0 = rect.top, xr = rect.right - b.right, yb = rect.bottom - b.bottom;
    const std::int32_t midW = xr - x0 - b.left, midH = yb - y0 - b.top;
    // Corners are copied once, while edges and the centre are tiled at their source size rather
    // than stretched. A centre 16 wide over midW 84 repeats 5 whole times plus 4 pixels.
    const std::int32_t sxMid = ox + b.left, sxRight = ox + b.left + cw;
    const std::int32_t syMid = oy + b.top, syBottom = oy + b.top + ch;
    if (b.top > 0) {
        if (b.left > 0 && wanted(TopLeft)) blit(x0, y0, b.left, b.top, source, ox, oy);
        if (wanted(Top)) blitTiled(x0 + b.left, y0, midW, b.top, source, sxMid, oy, cw, b.top);
        if (b.right > 0 && wanted(TopRight)) blit(xr, y0, b.right, b.top, source, sxRight, oy);
    }
    if (b.left > 0 && wanted(Left)) blitTiled(x0, y0 + b.top, b.left, midH, source, ox, syMid, b.left, ch);
    if (wanted(Centre)) blitTiled(x0 + b.left, y0 + b.top, midW, midH, source, sxMid, syMid, cw, ch);
    if (b.right > 0 && wanted(Right)) blitTiled(xr, y0 + b.top, b.right, midH, source, sxRight, syMid, b.right, ch);
    if (b.bottom > 0) {
        if (b.left > 0 && wanted(BottomLeft)) blit(x0, yb, b.left, b.bottom, source, ox, syBottom);
        if (wanted(Bottom)) blitTiled(x0 + b.left, yb, midW, b.bottom, source, sxMid, syBottom, cw, b.bottom);
        if (b.right > 0 && wanted(BottomRight)) blit(xr, yb, b.right, b.bottom, source, sxRight, syBottom);
    }
}

void Picture::analyseSections() {
    // The masks are cleared first, so a picture that fails the checks below has none, and
    // drawFrameSliced then draws every section.
    sectionMasks_.clear();
    if (!pixels_ || !borderFlags_ || !hasAlpha_) return;
    const tBorders b = bordersOf(*this);
    std::int32_t cw = 0, ch = 0;
    if (!centreOf(*this, b, cw, ch)) return;
    const std::int32_t fw = getFrameWidth(), fh = getFrameHeight();
    const std::int32_t frames = frameCount_ < 2 ? 1 : frameCount_;
    const std::int32_t bandStart[4] = {0, b.top, b.top + ch, fh};
    const std::int32_t columnStart[4] = {0, b.left, b.left + cw, fw};
    for (std::int32_t f = 0; f < frames; ++f) {
        const std::int32_t ox = isVerticalStrip() ? 0 : f * fw;
        const std::int32_t oy = isVerticalStrip() ? f * fh : 0;
        // Each frame starts with every section marked transparent. A section's bit, 3 × band +
        // column counting from the top left, is cleared at its first pixel with non-zero alpha.
        std::int32_t mask = AllSections;
        for (int band = 0; band < 3; ++band) {
            // A band's rows stop being scanned once all three of its bits (7 << 3 × band) are
            // clear.
            for (std::int32_t y = bandStart[band]; y < bandStart[band + 1] && (mask & (7 << (3 * band))); ++y) {
                const std::uint32_t* row = getRow(oy + y) + ox;
                for (int column = 0; column < 3; ++column) {
                    const std::int32_t bit = 1 << (3 * band + column);
                    if (!(mask & bit)) continue;
                    for (std::int32_t x = columnStart[column]; x < columnStart[column + 1]; ++x) {
                        if (row[x] >> 24) {
                            mask &= ~bit;
                            break;
                        }
                    }
                }
            }
        }
        sectionMasks_.push_back(mask);
    }
}

}  // namespace QV::UIA
