// Picture properties, the pixel block, frame geometry, flipping; clip and origin.
#include "PictureTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using QV::GP::Rect;
using QV::UIA::Picture;
using QV::UIA::PictureProperties;

namespace {

// Counts onChanged calls to show how many notifications each setter or read causes.
class CountingProperties : public PictureProperties {
public:
    int changes = 0;
    void onChanged() override { ++changes; }
};

}  // namespace

TEST(PictureProperties, BorderFlagSettersClearOnlyTheirOwnSide) {
    struct tCase {
        std::int32_t before;
        bool topBottom;  // which setter is called with false
        std::int32_t after;
    } cases[] = {{3, true, 2}, {3, false, 1}, {4, true, 0}, {0, true, 0}};
    // Bit 1 is the top/bottom flag and bit 2 is left/right: clearing top/bottom from 3 leaves 2,
    // clearing left/right leaves 1.
    for (const auto& c : cases) {
        CountingProperties p;
        p.setTopBottomBorders(c.before & 1);
        p.setLeftRightBorders(c.before & 2);
        // Offset 13 of the stream form is the first byte of the border flags field, after the
        // 4-byte version, the alpha byte, strip orientation and frame count. Reading the patched
        // bytes sets the flags to 4, and the expected 0 shows the stray bit does not survive
        // clearing top/bottom.
        if (c.before == 4) {  // a stray bit only a stream can bring
            SinkStream sink;
            PictureProperties source;
            source.write(sink);
            Bytes bytes = sink.bytes();
            bytes[13] = 4;
            BytesStream in(bytes);
            p.read(in);
        }
        if (c.topBottom)
            p.setTopBottomBorders(false);
        else
            p.setLeftRightBorders(false);
        EXPECT_EQ(c.after, p.getBorderFlags()) << c.before;
    }
    CountingProperties p;
    p.setTopBottomBorders(true);
    p.setLeftRightBorders(true);
    EXPECT_EQ(3, p.getBorderFlags());
    // One notification per setter call, including the two strip setters below, which bring the
    // total to 4.
    EXPECT_EQ(2, p.changes);
    p.setHorizontalStrip(true);
    EXPECT_EQ(PictureProperties::Horizontal, p.getStripOrientation());
    p.setHorizontalStrip(false);
    EXPECT_EQ(PictureProperties::Vertical, p.getStripOrientation());
    EXPECT_EQ(4, p.changes);
}

TEST(PictureProperties, StreamFormIsThirtyThreeBytesAndRoundTrips) {
    CountingProperties p;
    p.setHasAlpha(true);
    p.setStripOrientation(2);
    p.setFrameCount(4);
    p.setTopBottomBorders(true);
    p.setTopBorder(5);
    p.setBottomBorder(6);
    p.setLeftBorder(7);
    p.setRightBorder(8);
    SinkStream sink;
    EXPECT_TRUE(p.write(sink));
    const Bytes bytes = sink.bytes();
    // The 4-byte little-endian version 1 comes first, then a 1-byte alpha flag. Strip orientation,
    // frame count, border flags and the top, bottom, left and right borders follow as 4-byte
    // little-endian values: 4 + 1 + 7 * 4 = 33 bytes.
    const Bytes expected = {1, 0, 0, 0, 1, 2, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0, 7, 0, 0, 0, 8, 0, 0, 0};
    EXPECT_EQ(expected, bytes);

    Bytes versioned = bytes;
    versioned[0] = 9;  // read ignores the version; write always writes 1
    BytesStream in(versioned);
    CountingProperties q;
    EXPECT_TRUE(q.read(in));
    // A whole read notifies once, not once per field.
    EXPECT_EQ(1, q.changes);
    EXPECT_TRUE(q.getHasAlpha());
    EXPECT_EQ(2, q.getStripOrientation());
    EXPECT_EQ(4, q.getFrameCount());
    EXPECT_EQ(1, q.getBorderFlags());
    EXPECT_EQ(5, q.getTopBorder());
    EXPECT_EQ(6, q.getBottomBorder());
    EXPECT_EQ(7, q.getLeftBorder());
    EXPECT_EQ(8, q.getRightBorder());
    SinkStream again;
    q.write(again);
    // Writing the read values back reproduces the expected bytes, including version 1 in place of
    // the 9 that was read.
    EXPECT_EQ(expected, again.bytes());
}

TEST(PictureProperties, ShortStreamStillReportsSuccess) {
    // Six bytes hold the version, the alpha flag and one byte of strip orientation. read still
    // returns true, applies the alpha flag and notifies once.
    BytesStream in(Bytes{1, 0, 0, 0, 1, 2});
    CountingProperties p;
    EXPECT_TRUE(p.read(in));
    EXPECT_TRUE(p.getHasAlpha());
    EXPECT_EQ(1, p.changes);
}

TEST(Picture, StartsEmptyWithHeaderRoom) {
    Picture p;
    EXPECT_FALSE(p.hasBuffer());
    EXPECT_EQ(0, p.getCapacity());
    // The 40-byte header sits in front of the pixels in the same block; strip orientation starts
    // at 1.
    EXPECT_EQ(40, p.getHeaderSize());
    EXPECT_FALSE(p.isClipActive());
    EXPECT_EQ(Rect{}, p.getClip());
    EXPECT_EQ(1, p.getStripOrientation());
    ASSERT_TRUE(p.resize(3, 2, false));
    EXPECT_EQ(40 + 3 * 2 * 4, p.getCapacity());
    EXPECT_EQ(reinterpret_cast<std::uint8_t*>(p.getPixels()), p.getBuffer() + 40);
}

TEST(Picture, AllocationKeepsOrReplacesTheBlock) {
    Picture p;
    ASSERT_TRUE(p.resize(4, 4, false));
    p.getPixels()[0] = 0x12345678;
    const std::uint8_t* block = p.getBuffer();

    // Resizing to the current size, even with shrink, keeps the block and its contents.
    ASSERT_TRUE(p.resize(4, 4, true));  // same size: same block, same pixels
    EXPECT_EQ(block, p.getBuffer());
    EXPECT_EQ(0x12345678u, p.getPixels()[0]);

    // Capacity stays 40 + 4 * 16 = 104 while the width reports 2.
    ASSERT_TRUE(p.resize(2, 2, false));  // smaller without shrink keeps the larger block
    EXPECT_EQ(block, p.getBuffer());
    EXPECT_EQ(40 + 64, p.getCapacity());
    EXPECT_EQ(2, p.getWidth());

    ASSERT_TRUE(p.resize(2, 2, true));  // smaller with shrink replaces it
    EXPECT_EQ(40 + 16, p.getCapacity());
}

TEST(Picture, RefusesSizesBeyondThirtyTwoBitsAndNegativeOnes) {
    Picture p;
    ASSERT_TRUE(p.resize(2, 2, true));
    p.setClip(Rect{0, 0, 1, 1});
    EXPECT_FALSE(p.resize(-1, 4, true));
    // 65536 * 65536 * 4 bytes do not fit in 32 bits, and 32768 * 16384 * 4 = 2^31 plus the header
    // is refused too. After each refusal the size, capacity and clip are as before.
    EXPECT_FALSE(p.resize(65536, 65536, true));
    EXPECT_FALSE(p.allocatePixels(32768, 16384, true));  // 2^31 + 40 bytes
    EXPECT_EQ(2, p.getWidth());
    EXPECT_EQ(40 + 16, p.getCapacity());
    EXPECT_TRUE(p.isClipActive());  // a refused resize changes nothing
}

TEST(Picture, ResizeResetsOriginAndClip) {
    Picture p;
    ASSERT_TRUE(p.resize(10, 10, true));
    p.setOrigin({3, 4});
    p.setClip(Rect{0, 0, 2, 2});
    ASSERT_TRUE(p.resize(20, 8, true));
    // After a resize the origin is back at 0,0, and with no clip active getClip reports the whole
    // new picture.
    EXPECT_EQ((Picture::tPoint{0, 0}), p.getOrigin());
    EXPECT_FALSE(p.isClipActive());
    EXPECT_EQ((Rect{0, 0, 20, 8}), p.getClip());
}

TEST(Picture, FrameGeometryOfStrips) {
    Picture p;
    ASSERT_TRUE(p.resize(16, 128, true));
    // Frame counts of 0 and 1 both give the full height.
    for (int count : {0, 1}) {
        p.setFrameCount(count);
        EXPECT_EQ(128, p.getFrameHeight());
    }
    p.setFrameCount(4);
    // A vertical strip of 4 frames gives 128 / 4 = 32 rows per frame at full width; a horizontal
    // one gives 16 / 4 = 4 columns at full height.
    EXPECT_EQ(32, p.getFrameHeight());
    EXPECT_EQ(16, p.getFrameWidth());
    p.setStripOrientation(7);  // anything but 1 is horizontal
    EXPECT_EQ(4, p.getFrameWidth());
    EXPECT_EQ(128, p.getFrameHeight());
}

TEST(Picture, FlipVerticalKeepsTheMiddleRowOfAnOddHeight) {
    auto p = makePicture(2, 3, 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x) p->getRow(y)[x] = static_cast<std::uint32_t>(y * 10 + x);
    // Rows 0 and 2 swap places while row 1 stays.
    p->flipVertical();
    EXPECT_EQ((std::vector<std::uint32_t>{20, 21, 10, 11, 0, 1}), pixelsOf(*p));
}

TEST(PictureClip, SetClipStaysRightOfAndBelowTheOrigin) {
    Picture p;
    ASSERT_TRUE(p.resize(100, 100, true));
    p.setOrigin({3, 3});
    // The clip is kept relative to the origin and cut at 0 and at the picture's far edge. With
    // origin 3 the right edge is 100 - 3 = 97, and a rect wholly outside gives an empty Rect.
    p.setClip(Rect{-5, -5, 10, 10});
    EXPECT_TRUE(p.isClipActive());
    EXPECT_EQ((Rect{0, 0, 10, 10}), p.getClip());
    p.setClip(Rect{90, 90, 120, 120});  // cut at the picture's edge
    EXPECT_EQ((Rect{90, 90, 97, 97}), p.getClip());
    p.setClip(Rect{200, 200, 300, 300});
    EXPECT_EQ(Rect{}, p.getClip());
}

TEST(PictureClip, OriginMovesKeepTheClipOnTheSamePixels) {
    Picture p;
    ASSERT_TRUE(p.resize(100, 100, true));
    p.setClip(Rect{0, 0, 10, 10});
    // Moving the origin re-expresses the clip and cuts it at the new origin. With origin 5, clip
    // 0..10 becomes -5..5 and then 0..5, i.e. pixels 5..10, and it stays on those pixels at
    // origins 2 and 0.
    p.setOrigin({5, 5});
    EXPECT_EQ((Rect{0, 0, 5, 5}), p.getClip());
    p.setOrigin({2, 2});
    EXPECT_EQ((Rect{3, 3, 8, 8}), p.getClip());
    p.resetOrigin();
    EXPECT_EQ((Rect{5, 5, 10, 10}), p.getClip());
    p.resetClip();
    p.setOrigin({7, 7});
    // getClip reports the full picture, while getClipBounds gives the same area relative to the
    // origin.
    EXPECT_EQ((Rect{0, 0, 100, 100}), p.getClip());  // without a clip only the origin moves
    EXPECT_EQ((Rect{-7, -7, 93, 93}), p.getClipBounds());
}

TEST(PictureClip, ClipRectReportsCutsAndKeepsSwappedEdges) {
    Picture p;
    ASSERT_TRUE(p.resize(50, 50, true));
    p.setClip(Rect{10, 10, 40, 40});
    struct tCase {
        Rect in;
        bool visible;
        Rect out;
        std::int32_t cutLeft, cutTop;
    } cases[] = {
        {{0, 5, 20, 30}, true, {10, 10, 20, 30}, -10, -5},
        {{15, 15, 20, 20}, true, {15, 15, 20, 20}, 0, 0},
        {{20, 30, 0, 5}, true, {20, 30, 10, 10}, -10, -5},  // swapped back after clipping
        {{41, 41, 45, 45}, false, {}, 0, 0},
    };
    // cutLeft and cutTop are the amounts clipped away, as negative numbers: a left edge moved from
    // 0 to 10 gives -10. A rect with swapped edges is clipped as if ordered and then swapped back.
    // For a hidden rect the out values are not checked.
    for (const auto& c : cases) {
        Rect r = c.in;
        std::int32_t cutLeft = 99, cutTop = 99;
        EXPECT_EQ(c.visible, p.clipRect(r, &cutLeft, &cutTop));
        if (!c.visible) continue;
        EXPECT_EQ(c.out, r);
        EXPECT_EQ(c.cutLeft, cutLeft);
        EXPECT_EQ(c.cutTop, cutTop);
    }
}

TEST(PictureClip, ScopesNestAndRestore) {
    Picture p;
    ASSERT_TRUE(p.resize(50, 50, true));
    {
        // A scope intersects its rect with the clip in force: (20,0,40,10) within (5,5,30,30)
        // gives (20,5,30,10).
        Picture::ClipScope outer(p, Rect{5, 5, 30, 30});
        EXPECT_EQ((Rect{5, 5, 30, 30}), p.getClip());
        {
            Picture::ClipScope inner(p, Rect{20, 0, 40, 10});
            EXPECT_EQ((Rect{20, 5, 30, 10}), p.getClip());
            p.setOrigin({4, 4});
            // After the origin move, narrow yields the outer clip again. Ending the inner scope
            // restores the origin and clip it found at its start.
            inner.narrow(Rect{0, 0, 100, 100});
            EXPECT_EQ((Rect{5, 5, 30, 30}), p.getClip());
        }
        EXPECT_EQ((Picture::tPoint{0, 0}), p.getOrigin());
        EXPECT_EQ((Rect{5, 5, 30, 30}), p.getClip());
    }
    // Ending the outer scope leaves no clip active, so getClip again reports the whole picture.
    EXPECT_FALSE(p.isClipActive());
    EXPECT_EQ((Rect{0, 0, 50, 50}), p.getClip());
}
