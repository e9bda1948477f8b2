#include "platform/Text.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(TextTest, Utf8RoundTripsThroughUtf16IncludingSurrogatePairs) {
    std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5";  // a, e-acute, euro, musical note
    std::u16string wide = utf8ToUtf16(text);
    EXPECT_EQ(wide, (std::u16string{u'a', 0xE9, 0x20AC, 0xD83C, 0xDFB5}));
    EXPECT_EQ(utf16ToUtf8(wide), text);
}

TEST(TextTest, IllFormedInputBecomesReplacementCharacters) {
    EXPECT_EQ(utf8ToUtf16("a\xC3"), (std::u16string{u'a', 0xFFFD}));
    EXPECT_EQ(utf8ToUtf16("\xC0\xAF"), (std::u16string{0xFFFD}));  // overlong '/'
    EXPECT_EQ(utf16ToUtf8(std::u16string{0xD800, u'x'}), "\xEF\xBF\xBDx");
}

TEST(TextTest, UpperCaseCoversLatinGreekAndCyrillic) {
    EXPECT_EQ(upperCased(u"software\\\u00e9t\u00e9\u0107\u03b1\u0436"), u"SOFTWARE\\\u00c9T\u00c9\u0106\u0391\u0416");
    EXPECT_EQ(upperCase(0xF7), 0xF7);  // the division sign has no case
    EXPECT_EQ(upperCase(0xFF), 0x178);
    EXPECT_TRUE(equalsIgnoringCase(u"Run", u"rUN"));
    EXPECT_FALSE(equalsIgnoringCase(u"Run", u"Runs"));
}

TEST(TextTest, LowerCaseIsTheInverseOfUpperCase) {
    EXPECT_EQ(lowerCase(u'A'), u'a');
    EXPECT_EQ(lowerCase(0x178), 0xFF);
    EXPECT_EQ(lowerCase(0x100), 0x101);
    EXPECT_EQ(lowerCase(0x400), 0x450);
    EXPECT_EQ(lowerCase(u'['), u'[');
    for (char32_t c = 0; c <= 0xFFFF; ++c) {
        const auto u = static_cast<char16_t>(c);
        if (upperCase(u) != u) {
            EXPECT_EQ(lowerCase(upperCase(u)), u) << std::hex << c;
        }
        if (lowerCase(u) != u) {
            EXPECT_EQ(upperCase(lowerCase(u)), u) << std::hex << c;
        }
    }
}
