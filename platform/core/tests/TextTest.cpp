#include "platform/Text.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(TextTest, UpperCaseCoversLatinGreekAndCyrillicButNotSurrogates) {
    EXPECT_EQ(upperCased(u"software\\\u00e9t\u00e9\u0107\u03b1\u0436"), u"SOFTWARE\\\u00c9T\u00c9\u0106\u0391\u0416");
    EXPECT_EQ(upperCase(0xF7), 0xF7);  // the division sign has no case
    EXPECT_EQ(upperCase(0xD801), 0xD801);
    EXPECT_EQ(lowerCase(u'Q'), u'q');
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
