// A composed pane of bars, labels and a switcher with skin pictures and text, compared with a
// reference picture; and repainting only what changed gives the pixels of a whole repaint.
#include "PaintFixture.h"

#include "QV/Tessel/Bar.h"
#include "QV/Tessel/Label.h"
#include "QV/Tessel/Switcher.h"

namespace tessel_test {
namespace {

// A check-box strip: 8 frames of 12 x 12 stacked vertically, frame f a square ring whose
// colour says its index, filled in the odd frames (the "on" value).
std::vector<std::uint32_t> checkStrip() {
    // The 8 frames of 144 pixels each are stacked into a 12 x 96 picture, row by row.
    std::vector<std::uint32_t> pixels;
    for (int f = 0; f < 8; ++f)
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 12; ++x) {
                const bool ring = x == 0 || y == 0 || x == 11 || y == 11;
                const bool fill = (f % 2) && x >= 3 && x < 9 && y >= 3 && y < 9;
                // Pairs of frames share a ring grey: frames 0 and 1 get 0x40, 2 and 3 get 0x60, up
                // to 0xA0 for frames 6 and 7.
                const std::uint32_t grey = 0x40 + 0x20 * static_cast<std::uint32_t>(f / 2);
                // The opaque grey ring, the light 6 x 6 fill from 3 to 8 in odd frames only, and
                // fully transparent elsewhere.
                pixels.push_back(ring ? 0xFF000000u | grey << 16 | grey << 8 | grey
                                      : fill ? 0xFFF0F0F0u : 0x00000000u);
            }
    return pixels;
}

class ReferencePictureTest : public PaintTest {
protected:
    void build() {
        setSkinFolderEnabled(true);
        // 12 wide by 96 high matches the strip: 8 frames of 12 rows.
        const std::string check = write("pictures", prefix + "-check.tga", tgaOf(12, 96, checkStrip()));
        const std::string frame = write("pictures", prefix + "-frame.tga", tgaOf(6, 6, ninePixels(2)));
        // The picture paths written above are put into the sheet, so the rules load the pictures
        // just made.
        const std::string text =
            "Bar { background-color: rgb(32,32,32); spacing: 4; margin: 6; }\n"
            "Bar.row { background-color: rgb(48,48,64); margin: 3; }\n"
            "Bar.framed { image: url(\"" + frame + "\"); fixed: 2; picture-includes-margin: true; height: 24; }\n"
            "Label { foreground-color: rgb(230,230,230); margin: 2; min-width: 0; min-height: 0; }\n"
            "Label.head { background-color: rgb(90,30,30); background-border-color: rgb(200,200,200); "
            "horizontal-alignment: center; }\n"
            "Label.value { foreground-color: rgb(120,255,120); horizontal-alignment: right; width: 60; }\n"
            "Switcher { image: url(\"" + check + "\"); animations: 8; animations_for_range: 2; }\n"
            "Switcher:over { animation-index: 4; }\n";
        ASSERT_TRUE(sheet().loadFromText(text.c_str()));
        pane.setSize({160, 90});
        // The pane owns the root and, through it, every widget added with true.
        auto* root = (new Bar)->init(Bar::TopToBottom, nullptr);
        pane.setRootWidget(root, u"root", true);
        auto* head = (new Label)->init(u"Processing", "head");
        head->autoSize = true;
        root->addChild(head, u"head", true);
        auto* row = (new Bar)->init(Bar::LeftToRight, "row");
        row->fitAcrossToContent();
        root->addChild(row, u"row", true);
        auto* caption = (new Label)->init(u"Rate", nullptr);
        caption->autoSize = true;
        row->addChild(caption, u"caption", true);
        switcher = (new Switcher)->init(u"", 0, 2, nullptr);
        row->addChild(switcher, u"switch", true);
        value = (new Label)->init(u"48000", "value");
        value->autoSize = true;
        row->addChild(value, u"value", true);
        auto* framed = (new Bar)->init(Bar::LeftToRight, "framed");
        root->addChild(framed, u"framed", true);
        root->setStretchIndex(3);
    }

    TestPane pane;
    Switcher* switcher = nullptr;
    Label* value = nullptr;
};

TEST_F(ReferencePictureTest, APanelLooksAsItsReferencePicture) {
    build();
    paintWhole(pane);
    EXPECT_TRUE(matchesReference(canvas.getBuffer(), "panel"));
}

TEST_F(ReferencePictureTest, RepaintingWhatChangedGivesThePixelsOfAWholeRepaint) {
    build();
    paintWhole(pane);
    // Both changes are in the row, so only the row should become dirty.
    switcher->advance();
    value->setText(u"44100");
    GP::Region dirty;
    // Collects the region that changed since the whole paint.
    pane.update(dirty);
    ASSERT_FALSE(dirty.isEmpty());
    EXPECT_LT(dirty.extents().bottom - dirty.extents().top, 40) << "only the row";
    // Paints only the dirty region over the canvas that still holds the first whole paint.
    pane.paint(canvas, dirty);
    const std::vector<std::uint32_t> partial(canvas.getPixels(), canvas.getPixels() + 160 * 90);

    BackgroundDrawingCanvas fresh;
    fresh.resize({160, 90});
    // Gives the fresh canvas a known starting colour.
    std::fill(fresh.getPixels(), fresh.getPixels() + 160 * 90, 0xFF000000u);
    GP::Region whole;
    // The empty region "whole" stands for painting the entire pane here.
    pane.paint(fresh, whole);
    const std::vector<std::uint32_t> full(fresh.getPixels(), fresh.getPixels() + 160 * 90);
    // The partial repaint must match the whole repaint pixel for pixel.
    EXPECT_EQ(partial, full);
    EXPECT_TRUE(matchesReference(canvas.getBuffer(), "panel-changed"));
}

}  // namespace
}  // namespace tessel_test
