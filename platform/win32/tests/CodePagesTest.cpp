#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Converts with a measuring call and a converting call, as callers do.
std::u16string toWide(UINT codePage, const std::string& bytes, int length) {
    const int n = MultiByteToWideChar(codePage, 0, bytes.c_str(), length, nullptr, 0);
    std::u16string out(static_cast<std::size_t>(n), u'\0');
    EXPECT_EQ(MultiByteToWideChar(codePage, 0, bytes.c_str(), length, out.data(), n), n);
    return out;
}

std::string toNarrow(UINT codePage, const std::u16string& text, BOOL* usedDefault = nullptr) {
    const int n = WideCharToMultiByte(codePage, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                      usedDefault);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(codePage, 0, text.c_str(), static_cast<int>(text.size()), out.data(), n, nullptr,
                        usedDefault);
    return out;
}

}  // namespace

TEST(CodePagesTest, Utf8DecodesAndReplacesMalformedInput) {
    struct Case {
        std::string bytes;
        std::u16string text;
    };
    const std::vector<Case> cases = {
        {"abc", u"abc"},
        {"\xC3\xA9", u"\u00E9"},
        {"\xE4\xB8\x80", u"\u4E00"},
        {"\xF0\x9F\x8E\xB5", u"\U0001F3B5"},         // surrogate pair
        {"a\xFF" "b", u"a\uFFFD" "b"},               // byte that never starts a sequence
        {"\xE4\xB8" "x", u"\uFFFD" "x"},             // truncated sequence: one replacement
        {"\xC0\xAF", u"\uFFFD"},                     // overlong
        {"\xED\xA0\x80", u"\uFFFD"},                 // encoded surrogate
    };
    for (const Case& c : cases) EXPECT_EQ(toWide(CP_UTF8, c.bytes, int(c.bytes.size())), c.text) << c.bytes;
}

TEST(CodePagesTest, MinusOneCountsTheTerminatorAndLengthsAreExact) {
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab", -1, nullptr, 0), 3);
    EXPECT_EQ(toWide(CP_UTF8, "ab", -1), std::u16string(u"ab\0", 3));
    EXPECT_EQ(toWide(CP_UTF8, "abc", 2), u"ab");
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"ab", -1, nullptr, 0, nullptr, nullptr), 3);
}

TEST(CodePagesTest, BadArgumentsAndSmallBuffersFail) {
    char16_t small[1];
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, small, 1), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, nullptr, -1, nullptr, 0), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(MultiByteToWideChar(12345, 0, "a", -1, nullptr, 0), 0);
    BOOL used = FALSE;
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a", -1, nullptr, 0, nullptr, &used), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(WideCharToMultiByte(CP_UTF7, 0, u"a", -1, nullptr, 0, "?", nullptr), 0);
}

TEST(CodePagesTest, Utf8EncodesPairsAndReplacesLoneSurrogates) {
    EXPECT_EQ(toNarrow(CP_UTF8, u"\U0001F3B5"), "\xF0\x9F\x8E\xB5");
    EXPECT_EQ(toNarrow(CP_UTF8, std::u16string(1, char16_t(0xD800)) + u"x"), "\xEF\xBF\xBDx");
    EXPECT_EQ(toNarrow(CP_UTF8, std::u16string(1, char16_t(0xDC00))), "\xEF\xBF\xBD");
}

TEST(CodePagesTest, Utf7ShiftsEverythingButTheDirectCharacters) {
    struct Case {
        std::u16string text;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {u"50%", "50+ACU-"},
        {u"a+b", "a+-b"},
        {u"%d Hz", "+ACU-d Hz"},
        {u"\u00E9\u00E8x", "+AOkA6A-x"},  // one shift for the run
        {u"Hi there.", "Hi there."},
    };
    for (const Case& c : cases) EXPECT_EQ(toNarrow(CP_UTF7, c.text), c.bytes);
}

TEST(CodePagesTest, SingleByteCodePagesSetTheLossyFlag) {
    BOOL used = TRUE;
    EXPECT_EQ(toNarrow(1252, u"a\u20AC\u00E9", &used), "a\x80\xE9");
    EXPECT_FALSE(used);
    EXPECT_EQ(toNarrow(CP_ACP, u"x\u4E00", &used), "x?");
    EXPECT_TRUE(used);
    EXPECT_EQ(toNarrow(1252, u"\u0100", &used), "?");  // no best-fit mapping
    EXPECT_TRUE(used);
    EXPECT_EQ(toNarrow(CP_MACCP, u"\u00C4\u2122", &used), "\x80\xAA");
    EXPECT_FALSE(used);
    EXPECT_EQ(toWide(CP_MACCP, "\x80\xAA", 2), u"\u00C4\u2122");
    EXPECT_EQ(toWide(CP_ACP, "\x80\x81", 2), u"\u20AC\u0081");
}
