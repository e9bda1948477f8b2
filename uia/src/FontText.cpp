// Measuring and drawing text with a font's glyphs.
#include "QV/UIA/Font.h"

#include "QV/UIA/FontManager.h"
#include "QV/UIA/Glyph.h"
#include "QV/UIA/Picture.h"

#include <algorithm>
#include <cmath>

namespace QV::UIA {
namespace {

inline bool endsLine(char16_t c) { return c == 0 || c == u'\n'; }

// Weight w = g x a / 255; the colour mixes with weights w and 256 - w and the alpha builds up.
inline std::uint32_t glyphBlend(std::uint32_t d, std::uint32_t colour, std::uint32_t w) {
    const std::uint32_t nw = 256 - w;
    const std::uint32_t r = (w * ((colour >> 16) & 0xFF) + ((d >> 16) & 0xFF) * nw) >> 8;
    const std::uint32_t g = (w * ((colour >> 8) & 0xFF) + ((d >> 8) & 0xFF) * nw) >> 8;
    const std::uint32_t b = (w * (colour & 0xFF) + (d & 0xFF) * nw) >> 8;
    const std::uint32_t a = std::min<std::uint32_t>((d >> 24) + w, 255);
    return (a << 24) | ((r & 0xFF) << 16) | ((g & 0xFF) << 8) | (b & 0xFF);
}

}  // namespace

std::int32_t Font::roundAdvance(const Glyph* glyph) const {
    if (!glyph) return 0;
    const double x = glyph->advance / 64.0;
    const double shift = roundingMode_ == RoundDown ? -0.5 : roundingMode_ == RoundUp ? 0.5 : 0.0;
    return static_cast<std::int32_t>(std::nearbyint(x + shift));
}

std::int32_t Font::getTextWidth(const char16_t* text, std::int32_t count) const {
    if (!text) return 0;
    std::int32_t width = 0;
    for (std::int32_t i = 0; (count < 0 || i < count) && !endsLine(text[i]); ++i) width += roundAdvance(getGlyph(text[i]));
    return width;
}

std::int32_t Font::getCharIndexAtWidth(const char16_t* text, std::int32_t width, bool strict) const {
    if (width <= 0 || !text) return 0;
    std::int32_t sum = 0, count = 0;
    for (; !endsLine(text[count]); ++count) {
        const std::int32_t next = sum + roundAdvance(getGlyph(text[count]));
        if (next <= width) {
            sum = next;
            continue;
        }
        if (!strict && next - width < width - sum) ++count;
        break;
    }
    return count;
}

void Font::drawGlyph(Picture& picture, std::int32_t penX, std::int32_t baseline, const Glyph& glyph,
                     std::uint32_t colour) {
    if (!picture.getPixels()) return;
    const GP::Rect clip = picture.getClipBounds();
    const Picture::tPoint origin = picture.getOrigin();
    const std::uint32_t alpha = colour >> 24;
    const std::int32_t x0 = penX + glyph.left, y0 = baseline - glyph.top;
    const std::int32_t rowFirst = std::max(0, clip.top - y0), rowEnd = std::min(glyph.rows, clip.bottom - y0);
    const std::int32_t colFirst = std::max(0, clip.left - x0), colEnd = std::min(glyph.width, clip.right - x0);
    for (std::int32_t r = rowFirst; r < rowEnd; ++r) {
        const std::uint8_t* coverage = glyph.coverage.data() + static_cast<std::size_t>(r) * glyph.pitch;
        std::uint32_t* row = picture.getRow(y0 + r + origin.y) + x0 + origin.x;
        for (std::int32_t c = colFirst; c < colEnd; ++c) {
            const std::uint32_t w = coverage[c] * alpha / 255;
            if (w) row[c] = glyphBlend(row[c], colour, w);
        }
    }
}

// The width of a line for placing it: the measuring stops once it reaches the limit.
std::int32_t Font::lineWidth(const char16_t* line, std::int32_t limit) const {
    std::int32_t width = 0;
    for (const char16_t* p = line; !endsLine(*p) && width < limit; ++p) width += roundAdvance(getGlyph(*p));
    return width;
}

void Font::drawText(Picture& picture, const GP::Rect& rect, const char16_t* text, std::uint32_t colour,
                    std::int32_t flags, std::int32_t lineSpacing) const {
    if (!isOpen() || !text || !*text || rect.right <= rect.left || rect.bottom <= rect.top) return;
    Picture::ClipScope scope(picture, rect);
    std::int32_t lines = 1;
    for (const char16_t* p = text; *p; ++p) lines += *p == u'\n';
    const std::int32_t lineHeight = getLineHeight(), ascent = getAscent();
    const std::int32_t rectWidth = rect.right - rect.left, rectHeight = rect.bottom - rect.top;
    const std::int32_t blockHeight = lines * lineHeight + (lines - 1) * lineSpacing;
    std::int32_t baseline;
    if (flags & +eTextFlag::Bottom)
        baseline = rect.bottom - blockHeight + ascent;
    else if (flags & +eTextFlag::Top)
        baseline = rect.top + ascent;
    else
        baseline = rect.top + ascent + (rectHeight - blockHeight) / 2;

    const char16_t* p = text;
    while (*p) {
        if (baseline > rect.bottom) break;
        if (baseline + lineHeight < rect.top) {
            while (!endsLine(*p)) ++p;
        } else {
            std::int32_t pen = rect.left;
            if (!(flags & +eTextFlag::Left)) {
                const std::int32_t width = lineWidth(p, rectWidth);
                if (width < rectWidth)
                    pen = (flags & +eTextFlag::Right) ? rect.right - width : rect.left + (rectWidth - width + 1) / 2;
            }
            for (; !endsLine(*p); ++p) {
                if (pen >= rect.right) continue;
                const Glyph* glyph = getGlyph(*p);
                if (glyph) drawGlyph(picture, pen, baseline, *glyph, colour);
                pen += roundAdvance(glyph);
            }
        }
        if (*p == u'\n') {
            ++p;
            baseline += lineHeight + lineSpacing;
        }
    }
}

}  // namespace QV::UIA
