// The paint and copy blends, runs, rectangles, lines, blits and tiles.
#include "PictureTestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

using QV::GP::Rect;
using QV::UIA::Picture;

namespace {

constexpr std::uint32_t kBlack = 0xFF000000, kWhite = 0xFFFFFFFF;

std::set<std::pair<int, int>> pixelsDifferentFrom(const Picture& p, std::uint32_t background) {
    std::set<std::pair<int, int>> out;
    for (int y = 0; y < p.getHeight(); ++y)
        for (int x = 0; x < p.getWidth(); ++x)
            if (pixelAt(p, x, y) != background) out.insert({x, y});
    return out;
}

// A source whose pixel (x, y) is opaque and holds x in blue and y in green.
std::unique_ptr<Picture> coordinateSource(int width, int height) {
    auto p = makePicture(width, height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) p->getRow(y)[x] = 0xFF000000u | (static_cast<std::uint32_t>(y) << 8) | x;
    return p;
}

}  // namespace

TEST(PictureDrawing, PaintBlend) {
    struct tCase {
        std::uint32_t background, colour, expected;
    } cases[] = {
        {kBlack, 0x80FFFFFF, 0x007F7F7F},  // (255 x 128) >> 8, alpha byte 0
        {kWhite, 0x80FFFFFF, 0x00FFFFFF},
        {kBlack, 0xFF123456, 0xFF123456},  // opaque: stored as it is
        {0x11223344, 0xFF123456, 0xFF123456},
        {kWhite, 0x00123456, kWhite},      // transparent: nothing written
    };
    for (const auto& c : cases) {
        auto p = makePicture(1, 1, c.background);
        p->blendPixel(0, 0, c.colour);
        EXPECT_EQ(c.expected, pixelAt(*p, 0, 0)) << std::hex << c.colour;
        auto q = makePicture(3, 1, c.background);
        q->fillRectangle(0, 0, 3, 1, c.colour);
        EXPECT_EQ(c.expected, pixelAt(*q, 2, 0)) << std::hex << c.colour;
    }
}

TEST(PictureDrawing, BlendPixelIgnoresPointsOutsideThePicture) {
    auto p = makePicture(2, 2, 0);
    p->setOrigin({1, 1});
    p->blendPixel(-2, 0, kWhite);
    p->blendPixel(1, 1, kWhite);
    p->blendPixel(0, 0, kWhite);
    EXPECT_EQ((std::set<std::pair<int, int>>{{1, 1}}), pixelsDifferentFrom(*p, 0));
}

TEST(PictureDrawing, RunsAndFillsStayInsideTheClip) {
    auto p = makePicture(10, 10, 0);
    p->setClip(Rect{2, 2, 5, 5});
    p->drawHorizontalLine(0, 3, 10, kWhite);
    p->drawVerticalLine(4, 0, 0, kWhite);  // zero length draws nothing
    p->fillRectangle(3, 0, 1, 10, kWhite);
    p->fillRectangle(0, 0, 0, 5, kWhite);
    EXPECT_EQ((std::set<std::pair<int, int>>{{2, 3}, {3, 3}, {4, 3}, {3, 2}, {3, 4}}), pixelsDifferentFrom(*p, 0));

    auto q = makePicture(4, 3, 0);  // rows as wide as the picture: one run
    q->fillRectangle(-1, 1, 6, 5, kWhite);
    EXPECT_EQ((std::vector<std::uint32_t>{0, 0, 0, 0, kWhite, kWhite, kWhite, kWhite, kWhite, kWhite, kWhite, kWhite}),
              pixelsOf(*q));
}

TEST(PictureDrawing, RectangleOutlines) {
    struct tCase {
        int height;
        std::set<std::pair<int, int>> drawn;
    } cases[] = {
        {1, {{1, 1}, {2, 1}, {3, 1}}},
        {2, {{1, 1}, {2, 1}, {3, 1}, {1, 2}, {2, 2}, {3, 2}}},
        {3, {{1, 1}, {2, 1}, {3, 1}, {1, 2}, {3, 2}, {1, 3}, {2, 3}, {3, 3}}},
    };
    for (const auto& c : cases) {
        auto p = makePicture(6, 6, 0);
        p->drawRectangle(1, 1, 3, c.height, kWhite);
        EXPECT_EQ(c.drawn, pixelsDifferentFrom(*p, 0)) << c.height;
    }
    auto p = makePicture(6, 6, 0);  // a side cut off by the clip is not drawn
    p->setClip(Rect{0, 2, 6, 6});
    p->drawRectangle(1, 1, 3, 3, kWhite);
    EXPECT_EQ((std::set<std::pair<int, int>>{{1, 2}, {3, 2}, {1, 3}, {2, 3}, {3, 3}}), pixelsDifferentFrom(*p, 0));
}

TEST(PictureDrawing, BresenhamLinesLeaveTheEndPointOut) {
    struct tCase {
        int x1, y1, x2, y2;
        std::set<std::pair<int, int>> drawn;
    } cases[] = {
        {0, 0, 3, 0, {{0, 0}, {1, 0}, {2, 0}}},
        {2, 2, 2, 2, {}},
        {0, 0, 2, 2, {{0, 0}, {1, 1}}},
        {3, 0, 0, 0, {{3, 0}, {2, 0}, {1, 0}}},
        {0, 0, 4, 2, {{0, 0}, {1, 1}, {2, 1}, {3, 2}}},  // the error starts at 2|dy| - |dx| = 0
        {1, 5, 1, 2, {{1, 5}, {1, 4}, {1, 3}}},
    };
    for (const auto& c : cases) {
        auto p = makePicture(6, 6, 0);
        p->drawLine(c.x1, c.y1, c.x2, c.y2, kWhite);
        EXPECT_EQ(c.drawn, pixelsDifferentFrom(*p, 0)) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
    }
    auto p = makePicture(6, 6, 0);
    p->setClip(Rect{1, 0, 3, 6});
    p->drawLine(0, 0, 5, 0, kWhite);
    EXPECT_EQ((std::set<std::pair<int, int>>{{1, 0}, {2, 0}}), pixelsDifferentFrom(*p, 0));
}

TEST(PictureDrawing, AntialiasedLineEndsAreHalfCovered) {
    auto p = makePicture(12, 5, kBlack);
    p->drawLineAntialiased(0.0f, 2.0f, 10.0f, 2.0f, kWhite);
    // End columns: 255 x (u - u/2) / u = 127, painted over black: (255 x 127) >> 8 = 126.
    EXPECT_EQ(0x007E7E7Eu, pixelAt(*p, 0, 2));
    for (int x = 1; x < 10; ++x) EXPECT_EQ(kWhite, pixelAt(*p, x, 2)) << x;
    EXPECT_EQ(0x007E7E7Eu, pixelAt(*p, 10, 2));
    EXPECT_EQ(11u, pixelsDifferentFrom(*p, kBlack).size());

    // The same line transposed lands on the transposed pixels, whichever end comes first.
    auto q = makePicture(5, 12, kBlack);
    q->drawLineAntialiased(2.0f, 10.0f, 2.0f, 0.0f, kWhite);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(pixelAt(*p, i, 2), pixelAt(*q, 2, i)) << i;

    // Between rows, the coverage splits between the two pixels of a column.
    auto r = makePicture(12, 5, kBlack);
    r->drawLineAntialiased(0.0f, 1.5f, 10.0f, 1.5f, 0xFF00FF00);
    const std::uint32_t upper = pixelAt(*r, 5, 1), lower = pixelAt(*r, 5, 2);
    EXPECT_EQ(0x00007E00u, upper);  // alpha 127 each: (255 x 127) >> 8 = 126
    EXPECT_EQ(upper, lower);

    auto s = makePicture(12, 5, kBlack);  // a clip the line's box misses
    s->setClip(Rect{0, 4, 12, 5});
    s->drawLineAntialiased(0.0f, 1.0f, 10.0f, 1.0f, kWhite);
    EXPECT_TRUE(pixelsDifferentFrom(*s, kBlack).empty());
}

TEST(PictureDrawing, CopyBlendKeepsTheSourceAlpha) {
    struct tCase {
        std::uint32_t background, source, expected;
    } cases[] = {
        {kBlack, 0x80FFFFFF, 0x807F7F7F},  // (255 x 128) >> 8
        {kWhite, 0x80FFFFFF, 0x80FEFEFE},  // (255 x 128 + 255 x 127) >> 8
        {kWhite, 0x00000000, kWhite},
        {kWhite, 0xFF102030, 0xFF102030},
    };
    for (const auto& c : cases) {
        auto source = makePicture(1, 1, c.source);
        source->setHasAlpha(true);
        auto p = makePicture(1, 1, c.background);
        p->blit(0, 0, 1, 1, *source, 0, 0);
        EXPECT_EQ(c.expected, pixelAt(*p, 0, 0)) << std::hex << c.source;
    }
    auto opaque = makePicture(1, 1, 0x80FFFFFF);  // without hasAlpha the words are copied
    auto p = makePicture(1, 1, kBlack);
    p->blit(0, 0, 1, 1, *opaque, 0, 0);
    EXPECT_EQ(0x80FFFFFFu, pixelAt(*p, 0, 0));
}

// Every alpha over varied colours, in rows long enough for the four-pixel steps and a tail, with
// opaque and clear pixels mixed in: each pixel is the one-pixel copy blend.
TEST(PictureDrawing, WideBlendsEqualTheOnePixelBlend) {
    auto expected = [](std::uint32_t d, std::uint32_t s) {
        const std::uint32_t a = s >> 24;
        if (a == 255) return s;
        if (a == 0) return d;
        std::uint32_t out = s & 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8)
            out |= ((((s >> shift) & 0xFF) * a + ((d >> shift) & 0xFF) * (255 - a)) >> 8) << shift;
        return out;
    };
    const int width = 15;  // eight, four and three pixels
    auto source = makePicture(width, 256, 0);
    source->setHasAlpha(true);
    auto p = makePicture(width, 256, 0);
    std::uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < width; ++x) {
            // Rows 0 and 255 are wholly clear and wholly opaque; the others mix in both kinds.
            const std::uint32_t mixed = x % 7 == 2 ? 255u : x % 7 == 5 ? 0u : static_cast<std::uint32_t>(y);
            const std::uint32_t alpha = y == 0 || y == 255 ? static_cast<std::uint32_t>(y) : mixed;
            source->getRow(y)[x] = alpha << 24 | (next() & 0xFFFFFF);
            p->getRow(y)[x] = next();
        }
    std::vector<std::uint32_t> want;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < width; ++x) want.push_back(expected(p->getRow(y)[x], source->getRow(y)[x]));
    p->blit(0, 0, width, 256, *source, 0, 0);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < width; ++x)
            ASSERT_EQ(pixelAt(*p, x, y), want[static_cast<std::size_t>(y) * width + x]) << x << "," << y;
}

TEST(PictureDrawing, BlitMovesTheSourceCornerWithTheClip) {
    auto source = coordinateSource(8, 8);
    auto p = makePicture(6, 6, 0);
    p->setOrigin({1, 1});
    p->setClip(Rect{1, 1, 3, 3});
    p->blit(-1, 0, 5, 5, *source, 2, 2);
    // Picture pixel (2, 2) is origin-relative (1, 1): two columns and one row cut off.
    EXPECT_EQ(0xFF000304u, pixelAt(*p, 2, 2));
    EXPECT_EQ(0xFF000405u, pixelAt(*p, 3, 3));
    EXPECT_EQ(4u, pixelsDifferentFrom(*p, 0).size());

    auto q = makePicture(4, 4, 0);  // a source rectangle reaching past the source reads nothing beyond it
    q->blit(0, 0, 4, 4, *source, 6, 6);
    EXPECT_EQ(4u, pixelsDifferentFrom(*q, 0).size());
    q->blit(0, 0, 0, 4, *source, 0, 0);
    EXPECT_EQ(4u, pixelsDifferentFrom(*q, 0).size());
}

TEST(PictureDrawing, TilesStayAnchoredToTheUnclippedCorner) {
    auto source = coordinateSource(12, 4);
    auto p = makePicture(30, 2, 0);
    p->blitTiled(0, 0, 25, 2, *source, 1, 0, 10, 2);
    for (int x = 0; x < 25; ++x) EXPECT_EQ(0xFF000000u | (1 + x % 10), pixelAt(*p, x, 0)) << x;
    for (int x = 25; x < 30; ++x) EXPECT_EQ(0u, pixelAt(*p, x, 0));

    auto q = makePicture(30, 5, 0);
    q->setClip(Rect{3, 1, 30, 5});
    q->blitTiled(0, 0, 25, 5, *source, 0, 1, 10, 3);
    EXPECT_EQ(0u, pixelAt(*q, 2, 1));
    EXPECT_EQ(0xFF000203u, pixelAt(*q, 3, 1));  // tile column 3, tile row 1
    EXPECT_EQ(0xFF000100u, pixelAt(*q, 10, 3)); // the third row starts the tile again
    EXPECT_EQ(0xFF000304u, pixelAt(*q, 24, 2));

    auto r = makePicture(4, 4, 0);
    r->blitTiled(0, 0, 4, 4, *source, 0, 0, 0, 2);
    EXPECT_TRUE(pixelsDifferentFrom(*r, 0).empty());
}
