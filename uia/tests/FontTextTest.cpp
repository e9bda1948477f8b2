// Advance rounding, widths, fitting counts, the glyph blend and the placing of text blocks.
// Glyph pixels are compared with drawings of the same code path, never with literals.
#include "PictureTestSupport.h"
#include "UiaFixture.h"

#include "QV/UIA/Font.h"
#include "QV/UIA/FontDescription.h"
#include "QV/UIA/FontManager.h"

#include <gtest/gtest.h>

using QV::GP::Rect;
using QV::UIA::eTextFlag;
using QV::UIA::Font;
using QV::UIA::FontDescription;
using QV::UIA::FontManager;
using QV::UIA::Glyph;
using QV::UIA::Picture;

namespace {

constexpr std::uint32_t kInk = 0xFF000000;

Glyph advanceOnly(std::int32_t advance) {
    Glyph g;
    g.advance = advance;
    return g;
}

Glyph fullPixel() {
    Glyph g;
    g.width = g.rows = g.pitch = 1;
    g.top = 1;
    g.coverage = {255};
    return g;
}

class FontTextTest : public UiaTest {
protected:
    void SetUp() override {
        UiaTest::SetUp();
        FontDescription d = FontDescription::getDefault();
        d.size = 16;  // DejaVu Sans digits are 10 pixels wide here
        d.fontManager = &manager;
        ASSERT_TRUE(font.openResource(d));
        ASSERT_EQ(10, font.roundAdvance(font.getGlyph('0')));
    }
    // A transparent picture with text drawn by the font.
    std::unique_ptr<Picture> drawn(int width, int height, const Rect& rect, const char16_t* text, std::int32_t flags,
                                   std::int32_t spacing = 0) {
        auto p = makePicture(width, height, 0);
        font.drawText(*p, rect, text, kInk, flags, spacing);
        return p;
    }
    FontManager manager;
    Font font;
};

// The bounding box of the pixels that are not 0; empty when there is none.
Rect inkBox(const Picture& p) {
    Rect box{p.getWidth(), p.getHeight(), 0, 0};
    for (int y = 0; y < p.getHeight(); ++y)
        for (int x = 0; x < p.getWidth(); ++x)
            if (pixelAt(p, x, y)) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x + 1);
                box.bottom = std::max(box.bottom, y + 1);
            }
    return box.isEmpty() ? Rect{} : box;
}

// Whether b is a moved by (dx, dy), with nothing else drawn.
bool isShifted(const Picture& a, const Picture& b, int dx, int dy) {
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x) {
            const int sx = x - dx, sy = y - dy;
            const bool inA = sx >= 0 && sy >= 0 && sx < a.getWidth() && sy < a.getHeight();
            if (pixelAt(b, x, y) != (inA ? pixelAt(a, sx, sy) : 0u)) return false;
        }
    return true;
}

}  // namespace

TEST(FontText, RoundAdvanceModes) {
    struct tCase {
        std::int32_t mode, advance, pixels;
    } cases[] = {
        {Font::RoundNearest, 192, 3}, {Font::RoundNearest, 160, 2}, {Font::RoundNearest, 224, 4},
        {Font::RoundDown, 192, 2},    {Font::RoundDown, 160, 2},    {Font::RoundUp, 192, 4},
        {Font::RoundUp, 160, 3},
    };
    Font f;
    EXPECT_EQ(Font::RoundNearest, f.getRoundingMode());
    EXPECT_EQ(0, f.roundAdvance(nullptr));
    for (const auto& c : cases) {
        f.setRoundingMode(c.mode);
        const Glyph g = advanceOnly(c.advance);
        EXPECT_EQ(c.pixels, f.roundAdvance(&g)) << c.mode << " " << c.advance;
    }
}

TEST(FontText, GlyphBlendBuildsUpAlpha) {
    struct tCase {
        std::uint32_t background, colour, expected;
    } cases[] = {
        {0x00000000, 0xFF0000FF, 0xFF0000FE},  // blue (255 x 255) >> 8, alpha 0 + 255
        {0xFFFFFFFF, 0xFF0000FF, 0xFF0000FF},  // red and green (255 x 1) >> 8 = 0
        {0x10000000, 0x800000FF, 0x9000007F},  // w = 128: alpha 16 + 128, blue (128 x 255) >> 8
        {0xF0000000, 0xFF000000, 0xFF000000},  // alpha stops at 255
        {0x12345678, 0x00FFFFFF, 0x12345678},  // w = 0 leaves the pixel alone
    };
    const Glyph g = fullPixel();
    for (const auto& c : cases) {
        auto p = makePicture(1, 1, c.background);
        Font::drawGlyph(*p, 0, 1, g, c.colour);
        EXPECT_EQ(c.expected, pixelAt(*p, 0, 0)) << std::hex << c.background << " " << c.colour;
    }
    auto p = makePicture(2, 2, 0);  // outside the clip nothing is blended
    p->setClip(Rect{1, 1, 2, 2});
    Font::drawGlyph(*p, 0, 1, g, 0xFFFFFFFF);
    Font::drawGlyph(*p, 5, 1, g, 0xFFFFFFFF);
    EXPECT_EQ((std::vector<std::uint32_t>{0, 0, 0, 0}), pixelsOf(*p));
}

TEST_F(FontTextTest, WidthsStopAtTheFirstLineFeed) {
    EXPECT_EQ(20, font.getTextWidth(u"00\n00", -1));
    EXPECT_EQ(10, font.getTextWidth(u"000", 1));
    EXPECT_EQ(0, font.getTextWidth(u"000", 0));
}

TEST_F(FontTextTest, CharIndexAtWidth) {
    struct tCase {
        std::int32_t width;
        bool strict;
        std::int32_t index;
    } cases[] = {
        {15, false, 1}, {15, true, 1},  // 5 beyond is not smaller than 5 before
        {16, false, 2}, {16, true, 1}, {30, false, 3}, {30, true, 3}, {100, false, 3}, {0, false, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.index, font.getCharIndexAtWidth(u"000", c.width, c.strict)) << c.width;
    EXPECT_EQ(2, font.getCharIndexAtWidth(u"00\n0", 100, true));
}

TEST_F(FontTextTest, HorizontalAlignment) {
    const Rect rect{10, 0, 110, 30};
    auto left = drawn(120, 30, rect, u"00", +eTextFlag::Left);
    auto right = drawn(120, 30, rect, u"00", +eTextFlag::Right);
    auto centred = drawn(120, 30, rect, u"00", 0);
    auto both = drawn(120, 30, rect, u"00", eTextFlag::Left | eTextFlag::Right);
    ASSERT_FALSE(inkBox(*left).isEmpty());
    EXPECT_TRUE(isShifted(*left, *right, 80, 0));      // 100 - 20
    EXPECT_TRUE(isShifted(*left, *centred, 40, 0));    // (100 - 20 + 1) / 2
    EXPECT_TRUE(isShifted(*left, *both, 0, 0));        // Left wins
    EXPECT_GE(inkBox(*left).left, rect.left);
}

TEST_F(FontTextTest, VerticalAlignmentAndLineSpacing) {
    const std::int32_t lh = font.getLineHeight();
    const Rect rect{0, 5, 60, 5 + 4 * lh};
    auto top = drawn(60, 5 + 4 * lh, rect, u"0", eTextFlag::Top | eTextFlag::Left);
    auto bottom = drawn(60, 5 + 4 * lh, rect, u"0", eTextFlag::Bottom | eTextFlag::Top | eTextFlag::Left);
    auto middle = drawn(60, 5 + 4 * lh, rect, u"0", +eTextFlag::Left);
    EXPECT_TRUE(isShifted(*top, *bottom, 0, 3 * lh));  // Bottom wins over Top
    EXPECT_TRUE(isShifted(*top, *middle, 0, 3 * lh / 2));
    // A trailing line feed adds a line and its spacing to the block.
    auto trailing = drawn(60, 5 + 4 * lh, rect, u"0\n", eTextFlag::Bottom | eTextFlag::Left, 3);
    EXPECT_TRUE(isShifted(*top, *trailing, 0, 2 * lh - 3));
    auto spaced = drawn(60, 5 + 4 * lh, rect, u"0\n\n0", eTextFlag::Top | eTextFlag::Left, 2);
    auto second = drawn(60, 5 + 4 * lh, Rect{0, 5 + 2 * (lh + 2), 60, 5 + 4 * lh}, u"0", eTextFlag::Top | eTextFlag::Left);
    auto firstOnly = drawn(60, 5 + 4 * lh, rect, u"0", eTextFlag::Top | eTextFlag::Left);
    for (int i = 0; i < spaced->getWidth() * spaced->getHeight(); ++i)
        ASSERT_EQ(spaced->getPixels()[i], firstOnly->getPixels()[i] | second->getPixels()[i]) << i;
}

TEST_F(FontTextTest, ThreeLinesInOneLineCentreTheMiddleOne) {
    const std::int32_t lh = font.getLineHeight();
    const Rect rect{0, 2 * lh, 40, 3 * lh};
    auto three = drawn(40, 5 * lh, rect, u"0\n1\n0", +eTextFlag::Left);
    auto one = drawn(40, 5 * lh, rect, u"1", +eTextFlag::Left);
    EXPECT_TRUE(isShifted(*one, *three, 0, 0));
}

TEST_F(FontTextTest, WideLinesStartAtTheLeftAndAreCutAtTheRight) {
    const Rect rect{5, 0, 40, 20};
    auto right = drawn(60, 20, rect, u"0000000", +eTextFlag::Right);
    auto left = drawn(60, 20, rect, u"0000000", +eTextFlag::Left);
    auto centred = drawn(60, 20, rect, u"0000000", 0);
    EXPECT_TRUE(isShifted(*left, *right, 0, 0));
    EXPECT_TRUE(isShifted(*left, *centred, 0, 0));
    const Rect box = inkBox(*left);
    EXPECT_GE(box.left, 5);
    EXPECT_LE(box.right, 40);
}

TEST_F(FontTextTest, NothingIsDrawnForEmptyTextOrRectangles) {
    auto p = drawn(20, 20, Rect{0, 0, 20, 20}, u"", 0);
    auto q = drawn(20, 20, Rect{5, 5, 5, 20}, u"0", 0);
    Font closed;
    auto r = makePicture(20, 20, 0);
    closed.drawText(*r, Rect{0, 0, 20, 20}, u"0", kInk, 0, 0);
    for (const Picture* pic : {p.get(), q.get(), r.get()}) EXPECT_TRUE(inkBox(*pic).isEmpty());
}

TEST_F(FontTextTest, TextOnATransparentPictureLeavesItsCoverageInAlpha) {
    auto p = drawn(40, 30, Rect{0, 0, 40, 30}, u"0", 0);
    std::uint32_t strongest = 0;
    bool colourStaysBlack = true;
    for (std::uint32_t px : pixelsOf(*p)) {
        strongest = std::max(strongest, px >> 24);
        colourStaysBlack = colourStaysBlack && (px & 0xFFFFFF) == 0;
    }
    EXPECT_EQ(255u, strongest);
    EXPECT_TRUE(colourStaysBlack);
}
