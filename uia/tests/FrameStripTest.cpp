// Frames of a strip, nine-slice drawing and the masks of wholly transparent sections.
#include "PictureTestSupport.h"

#include <gtest/gtest.h>

using QV::GP::Rect;
using QV::UIA::Picture;

namespace {

// Pixel (x, y) is opaque with x in blue and y in green.
std::unique_ptr<Picture> coordinates(int width, int height) {
    auto p = makePicture(width, height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) p->getRow(y)[x] = 0xFF000000u | (static_cast<std::uint32_t>(y) << 8) | x;
    return p;
}

std::uint32_t at(int x, int y) { return 0xFF000000u | (static_cast<std::uint32_t>(y) << 8) | static_cast<std::uint32_t>(x); }

void setBorders(Picture& p, int size) {
    p.setTopBottomBorders(true);
    p.setLeftRightBorders(true);
    p.setTopBorder(size);
    p.setBottomBorder(size);
    p.setLeftBorder(size);
    p.setRightBorder(size);
}

}  // namespace

TEST(FrameStrip, DrawFrameClampsTheIndex) {
    auto strip = coordinates(16, 128);
    strip->setFrameCount(4);
    struct tCase {
        int index, firstRow;
    } cases[] = {{0, 0}, {2, 64}, {3, 96}, {9, 96}};
    for (const auto& c : cases) {
        auto p = makePicture(16, 40, 0);
        p->drawFrame(0, 0, *strip, c.index, nullptr);
        EXPECT_EQ(at(0, c.firstRow), pixelAt(*p, 0, 0)) << c.index;
        EXPECT_EQ(at(15, c.firstRow + 31), pixelAt(*p, 15, 31)) << c.index;
        EXPECT_EQ(0u, pixelAt(*p, 0, 32)) << c.index;  // one frame only
    }
    auto horizontal = coordinates(40, 10);
    horizontal->setHorizontalStrip(true);
    horizontal->setFrameCount(4);
    auto p = makePicture(20, 10, 0);
    const Rect part{2, 3, 5, 6};  // a source rectangle moves with the frame and keeps its size
    p->drawFrame(0, 0, *horizontal, 1, &part);
    EXPECT_EQ(at(12, 3), pixelAt(*p, 0, 0));
    EXPECT_EQ(at(14, 5), pixelAt(*p, 2, 2));
    EXPECT_EQ(0u, pixelAt(*p, 3, 0));
}

TEST(FrameStrip, SlicedDrawingRepeatsEdgesAndCentre) {
    auto frame = coordinates(30, 30);
    setBorders(*frame, 10);
    auto p = makePicture(60, 50, 0);
    p->drawFrameSliced(Rect{5, 5, 55, 45}, *frame, 0, nullptr);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 60; ++x) {
            const int rx = x - 5, ry = y - 5;
            if (rx < 0 || ry < 0 || rx >= 50 || ry >= 40) {
                ASSERT_EQ(0u, pixelAt(*p, x, y)) << x << "," << y;
                continue;
            }
            const int sx = rx < 10 ? rx : rx >= 40 ? rx - 20 : 10 + (rx - 10) % 10;
            const int sy = ry < 10 ? ry : ry >= 30 ? ry - 10 : 10 + (ry - 10) % 10;
            ASSERT_EQ(at(sx, sy), pixelAt(*p, x, y)) << x << "," << y;
        }
}

TEST(FrameStrip, SlicedAtItsOwnSizeBlendsEveryPixelOnce) {
    auto frame = makePicture(30, 30, 0x80FFFFFF);
    frame->setHasAlpha(true);
    setBorders(*frame, 10);
    auto sliced = makePicture(30, 30, 0xFF000000);
    sliced->drawFrameSliced(Rect{0, 0, 30, 30}, *frame, 0, nullptr);
    auto once = makePicture(30, 30, 0xFF000000);
    once->blit(0, 0, 30, 30, *frame, 0, 0);
    EXPECT_EQ(pixelsOf(*once), pixelsOf(*sliced));
}

TEST(FrameStrip, SlicedDrawingStaysInsideTheRectangleOrClip) {
    auto frame = coordinates(30, 30);
    setBorders(*frame, 10);
    auto p = makePicture(40, 40, 0);
    const Rect clip{0, 0, 12, 40};
    p->drawFrameSliced(Rect{5, 5, 35, 35}, *frame, 0, &clip);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            const bool inside = x >= 5 && x < 12 && y >= 5 && y < 35;
            ASSERT_EQ(inside, pixelAt(*p, x, y) != 0) << x << "," << y;
        }
    EXPECT_FALSE(p->isClipActive());  // restored
    // A rectangle narrower than both borders: the corners are still drawn and overlap.
    auto q = makePicture(40, 40, 0);
    q->drawFrameSliced(Rect{0, 0, 15, 30}, *frame, 0, nullptr);
    EXPECT_EQ(at(0, 0), pixelAt(*q, 0, 0));
    EXPECT_EQ(at(4, 0), pixelAt(*q, 4, 0));
    EXPECT_EQ(at(20, 0), pixelAt(*q, 5, 0));  // the right corner starts at 15 - 10, over the left one
    EXPECT_EQ(at(29, 0), pixelAt(*q, 14, 0));
    EXPECT_EQ(0u, pixelAt(*q, 15, 0));
}

TEST(FrameStrip, UnslicedPicturesDrawAtTheirOwnSize) {
    auto frame = coordinates(8, 8);
    auto p = makePicture(20, 20, 0);
    p->drawFrameSliced(Rect{2, 2, 5, 5}, *frame, 0, nullptr);  // not limited to the rectangle
    EXPECT_EQ(at(7, 7), pixelAt(*p, 9, 9));
    auto q = makePicture(20, 20, 0);
    const Rect clip{0, 0, 4, 4};
    q->drawFrameSliced(Rect{2, 2, 5, 5}, *frame, 0, &clip);
    EXPECT_EQ(at(1, 1), pixelAt(*q, 3, 3));
    EXPECT_EQ(0u, pixelAt(*q, 4, 4));
    EXPECT_FALSE(q->isClipActive());
}

TEST(FrameStrip, SectionMasksMarkWhollyTransparentSections) {
    // Two frames side by side, each 30 x 30 with 10-pixel borders: the first has a transparent
    // centre, the second a transparent top row of sections and one opaque pixel in its centre.
    auto strip = makePicture(60, 30, 0xFF336699);
    strip->setHasAlpha(true);
    strip->setHorizontalStrip(true);
    strip->setFrameCount(2);
    setBorders(*strip, 10);
    for (int y = 10; y < 20; ++y)
        for (int x = 10; x < 20; ++x) strip->getRow(y)[x] = 0x00FFFFFF;
    for (int y = 0; y < 10; ++y)
        for (int x = 30; x < 60; ++x) strip->getRow(y)[x] = 0x00FFFFFF;
    strip->analyseSections();
    ASSERT_EQ(2u, strip->getSectionMasks().size());
    EXPECT_EQ(Picture::Centre, strip->getSectionMasks()[0]);
    EXPECT_EQ(Picture::TopLeft | Picture::Top | Picture::TopRight, strip->getSectionMasks()[1]);

    // A masked section is never drawn, whatever its pixels have become since.
    strip->fillRectangle(10, 10, 10, 10, 0xFFFFFFFF);
    auto p = makePicture(30, 30, 0);
    p->drawFrameSliced(Rect{0, 0, 30, 30}, *strip, 0, nullptr);
    EXPECT_EQ(0u, pixelAt(*p, 15, 15));
    EXPECT_EQ(0xFF336699u, pixelAt(*p, 5, 5));

    struct tCase {
        bool hasAlpha, borders;
    } cases[] = {{false, true}, {true, false}};
    for (const auto& c : cases) {
        auto q = makePicture(30, 30, 0);
        q->setHasAlpha(c.hasAlpha);
        if (c.borders) setBorders(*q, 10);
        q->analyseSections();
        EXPECT_TRUE(q->getSectionMasks().empty());
    }
}
