// Panel drawers painting from the style engine's computed styles: fill, frame, picture and text
// in that order, each from the style; checked on the pixels of the memory picture.
#include "PaintFixture.h"

#include "QV/Tessel/Bar.h"
#include "QV/Tessel/Label.h"
#include "QV/Tessel/PanelDrawer.h"
#include "QV/Tessel/Stack.h"

namespace tessel_test {
namespace {

// Colours compared with the pixels read back from the memory picture. Pixels nothing paints read
// back as kBlack, as the transparent-fill test shows.
constexpr std::uint32_t kBlack = 0xFF000000;
constexpr std::uint32_t kBlue = 0xFF0000FF;
constexpr std::uint32_t kRed = 0xFFFF0000;
constexpr std::uint32_t kGreen = 0xFF00FF00;

// Each test loads a sheet, builds a small tree into the pane and paints it whole. It then checks
// the pixels with at() or count().
class PanelDrawerTest : public PaintTest {
protected:
    // A root bar 40 x 30 (style class "root") holding one bar of the given class 20 x 10 at (0, 0).
    Bar* build(const char* styleClass) {
        pane.setSize({40, 30});
        // The sheets give every Bar 20 x 10 and exempt the root through its "root" class.
        root = (new Bar)->init(Bar::LeftToRight, "root");
        pane.setRootWidget(root, u"root", true);
        auto* bar = (new Bar)->init(Bar::LeftToRight, styleClass);
        // The bar is the root's first child, so it starts at (0, 0).
        root->addChild(bar, u"bar", true);
        return bar;
    }
    // The number of pixels of the colour inside rect.
    int count(std::uint32_t colour, const GP::Rect& rect) {
        int n = 0;
        for (int y = rect.top; y < rect.bottom; ++y)
            for (int x = rect.left; x < rect.right; ++x) n += at(x, y) == colour;
        return n;
    }

    TestPane pane;
    Bar* root = nullptr;
};

TEST_F(PanelDrawerTest, ABackgroundIsItsFillInsideItsFrame) {
    ASSERT_TRUE(sheet().loadFromText("Bar { width: 20; height: 10; }\n"
                                     "Bar.root { width: no; height: no; }\n"
                                     "Bar.a { background-color: rgb(0,0,255); background-border-color: rgb(255,0,0); }\n"));
    build("a");
    paintWhole(pane);
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
            const bool inside = x < 20 && y < 10;
            // The frame is the one-pixel border of the 20 x 10 bar (x 0 and 19, y 0 and 9) and is
            // drawn over the fill. Pixels outside the bar stay kBlack.
            const bool outline = inside && (x == 0 || x == 19 || y == 0 || y == 9);
            ASSERT_EQ(at(x, y), outline ? kRed : inside ? kBlue : kBlack) << x << "," << y;
        }
    }
}

TEST_F(PanelDrawerTest, ATransparentFillDrawsNothingAndAFrameAloneIsOnlyTheOutline) {
    ASSERT_TRUE(sheet().loadFromText("Bar { width: 20; height: 10; }\n"
                                     "Bar.root { width: no; height: no; }\n"
                                     "Bar.clear { background-color: rgba(255,255,255,0); }\n"
                                     "Bar.framed { background-color: rgba(255,255,255,0); "
                                     "background-border-color: rgb(255,0,0); }\n"));
    build("clear");
    paintWhole(pane);
    // A fill with zero alpha leaves all 40 * 30 = 1200 pixels black.
    EXPECT_EQ(count(kBlack, {0, 0, 40, 30}), 40 * 30);
    // A second build replaces the pane's root, so the first tree is not painted again.
    Bar* framed = build("framed");
    paintWhole(pane);
    // The frame is two rows of 20 plus two columns of the 8 rows between them: 40 + 16 = 56 red
    // pixels.
    EXPECT_EQ(count(kRed, {0, 0, 20, 10}), 2 * 20 + 2 * 8);
    // The 18 x 8 inside of the frame stays unpainted.
    EXPECT_EQ(count(kBlack, {1, 1, 19, 9}), 18 * 8);
    EXPECT_EQ(framed->getSize().width, 20);
}

TEST_F(PanelDrawerTest, APictureIsInsetByTheMarginsUnlessItIncludesThemAndMovesByItsDisplacement) {
    setSkinFolderEnabled(true);
    const std::string name = write("pictures", prefix + ".tga", tgaOf(6, 6, ninePixels(2)));
    const std::string sheetText = "Bar { width: 20; height: 16; }\n"
                                  "Bar.root { width: no; height: no; }\n"
                                  "Bar.pic { margin: 5; background-color: rgb(0,0,255); image: url(\"" + name +
                                  "\"); fixed: 2; }\n";
    struct tCase {
        // An extra rule appended to the shared sheet text for this case.
        const char* rule;  // added to the sheet
        GP::Rect picture;
    } cases[] = {{"", {5, 5, 15, 11}},
                 {"Bar.pic { picture-includes-margin: true; }", {0, 0, 20, 16}},
                 {"Bar.pic { relative-left: 3px; relative-top: 1px; }", {8, 6, 18, 12}}};
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.rule);
        ASSERT_TRUE(sheet().loadFromText((sheetText + c.rule).c_str()));
        build("pic");
        paintWhole(pane);
        const GP::Rect& p = c.picture;
        // Maps a pixel offset to one of three cells: the first 2 pixels, the last 2 and the
        // middle. For a length of 10, offsets 0–1 give 0, offsets 2–7 give 1 and offsets 8–9 give
        // 2.
        auto cell = [](int v, int length) { return v < 2 ? 0 : v >= length - 2 ? 2 : 1; };
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 20; ++x) {
                const bool inPicture = x >= p.left && x < p.right && y >= p.top && y < p.bottom;
                const std::uint32_t expected =
                    inPicture ? cellColour(cell(x - p.left, p.right - p.left), cell(y - p.top, p.bottom - p.top)) : kBlue;
                ASSERT_EQ(at(x, y), expected) << x << "," << y;
            }
        }
    }
}

TEST_F(PanelDrawerTest, TextTakesTheForegroundColourAndItsDisplacementMovesOnlyTheText) {
    ASSERT_TRUE(sheet().loadFromText("Label { width: 60; height: 20; background-color: rgb(0,0,255); "
                                     "foreground-color: rgb(255,255,255); }\n"
                                     "Label.moved { foreground-relative-left: 1px; foreground-relative-top: 1px; }\n"
                                     "Label.mute { foreground-color: no; }\n"));
    auto paintLabel = [&](const char* styleClass) {
        pane.setSize({60, 20});
        // Each call makes a new label and sets it as root, replacing the one before.
        auto* label = (new Label)->init(u"Ag", styleClass);
        pane.setRootWidget(label, u"label", true);
        paintWhole(pane);
        // The pixels are copied before the next label repaints the same canvas.
        return std::vector<std::uint32_t>(canvas.getPixels(), canvas.getPixels() + 60 * 20);
    };
    const auto plain = paintLabel("plain");
    const auto moved = paintLabel("moved");
    const auto mute = paintLabel("mute");
    int textPixels = 0;
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 60; ++x) {
            const std::uint32_t p = plain[static_cast<std::size_t>(y) * 60 + x];
            textPixels += p != kBlue;
            if (x >= 1 && y >= 1) {
                // The moved text is the plain text shifted by (1, 1): moved (x, y) equals plain (x
                // - 1, y - 1). Row 0 and column 0 are left out because they have no source pixel.
                ASSERT_EQ(moved[static_cast<std::size_t>(y) * 60 + x],
                          plain[static_cast<std::size_t>(y - 1) * 60 + x - 1])
                    << x << "," << y;
            }
            ASSERT_EQ(mute[static_cast<std::size_t>(y) * 60 + x], kBlue) << "no foreground colour, no text";
        }
    }
    // More than 20 non-blue pixels, so the shift and mute checks were made on real text.
    EXPECT_GT(textPixels, 20) << "the text was drawn";
}

TEST_F(PanelDrawerTest, AWidgetMovedToAnotherParentPaintsWithTheStyleOfItsNewPlace) {
    ASSERT_TRUE(sheet().loadFromText("Bar { width: 20; height: 10; }\n"
                                     "Bar.root { width: no; height: no; }\n"
                                     "Bar#p1 Bar { background-color: rgb(255,0,0); }\n"
                                     "Bar#p2 Bar { background-color: rgb(0,255,0); }\n"));
    pane.setSize({40, 30});
    root = (new Bar)->init(Bar::LeftToRight, "root");
    pane.setRootWidget(root, u"root", true);
    auto* p1 = (new Bar)->init(Bar::TopToBottom, nullptr);
    root->addChild(p1, u"p1", true);
    auto* p2 = (new Bar)->init(Bar::TopToBottom, nullptr);
    // Each parent is 20 wide, so p2 starts at x = 20 and (21, 1) lies in its first child.
    root->addChild(p2, u"p2", true);
    auto* moving = (new Bar)->init(Bar::LeftToRight, "leaf");
    p1->addChild(moving, u"m", true);
    paintWhole(pane);
    EXPECT_EQ(at(1, 1), kRed);
    // Adding a widget that already has a parent moves it, so p1 is left empty.
    p2->addChild(moving, u"m", true);
    paintWhole(pane);
    EXPECT_EQ(at(21, 1), kGreen);

    p1->setId(u"p2");  // a new id restyles what selectors see through it
    moving->setStyle("leaf");
    // After the id change both parents match "Bar#p2 Bar", so back in p1 at (1, 1) the leaf paints
    // green.
    p1->addChild(moving, u"m", true);
    paintWhole(pane);
    EXPECT_EQ(at(1, 1), kGreen);

    // A new style service: the drawers look the computed style up again and never reach the old one.
    getLibraryContext()->setStyleService(std::make_unique<EngineStyleService>(getLibraryContext()));
    ASSERT_TRUE(sheet().loadFromText("Bar { background-color: rgb(0,0,255); }\n"));
    // Invalidating the root's style makes the tree take its styles from the new service's sheet.
    root->invalidateStyle();
    paintWhole(pane);
    EXPECT_EQ(at(1, 1), kBlue);
}

TEST_F(PanelDrawerTest, AttachBackgroundGivesAPlainWidgetItsOwnDrawer) {
    ASSERT_TRUE(sheet().loadFromText("Stack.tabs { background-color: rgb(0,255,0); }\n"));
    pane.setSize({10, 10});
    // The stack takes the "tabs" class, and attachBackground returns the stack itself, so all 10 *
    // 10 = 100 pixels are green.
    auto* stack = PanelDrawer::attachBackground(new Stack, "tabs");
    pane.setRootWidget(stack, u"stack", true);
    paintWhole(pane);
    EXPECT_EQ(count(kGreen, {0, 0, 10, 10}), 100);
}

}  // namespace
}  // namespace tessel_test
