// Text panels and labels: sizes fitted to the text with the widget's font, text broken at words
// to the width, and the font a family name gives.
#include "PaintFixture.h"

#include "QV/GP/TextConversion.h"
#include "QV/Tessel/Label.h"
#include "QV/UIA/Font.h"

namespace tessel_test {
namespace {

class TextPanelTest : public PaintTest {
protected:
    // Sizes the pane, makes the label the pane's owned root and runs one update, so the sheet and
    // autoSize have been applied before the caller reads the size.
    Label* label(const GP::String& text, bool autoSize) {
        pane.setSize({400, 300});
        auto* l = new Label;
        l->autoSize = autoSize;
        l->init(text, "l");
        pane.setRootWidget(l, u"label", true);
        GP::Region dirty;
        pane.update(dirty);
        return l;
    }
    // Measured in the default font, the font these tests expect a label to use when the sheet
    // names none.
    std::int32_t width(const char16_t* line) { return font()->getTextWidth(line, -1); }
    const UIA::Font* font() { return getLibraryContext()->getFont(UIA::FontDescription::getDefault()); }

    TestPane pane;
};

TEST_F(TextPanelTest, AnAutoSizedLabelIsItsWidestLineAndItsLinesWithinItsMargins) {
    ASSERT_TRUE(sheet().loadFromText("Label { margin: 4; min-width: 0; min-height: 0; }\n"));
    ASSERT_TRUE(font()->isOpen());
    const std::int32_t line = font()->getLineHeight();
    struct tCase {
        const char16_t* text;
        std::int32_t textWidth;
        std::int32_t lines;
    } cases[] = {
        {u"short\nmuch longer line", width(u"much longer line"), 2},
        {u"", 0, 1},
        {u"one\n", width(u"one"), 2},
    };
    for (const tCase& c : cases) {
        Label* l = label(c.text, true);
        // Margin 4 on each side: for "short\nmuch longer line" the width is 4 + width of the
        // second line + 4, and the height is 4 + 2 lines + 4.
        EXPECT_EQ(l->getSize().width, 4 + c.textWidth + 4);
        EXPECT_EQ(l->getSize().height, 4 + c.lines * line + 4);
        EXPECT_EQ(getWidestLineWidth(font(), c.text), c.textWidth);
    }
    // With no font, the text measures as 0.
    EXPECT_EQ(getWidestLineWidth(nullptr, u"x"), 0);
}

TEST_F(TextPanelTest, WithoutAutoSizeTheSizeStaysAndTheSameTextDoesNotRepaint) {
    ASSERT_TRUE(sheet().loadFromText("Label { width: 50; height: 10; }\n"));
    Label* l = label(u"a rather long text that does not fit", false);
    EXPECT_EQ(l->getSize().width, 50);
    l->setText(u"a rather long text that does not fit");
    // Setting the same text again asks for no repaint, while different text sets invalidation
    // bits.
    EXPECT_EQ(l->getInvalidation(), 0u);
    l->setText(u"other");
    EXPECT_NE(l->getInvalidation(), 0u);

    l->autoSize = true;
    l->setText(u"other");  // refitted though unchanged; the styled width and height still hold
    EXPECT_EQ(l->getSize().width, 50);
    EXPECT_EQ(l->getSize().height, 10);
}

// The pixels of a pane painted whole.
std::vector<std::uint32_t> pixelsOf(const UIA::Picture& p) {
    // Width times height pixels from the first pixel; the width is widened to ptrdiff_t before
    // multiplying, so the product is not computed in int.
    return {p.getPixels(), p.getPixels() + static_cast<std::ptrdiff_t>(p.getWidth()) * p.getHeight()};
}

TEST_F(TextPanelTest, AWrappingLabelBreaksItsTextAtWordsToItsWidthAndDrawsTheLinesItBroke) {
    ASSERT_TRUE(sheet().loadFromText("Label { margin: 4; min-width: 0; min-height: 0; foreground-color: rgb( 255, "
                                     "255, 255 ); }\n"));
    const std::int32_t line = font()->getLineHeight();
    const GP::String text = u"alpha beta gamma\ndelta";
    struct tCase {
        const char16_t* room;  // the widest text the maximum width leaves room for
        const char16_t* shown;
    } cases[] = {
        {u"alpha beta gamma", u"alpha beta gamma\ndelta"},
        {u"alpha beta gam", u"alpha beta\ngamma\ndelta"},
        {u"gamma", u"alpha\nbeta\ngamma\ndelta"},  // one word a line
    };
    Label* l = label(u"", true);
    l->wordWrap = true;
    for (const tCase& c : cases) {
        SCOPED_TRACE(QV::GP::wideToUtf8(c.room));
        // The maximum width is the room text plus both margins; a maximum height of 0 leaves the
        // height unlimited.
        l->setMaxSize({4 + width(c.room) + 4, 0});
        l->setText(text);
        EXPECT_EQ(l->getText(), text);
        EXPECT_EQ(l->getShownText(), c.shown);
        // The fitted size follows the broken text, not the text that was set: the widest broken
        // line plus margins, and one line height per broken line.
        EXPECT_EQ(l->getSize().width, 4 + getWidestLineWidth(font(), c.shown) + 4);
        EXPECT_EQ(l->getSize().height, 4 + countLines(c.shown) * line + 4);
        paintWhole(pane);
        // Copied out before the same canvas paints the second pane.
        const std::vector<std::uint32_t> wrapped = pixelsOf(canvas.getBuffer());

        // The same lines broken by hand, in a label that does not wrap.
        TestPane other;
        other.setSize(pane.getSize());
        auto* plain = new Label;
        plain->autoSize = true;
        plain->init(c.shown, "l");
        other.setRootWidget(plain, u"label", true);
        paintWhole(other);
        EXPECT_EQ(plain->getSize().width, l->getSize().width);
        // Equal pixels show that the wrapping label draws exactly the lines it reports through
        // getShownText.
        EXPECT_TRUE(wrapped == pixelsOf(canvas.getBuffer())) << "the wrapping label drew other pixels";
    }
}

TEST_F(TextPanelTest, AFontNamedByFamilyFallsBackToTheDefaultFontAtItsSize) {
    ASSERT_TRUE(sheet().loadFromText("Label { font-family: Sans; font-size: 30px; }\n"));
    Label* l = label(u"x", true);
    // This font comes from the sheet's family and size, not from the default font the other tests
    // measure with.
    const UIA::Font* f = l->getFont();
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->isOpen());
    EXPECT_GT(f->getLineHeight(), font()->getLineHeight()) << "30 pixels, not the default 12";
}

}  // namespace
}  // namespace tessel_test
