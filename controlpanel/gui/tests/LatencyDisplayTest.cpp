// The latency graph painted into a picture and read back pixel by pixel: one 4-pixel bar per
// reading with 1 pixel between bars, the newest at the right edge, heights and colours from the
// level's scale.
#include "QV/DRV/GUI/LatencyDisplay.h"

#include "QV/GP/Region.h"
#include "QV/Tessel/BackgroundDrawingCanvas.h"
#include "QV/Tessel/PaintContext.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

using QV::DRV::GUI::LatencyDisplay;
namespace GP = QV::GP;
namespace Tessel = QV::Tessel;

namespace {

constexpr std::uint32_t kGround = 0xFF202020;
constexpr std::uint32_t kRed = LatencyDisplay::kRedColour;
constexpr std::uint32_t kAmber = LatencyDisplay::kAmberColour;
constexpr std::uint32_t kGreen = LatencyDisplay::kGreenColour;

// One bar as the picture shows it: its left column, its height from the bottom and its colour.
struct tBar {
    std::int32_t x;
    std::int32_t height;
    std::uint32_t colour;
    bool operator==(const tBar& o) const { return x == o.x && height == o.height && colour == o.colour; }
};
std::ostream& operator<<(std::ostream& out, const tBar& b) {
    return out << "{x " << b.x << ", h " << b.height << ", " << std::hex << b.colour << std::dec << "}";
}

class LatencyDisplayTest : public ::testing::Test {
protected:
    void SetUp() override { GP::Region::initRectPool(); }
    void TearDown() override {
        delete parent;
        GP::Region::shutdownRectPool();
    }

    // A display of this size in its bar, at level 1 with the thresholds the diagnostics use.
    LatencyDisplay& make(std::int32_t width, std::int32_t height) {
        parent = new Tessel::Bar();
        display = new LatencyDisplay();
        display->init(Tessel::Bar::TopToBottom, nullptr);
        parent->addChild(display, u"barLatencyDisplay", true);
        display->setMinSize({0, 0});  // a styled widget is at least 18 x 18
        display->setSize({width, height});
        display->setFullScale(1500);
        display->setThresholds(500, 1000);
        display->setLevel(1);
        return *display;
    }

    // Paints the display and reads the bars back; every pixel outside a bar must be untouched,
    // every bar a solid 4-pixel-wide column standing on the bottom row.
    std::vector<tBar> paintBars() {
        const auto size = display->getSize();
        Tessel::BackgroundDrawingCanvas canvas;
        canvas.resize({size.width, size.height});
        canvas.fillRectangle({0, 0, size.width, size.height}, kGround);
        GP::Region region;
        region.setRect({0, 0, size.width, size.height});
        Tessel::PaintContext context(canvas, region, {0, 0, size.width, size.height});
        display->paint(context);

        std::vector<tBar> bars;
        for (std::int32_t x = 0; x < size.width;) {
            const std::uint32_t bottom = canvas.getPixel({x, size.height - 1});
            if (bottom == kGround) {
                for (std::int32_t y = 0; y < size.height; ++y)
                    EXPECT_EQ(canvas.getPixel({x, y}), kGround) << "x " << x << " y " << y;
                ++x;
                continue;
            }
            std::int32_t h = 0;
            while (h < size.height && canvas.getPixel({x, size.height - 1 - h}) == bottom) ++h;
            for (std::int32_t dx = 0; dx < LatencyDisplay::kBarWidth; ++dx)
                for (std::int32_t y = 0; y < size.height; ++y)
                    EXPECT_EQ(canvas.getPixel({x + dx, y}), y >= size.height - h ? bottom : kGround)
                        << "bar at " << x << ": x " << x + dx << " y " << y;
            bars.push_back({x, h, bottom});
            x += LatencyDisplay::kBarWidth;
        }
        return bars;
    }

    Tessel::Bar* parent = nullptr;
    LatencyDisplay* display = nullptr;
};

TEST_F(LatencyDisplayTest, HeightsAndColoursFollowTheLevelsScale) {
    make(40, 150);
    for (std::int64_t v : {0, 500, 501, 1000, 1001, 1500, 99999}) display->addValue(v);
    EXPECT_EQ(paintBars(), (std::vector<tBar>{{6, 1, kGreen},       // 0: one pixel
                                              {11, 50, kGreen},     // 500
                                              {16, 50, kAmber},     // 501
                                              {21, 100, kAmber},    // 1000
                                              {26, 100, kRed},      // 1001
                                              {31, 150, kRed},      // 1500: full height
                                              {36, 150, kRed}}));   // above full scale: full

    // At level 2 everything scales: 1500 is half height and amber, 3000 full.
    display->setLevel(2);
    display->clear();
    for (std::int64_t v : {1000, 1500, 2001, 3000}) display->addValue(v);
    EXPECT_EQ(paintBars(), (std::vector<tBar>{{21, 50, kGreen}, {26, 75, kAmber}, {31, 100, kRed}, {36, 150, kRed}}));
}

TEST_F(LatencyDisplayTest, TheNewestBarsThatFitAreDrawnFromTheRightEdge) {
    make(177, 30);
    for (int i = 0; i < 130; ++i) display->addValue(i < 128 ? 1500 : 0);
    EXPECT_EQ(display->getValues().size(), 128u) << "the oldest readings dropped out";
    const std::vector<tBar> bars = paintBars();
    ASSERT_EQ(bars.size(), 35u);
    EXPECT_EQ(bars.front(), (tBar{3, 30, kRed}));
    EXPECT_EQ(bars[33], (tBar{168, 1, kGreen}));
    EXPECT_EQ(bars.back(), (tBar{173, 1, kGreen}));
}

TEST_F(LatencyDisplayTest, DrawsNothingWhenDisabledClearedOrForNegativeReadings) {
    make(30, 20);
    display->addValue(700);
    display->addValue(-5);  // no latency: its place stays empty
    display->addValue(200);
    EXPECT_EQ(paintBars(), (std::vector<tBar>{{16, 9, kAmber}, {26, 2, kGreen}}));

    for (std::uint32_t level : {0u, 5u}) {
        display->setLevel(3);
        display->setLevel(level);
        EXPECT_EQ(display->getLevel(), 1) << level;
        EXPECT_EQ(*parent->getAttribute("background"), u"a") << level;
        EXPECT_FALSE(display->isEnabled()) << level;
        EXPECT_TRUE(paintBars().empty()) << level;
    }
    display->setLevel(4);
    EXPECT_EQ(*parent->getAttribute("background"), u"d");
    EXPECT_EQ(paintBars().size(), 2u);
    display->clear();
    EXPECT_TRUE(paintBars().empty());
}

TEST_F(LatencyDisplayTest, AFullScaleOfZeroStillDrawsAndTheRingStaysBounded) {
    make(20, 10);
    display->setFullScale(0);
    display->addValue(5);
    EXPECT_EQ(paintBars(), (std::vector<tBar>{{16, 10, kGreen}})) << "the reading counts as full scale";

    // The ring grows with the width, up to what the widest display can show.
    display->setSize({1000, 10});
    display->layout();
    EXPECT_EQ(display->getValues().capacity(), 200u);
    display->setSize({INT32_MAX, 10});
    display->layout();
    EXPECT_LE(display->getValues().capacity(), 16384u / 5);
    EXPECT_EQ(display->getValues().size(), 1u) << "growing keeps the readings";
}

TEST_F(LatencyDisplayTest, SetLevelWithoutAParentChangesNothing) {
    LatencyDisplay orphan;
    orphan.setLevel(3);
    EXPECT_EQ(orphan.getLevel(), 1);
    EXPECT_TRUE(orphan.isEnabled());
}

}  // namespace
