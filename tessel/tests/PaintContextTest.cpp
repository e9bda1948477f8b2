// Paint contexts over a memory picture: every draw repeated per update rectangle, clipped to it
// and to the widget; the expected pixels follow from the inputs and are compared exactly.
#include "PaintFixture.h"

#include "QV/Tessel/PaintContext.h"

namespace tessel_test {
namespace {

// Opaque colours in the 0xAARRGGBB form that the canvas pixels are compared against.
constexpr std::uint32_t kBlack = 0xFF000000;
constexpr std::uint32_t kGreen = 0xFF00FF00;
constexpr std::uint32_t kRed = 0xFFFF0000;

// The rectangle is half-open: right and bottom lie outside, so {0, 0, 6, 6} covers x and y from 0
// to 5.
bool inRect(const GP::Rect& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// The library is started for the region's rectangle pool.
class PaintContextTest : public TesselTest {
protected:
    void TearDown() override {
        region.reset();  // its rectangles go back to the pool before the library stops
        TesselTest::TearDown();
    }
    // A black canvas of the size; the region of the given rectangles.
    void prepare(std::int32_t width, std::int32_t height, const std::vector<GP::Rect>& rects) {
        // Each test starts from black everywhere, so any pixel a draw leaves alone stays kBlack.
        canvas.resize({width, height});
        canvas.fillRectangle({0, 0, width, height}, kBlack);
        for (const GP::Rect& r : rects) region.addRect(r);
        // The rectangles are also kept as a list, so the expected pixels can be checked against
        // them without asking the region.
        parts = rects;
    }
    bool inRegion(int x, int y) const {
        for (const GP::Rect& r : parts)
            if (inRect(r, x, y)) return true;
        return false;
    }
    // Runs draw as the paint pass would for a widget at target: origin at its corner, its clip set.
    template <class Draw>
    void paintWidget(const GP::Rect& target, Draw draw) {
        // The context gets the same region and target that the canvas is then set up for. The
        // origin sits at the widget's corner, so draw coordinates are widget-local.
        PaintContext context(canvas, region, target);
        canvas.setOrigin({target.left, target.top});
        canvas.setClip(context.getWidgetClip());
        draw(context);
        // Clip and origin are reset, so a later paintWidget or direct canvas check starts
        // unshifted and unclipped.
        canvas.resetClip();
        canvas.resetOrigin();
    }
    // Every pixel as expect(x, y) says.
    template <class Expect>
    void expectPixels(Expect expect) {
        const UIA::Picture& p = canvas.getBuffer();
        // Only the first five wrong pixels are reported, but wrong counts all of them for the
        // final check.
        int wrong = 0;
        for (int y = 0; y < p.getHeight(); ++y)
            for (int x = 0; x < p.getWidth(); ++x)
                if (p.getRow(y)[x] != expect(x, y) && ++wrong <= 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << p.getRow(y)[x] << " not "
                                  << expect(x, y);
        EXPECT_EQ(wrong, 0);
    }

    BackgroundDrawingCanvas canvas;
    GP::Region region;
    std::vector<GP::Rect> parts;
};

TEST_F(PaintContextTest, FillAndFrameAreClippedToEachUpdateRectangleWithoutSeams) {
    // Two update rectangles that do not touch. The widget is {1, 1, 17, 11}, so the local
    // rectangle {0, 0, 16, 10} covers exactly the widget.
    prepare(20, 12, {{0, 0, 6, 6}, {10, 4, 20, 12}});
    const GP::Rect target{1, 1, 17, 11};
    paintWidget(target, [](PaintContext& c) { c.drawRect({0, 0, 16, 10}, kGreen, kRed); });
    expectPixels([&](int x, int y) {
        if (!inRegion(x, y) || !inRect(target, x, y)) return kBlack;
        // The outline is one pixel wide: local x 0 and 15 become canvas x 1 and 16, and local y 0
        // and 9 become canvas y 1 and 10. It appears only where the region covers it, with no
        // extra edge where an update rectangle ends.
        const bool outline = x == 1 || x == 16 || y == 1 || y == 10;
        return outline ? kRed : kGreen;
    });
}

TEST_F(PaintContextTest, AColourWithoutAlphaIsSkippedEntirely) {
    prepare(10, 10, {{0, 0, 10, 10}});
    // Both the fill and the outline colour 0 have alpha 0, so nothing is drawn and the canvas
    // stays black.
    paintWidget({0, 0, 10, 10}, [](PaintContext& c) { c.drawRect({0, 0, 10, 10}, 0x00FFFFFF, 0); });
    expectPixels([](int, int) { return kBlack; });
    // Only the fill is transparent here, so the red outline still shows at 2 and 7, the edge
    // pixels of {2, 2, 8, 8}.
    paintWidget({0, 0, 10, 10}, [](PaintContext& c) { c.drawRect({2, 2, 8, 8}, 0x00FFFFFF, kRed); });
    expectPixels([](int x, int y) {
        const bool outline = (x == 2 || x == 7 || y == 2 || y == 7) && inRect({2, 2, 8, 8}, x, y);
        return outline ? kRed : kBlack;
    });
}

TEST_F(PaintContextTest, ANineSlicedPictureKeepsCornersAndTilesEdgesAndCentreWithinTheRegion) {
    UIA::Picture picture;
    // The picture is 6 x 6, so 2-pixel cells give nine 2 x 2 blocks. With 2-pixel borders on every
    // side, each border is exactly one cell.
    ASSERT_TRUE(picture.resize(6, 6, true));
    const std::vector<std::uint32_t> cells = ninePixels(2);
    std::copy(cells.begin(), cells.end(), picture.getPixels());
    picture.setTopBorder(2);
    picture.setBottomBorder(2);
    picture.setLeftBorder(2);
    picture.setRightBorder(2);
    picture.setTopBottomBorders(true);
    picture.setLeftRightBorders(true);
    // The sections are analysed after the borders and both border flags are set, and before the
    // picture is drawn.
    picture.analyseSections();

    // The region covers the top band and the lower left, so parts of the target outside both stay
    // black.
    prepare(14, 14, {{0, 0, 14, 5}, {0, 9, 7, 14}});
    const GP::Rect target{2, 2, 12, 12};
    paintWidget(target, [&](PaintContext& c) { c.drawPicture({0, 0, 10, 10}, picture, 0); });
    // In the 10-pixel target, local 0-1 take the first cell, 8-9 the last, and 2-7 tile the middle
    // one; canvas x 5 is local 3 and so cell 1.
    auto cell = [](int v) { return v < 2 ? 0 : v >= 8 ? 2 : 1; };
    expectPixels([&](int x, int y) {
        if (!inRegion(x, y) || !inRect(target, x, y)) return kBlack;
        return cellColour(cell(x - 2), cell(y - 2));
    });
}

TEST_F(PaintContextTest, APictureWithoutBordersIsDrawnOnceUnscaledAtTheTopLeftCorner) {
    UIA::Picture picture;
    ASSERT_TRUE(picture.resize(6, 6, true));
    const std::vector<std::uint32_t> cells = ninePixels(2);
    std::copy(cells.begin(), cells.end(), picture.getPixels());
    prepare(12, 12, {{0, 0, 12, 12}});
    // Without borders, the 6 x 6 picture is drawn once at the widget corner {1, 1} without
    // stretching, so it covers canvas pixels 1 to 6. Canvas 4, 6 is local 3, 5, which is cell 1,
    // 2.
    paintWidget({1, 1, 11, 11}, [&](PaintContext& c) { c.drawPicture({0, 0, 10, 10}, picture, 0); });
    expectPixels([&](int x, int y) {
        if (!inRect({1, 1, 7, 7}, x, y)) return kBlack;
        return cellColour((x - 1) / 2, (y - 1) / 2);
    });
}

TEST_F(PaintContextTest, DrawingDirectlyOnTheCanvasStaysInsideTheWidgetAndTheRegion) {
    prepare(12, 12, {{0, 0, 12, 6}});
    // The fill, the pixel at local -1, -1 and the line along local row 0 all reach past the
    // widget. The clip keeps only what lies inside both the widget {2, 2, 8, 10} and the region's
    // top six rows.
    paintWidget({2, 2, 8, 10}, [](PaintContext& c) {
        c.canvas.fillRectangle({-100, -100, 100, 100}, kGreen);
        c.canvas.setPixel({-1, -1}, kRed);
        c.canvas.drawLine({-5, 0}, {50, 0}, kRed);
    });
    expectPixels([](int x, int y) {
        // Local row 0 is canvas row 2, where the red line covers the green fill from x 2 to 7.
        if (!inRect({2, 2, 8, 6}, x, y)) return kBlack;
        return y == 2 ? kRed : kGreen;
    });
}

TEST_F(PaintContextTest, TheCanvasAnswersDefinedValuesAtItsEdges) {
    // Reading before any resize gives 0.
    EXPECT_EQ(canvas.getPixel({0, 0}), 0u) << "an empty canvas";
    canvas.resize({4, 4});
    canvas.fillRectangle({0, 0, 4, 4}, kGreen);
    EXPECT_EQ(canvas.getPixel({3, 3}), kGreen);
    // Reads outside the picture give 0.
    EXPECT_EQ(canvas.getPixel({4, 0}), 0u);
    EXPECT_EQ(canvas.getPixel({-1, 2}), 0u);
    canvas.setOrigin({2, 2});
    // With the origin at 2, 2, local 1, 1 reads canvas pixel 3, 3.
    EXPECT_EQ(canvas.getPixel({1, 1}), kGreen);
    EXPECT_EQ(canvas.getPixel({2, 0}), 0u) << "relative to the origin";
    EXPECT_EQ(canvas.getOrigin().x, 2);

    canvas.setClip({0, 0, 1, 1});
    canvas.setPixel({1, 1}, kRed);  // outside the clip
    canvas.setPixel({0, 0}, kRed);
    EXPECT_EQ(canvas.getPixel({1, 1}), kGreen);
    EXPECT_EQ(canvas.getPixel({0, 0}), kRed);

    canvas.resize({1 << 20, 1 << 20});  // more than the picture can hold
    // The refused resize leaves a buffer of width 0, and getPixels still agrees with the buffer's
    // pixels.
    EXPECT_EQ(canvas.getBuffer().getWidth(), 0);
    EXPECT_EQ(canvas.getPixels(), canvas.getBuffer().getPixels());
    canvas.fillRectangle({0, 0, 10, 10}, kRed);  // harmless
    // A later resize within range gives a usable buffer again.
    canvas.resize({3, 3});
    EXPECT_EQ(canvas.getBuffer().getWidth(), 3) << "usable again";
}

}  // namespace
}  // namespace tessel_test
