/*
 * Checks formatString, which accepts both positional %N% directives and printf-style directives
 * and throws boost::io exceptions when the format and its arguments do not match. Arguments may be
 * narrow or UTF-16 text, numbers, or pointers wrapped in Address. The result has the character
 * type of the format string, so a UTF-16 format gives a String and a narrow format gives a UTF-8
 * std::string.
 */
#include "QV/GP/FormatString.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

using QV::GP::Address;
using QV::GP::formatString;
using QV::GP::String;

TEST(FormatStringTest, PositionalAndPrintfDirectives) {
    EXPECT_EQ(formatString(u"%1%", u"abc"), u"abc");
    // The positional directive ends at its second '%', so the 'L' that follows is literal text.
    EXPECT_EQ(formatString(u"%1%L", 5u), u"5L");
    EXPECT_EQ(formatString(u"%u Hz", 48000u), u"48000 Hz");
    EXPECT_EQ(formatString(u"%.1f ms", 5.0f), u"5.0 ms");
    EXPECT_EQ(formatString(u"%d.%d.%d", 1u, 2u, 3u), u"1.2.3");
    EXPECT_EQ(formatString(u"100%%"), u"100%");
    EXPECT_EQ(formatString(u"%x", 255u), u"ff");
    // 1 << 40 is 1099511627776, which shows that 64-bit arguments are printed without being cut to
    // 32 bits.
    EXPECT_EQ(formatString(u"range offset = %1%, length = %2%", std::uint64_t(1) << 40, std::uint64_t(7)),
              u"range offset = 1099511627776, length = 7");
}

TEST(FormatStringTest, TextArgumentsOfEveryWidth) {
    const String text = u"d\u00E9j\u00E0 \U0001F3B5";
    // A character outside the Basic Multilingual Plane, stored as a surrogate pair, comes through
    // unchanged.
    EXPECT_EQ(formatString(u"[%1%]", text), u"[d\u00E9j\u00E0 \U0001F3B5]");
    // A narrow text argument is widened into the UTF-16 result.
    EXPECT_EQ(formatString(u"&About %s", "Zentrel"), u"&About Zentrel");
    EXPECT_EQ(formatString(u"%1%-977D93A0", text.c_str()), text + u"-977D93A0");
    EXPECT_EQ(formatString(u"new file: %1%, subpath: %2%.", String(u"a"), String(u"b")), u"new file: a, subpath: b.");
    EXPECT_EQ(formatString(u"\u00C9 %1% \U0001F3B5", 1u), u"\u00C9 1 \U0001F3B5");
    // With a narrow format, UTF-16 text is written as UTF-8, so U+00E9 becomes the two bytes C3
    // A9.
    EXPECT_EQ(formatString("%1%-%2%", String(u"\u00E9"), 3u), "\xC3\xA9-3");
}

TEST(FormatStringTest, AddressesAreWrittenInHexadecimalWhateverTheyPointTo) {
    int object = 0;
    static const char tag = 0;  // a character object: its address is no text
    for (const void* pointer : {static_cast<const void*>(&object), static_cast<const void*>(&tag)}) {
        char expected[32];
        // The expected text comes from the C library's own %p, so the check does not depend on how
        // the platform spells addresses.
        std::snprintf(expected, sizeof expected, "%p", pointer);
        const String wideExpected(expected, expected + std::strlen(expected));
        EXPECT_EQ(formatString(u"Class%p", Address(pointer)), u"Class" + wideExpected);
        EXPECT_EQ(formatString("format.%1%", Address(pointer)), std::string("format.") + expected);
    }
    // Wrapping a character pointer in Address prints its address, exactly as it would for the same
    // pointer as void*.
    EXPECT_EQ(formatString(u"Class%p", Address(&tag)), formatString(u"Class%p", Address(static_cast<const void*>(&tag))));
    // A bare character pointer, not wrapped in Address, is still printed as text.
    EXPECT_EQ(formatString(u"%1%", "text"), u"text");  // character pointers stay texts
}

TEST(FormatStringTest, MismatchedArgumentsRaise) {
    // Too few arguments, too many arguments, and a positional directive with no closing '%' each
    // raise their own boost::io exception.
    EXPECT_THROW(formatString(u"%1% %2%", 1u), boost::io::too_few_args);
    EXPECT_THROW(formatString(u"%1%", 1u, 2u), boost::io::too_many_args);
    EXPECT_THROW(formatString(u"%1", 1u), boost::io::bad_format_string);
    EXPECT_THROW(formatString("%d %d", 1), boost::io::too_few_args);
}
