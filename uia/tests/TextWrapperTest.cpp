// Breaking texts into lines, measured with 10-pixel characters; one case through a real font.
#include "TenPixelText.h"
#include "UiaFixture.h"

#include "QV/UIA/Font.h"
#include "QV/UIA/FontDescription.h"
#include "QV/UIA/FontManager.h"
#include "QV/UIA/TextWrapper.h"

#include <gtest/gtest.h>

using QV::GP::String;
using QV::UIA::TextWrapper;

namespace {

// Every case measures 10 pixels a character, so a line of n characters fits a width of 10n. At a
// width of 70, "one two" (70) stays whole, and adding " three" (130) forces the break after "two".
TEST(TextWrapper, BreaksAtSpacesKeepsLineFeedsAndSplitsOnlyWordsWiderThanTheWidth) {
    const struct {
        const char* what;
        String text;
        std::int32_t width;
        String expected;
    } cases[] = {
        {"fits", u"one two", 70, u"one two"},
        {"breaks at the last space that fits", u"one two three", 70, u"one two\nthree"},
        {"a word exactly as wide as the width", u"abcde fghij", 50, u"abcde\nfghij"},
        {"the spaces at a break go", u"one   two", 40, u"one\ntwo"},
        {"spaces inside a line stay", u"a  b c", 40, u"a  b\nc"},
        {"leading spaces of a line stay", u"  ab cd", 50, u"  ab\ncd"},
        {"trailing spaces go", u"ab  ", 30, u"ab"},
        {"a word wider than the width is split", u"abcdefgh ij", 30, u"abc\ndef\ngh\nij"},
        {"a long word after others starts its own line", u"ab cdefgh", 40, u"ab\ncdef\ngh"},
        {"line feeds stay and each line breaks on its own", u"ab cd\nef gh", 50, u"ab cd\nef gh"},
        {"line feeds stay, narrower", u"ab cd\nef gh", 30, u"ab\ncd\nef\ngh"},
        {"empty lines stay", u"ab\n\ncd\n", 30, u"ab\n\ncd\n"},
        {"an empty text", u"", 30, u""},
        {"narrower than one character: one a line", u"abc", 5, u"a\nb\nc"},
        {"no width: unchanged", u"one two three", 0, u"one two three"},
        {"a negative width: unchanged", u"one two", -5, u"one two"},
    };
    // The what string is streamed into the failure message, so a failing row names itself.
    for (const auto& c : cases)
        EXPECT_EQ(TextWrapper::wrap(c.text, c.width, tenPixelWidth, tenPixelCount), c.expected) << c.what;
}

class TextWrapperFont : public UiaTest {};

TEST_F(TextWrapperFont, EveryLineFitsTheWidthInTheFontsOwnAdvances) {
    QV::UIA::FontManager manager;
    QV::UIA::FontDescription d = QV::UIA::FontDescription::getDefault();
    d.fontManager = &manager;
    QV::UIA::Font font;
    ASSERT_TRUE(font.openResource(d));
    const String text = u"Process Buffer was adapted to meet the USB Buffer. Increase Process Buffer if you still "
                        u"encounter audio problems.";
    // The width is the font's own width of the first four words, so the first line must end
    // exactly after "adapted", because one more word would not fit.
    const std::int32_t width = font.getTextWidth(u"Process Buffer was adapted", -1);
    const String wrapped = TextWrapper::wrapWithFont(text, font, width);
    EXPECT_EQ(wrapped.substr(0, wrapped.find(u'\n')), u"Process Buffer was adapted");
    // Walks the wrapped text line by line, checks each line's width in the same font, and rebuilds
    // the text with single spaces.
    std::size_t start = 0, lines = 0;
    String joined;
    for (;;) {
        const std::size_t end = wrapped.find(u'\n', start);
        const String line = wrapped.substr(start, end == String::npos ? String::npos : end - start);
        EXPECT_LE(font.getTextWidth(line.c_str(), -1), width) << "line " << lines;
        // The text has only single spaces, so joining with one space gives back the original only
        // when each break replaced exactly one space and no character was split or dropped.
        joined += (lines++ ? u" " : u"") + line;
        if (end == String::npos) break;
        start = end + 1;
    }
    // More than two lines shows that the wrap happened repeatedly, not just once after the first
    // line.
    EXPECT_GT(lines, 2u);
    EXPECT_EQ(joined, text) << "only spaces became line breaks";
}

}  // namespace
