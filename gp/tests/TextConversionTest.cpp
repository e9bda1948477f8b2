#include "QV/GP/IntegerParsing.h"
#include "QV/GP/TextComparison.h"
#include "QV/GP/TextConversion.h"
#include "QV/GP/TextEditing.h"

#include <gtest/gtest.h>

#include <vector>

using namespace QV::GP;

TEST(TextConversionTest, WidenSignExtendsEachByte) {
    EXPECT_EQ(widen("ab", 2), u"ab");
    EXPECT_EQ(widen(std::string("\xE9")), String(1, char16_t(0xFFE9)));
}

TEST(TextConversionTest, Utf8ToWideDecodesAndReplaces) {
    EXPECT_EQ(utf8ToWide("caf\xC3\xA9 \xF0\x9F\x8E\xB5"), u"caf\u00E9 \U0001F3B5");
    EXPECT_EQ(utf8ToWide("a\xFF"), u"a\uFFFD");
    EXPECT_EQ(utf8ToWide(nullptr), u"");
}

TEST(TextConversionTest, AssignUtf8ConvertsTheGivenLengthOrLeavesTheTarget) {
    String target = u"old";
    assignUtf8(target, nullptr);
    EXPECT_EQ(target, u"old");
    assignUtf8(target, "abc", 2);  // "ab" and the byte after it, which is dropped
    EXPECT_EQ(target, u"ab");
    assignUtf8(target, "\xC3\xA9t\xC3\xA9", -1);
    EXPECT_EQ(target, u"\u00E9t\u00E9");
    assignUtf8(target, "", 0);
    EXPECT_EQ(target, u"");
}

TEST(TextConversionTest, WideToNarrowByEncoding) {
    struct Case {
        const char16_t* text;
        eTextEncoding encoding;
        std::string narrow;
        bool lossy;
    };
    const std::vector<Case> cases = {
        {u"50%", eUtf7Percent, "50%", false},
        {u"%1% of %2%", eUtf7Percent, "%1% of %2%", false},
        {u"\u00E9", eUtf7Percent, "+AOk-", false},
        {u"a\u4E00b", eWindows1252, "a?b", true},
        {u"\u20AC", eWestern, "\x80", false},
        {u"\u00E9", eAnsiCodePage, "\xE9", false},
        {u"\u00C4", eMacCodePage, "\x80", false},
        {u"\u00E9\U0001F3B5", eUtf8, "\xC3\xA9\xF0\x9F\x8E\xB5", false},
        {u"\u4E00", static_cast<eTextEncoding>(4), "\xE4\xB8\x80", false},
    };
    for (const Case& c : cases) {
        bool lossy = !c.lossy;
        EXPECT_EQ(wideToNarrow(c.text, c.encoding, &lossy), c.narrow) << c.encoding;
        EXPECT_EQ(lossy, c.lossy) << c.encoding;
    }
    EXPECT_EQ(wideToUtf8(u"\xD800x"), "\xEF\xBF\xBDx");
}

TEST(TextConversionTest, WideToAsciiOnlyForPureAscii) {
    EXPECT_EQ(wideToAscii(u"abc"), "abc");
    EXPECT_EQ(wideToAscii(u"ab\u00E9"), "");
    EXPECT_EQ(wideToAscii(u""), "");
}

TEST(TextComparisonTest, WideAgainstNarrowAndWide) {
    EXPECT_EQ(compareWideNarrow(u"abc", "abd", 2), 0);
    EXPECT_LT(compareWideNarrow(u"abc", "abd", 3), 0);
    EXPECT_EQ(compareWideNarrow(u"ab", "ab", 10), 0);
    EXPECT_EQ(compareWideNarrow(u"x", "y", 0), 0);
    EXPECT_EQ(compareWideNarrow(u"\u00E9", "\xE9", 1), 0xE9 - 0xFFE9);  // the byte is sign-extended
    EXPECT_EQ(compareWide(u"abc", u"abc"), 0);
    EXPECT_EQ(compareWide(u"\uFFFF", u"a"), 0xFFFF - 'a');
    EXPECT_LT(compareWide(u"ab", u"abc"), 0);
}

TEST(TextComparisonTest, WideAgainstAscii) {
    EXPECT_EQ(compareWideAscii(u"ABC", "abc", false), 0);
    EXPECT_NE(compareWideAscii(u"ABC", "abc", true), 0);
    EXPECT_EQ(compareWideAscii(u"\u00FC", "u", false), 1);
    EXPECT_EQ(compareWideAscii(u"a\u00FC", "z", false), 1);
    EXPECT_LT(compareWideAscii(u"ab", "abc", false), 0);
}

TEST(TextComparisonTest, MatchLengthCountsTheMatchingPrefix) {
    EXPECT_EQ(matchLength(u"software\\Foo", u"Software\\", 0, false), 9);
    EXPECT_EQ(matchLength(u"software\\Foo", u"Software\\", 0, true), 0);
    EXPECT_EQ(matchLength(u"xxSOFT", u"software", 2, false), 4);  // limited by the text
    EXPECT_EQ(matchLength(u"abc", u"abc", 3, false), 0);
    EXPECT_EQ(matchLength(u"\u00E9t\u00E9", u"\u00C9T", 0, false), 2);
}

TEST(TextEditingTest, EditsInPlace) {
    String s = u"AbC\u00C9";
    EXPECT_EQ(toLowerInPlace(s), u"abc\u00E9");
    s = u"a-b-c-d";
    EXPECT_EQ(removeAll(s, u'-', 2, 3), u"a-bc-d");
    EXPECT_EQ(removeAll(s, u'-', 0), u"abcd");
    EXPECT_EQ(removeAll(s, u'a', 4), u"abcd");
    s = u"abc";
    EXPECT_EQ(dropRight(s, 5), u"");
    s = u"abc";
    EXPECT_EQ(dropLeft(s, 1), u"bc");
    EXPECT_EQ(dropLeft(s, 3), u"");
    s = u"abc";
    EXPECT_EQ(keepLeft(s, 3), u"abc");
    EXPECT_EQ(keepLeft(s, 0), u"");
    EXPECT_EQ(appendIfNonZero(s, 0), u"");
    EXPECT_EQ(appendIfNonZero(s, u'x'), u"x");
}

TEST(IntegerParsingTest, ParseUnsignedReturnsTheEndOrMinusOne) {
    struct Case {
        String text;
        int start;
        int end;
        unsigned value;
    };
    const std::vector<Case> cases = {
        {u"12<x", 0, 2, 12},  {u"abc", 0, -1, 0},          {u"-1", 0, 2, 4294967295u},
        {u"a<17", 2, 4, 17},  {u"  42 ", 0, 4, 42},        {u"99999999999", 0, -1, 0},
        {u"12", 5, -1, 0},    {u"1\u00E9", 0, -1, 0},
    };
    for (const Case& c : cases) {
        unsigned value = 77;
        EXPECT_EQ(parseUnsigned(c.text, value, c.start), c.end) << std::string(c.text.begin(), c.text.end());
        EXPECT_EQ(value, c.value) << std::string(c.text.begin(), c.text.end());
    }
}

TEST(IntegerParsingTest, ParseIntReadsHexadecimalWithOrWithoutPrefix) {
    int value = 0, end = 0;
    bool ok = false;
    parseInt(u"0x1F;", value, ok, end, 0, true);
    EXPECT_TRUE(ok);
    EXPECT_EQ(value, 31);
    EXPECT_EQ(end, 4);
    parseInt(u"ff", value, ok, end, 0, true);
    EXPECT_EQ(value, 255);
    EXPECT_EQ(end, 2);
    parseInt(u"zz", value, ok, end, 0, true);
    EXPECT_TRUE(ok);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(end, -1);
}
