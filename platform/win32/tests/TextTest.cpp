#include <windows.h>

#include "platform/testing.h"

#include <gtest/gtest.h>

#include <string>

TEST(CaseMappingTest, CharUpperWTakesACharacterOrAString) {
    auto single = [](char16_t c) {
        return static_cast<char16_t>(reinterpret_cast<ULONG_PTR>(CharUpperW(reinterpret_cast<LPWSTR>(ULONG_PTR(c)))));
    };
    EXPECT_EQ(single(u'a'), u'A');
    EXPECT_EQ(single(u'\u00FC'), u'\u00DC');
    EXPECT_EQ(single(u'\u03B1'), u'\u0391');
    EXPECT_EQ(single(u'1'), u'1');
    std::u16string text = u"software\\\u00E9";
    EXPECT_EQ(CharUpperW(text.data()), text.data());
    EXPECT_EQ(text, u"SOFTWARE\\\u00C9");
}

TEST(CaseMappingTest, BufferFormsMapExactlyTheirLength) {
    std::u16string text = u"AbC\u00C9D";
    EXPECT_EQ(CharLowerBuffW(text.data(), 4), 4u);
    EXPECT_EQ(text, u"abc\u00E9D");
    EXPECT_EQ(CharUpperBuffW(text.data(), 2), 2u);
    EXPECT_EQ(text, u"ABc\u00E9D");
}

TEST(CompareStringTest, IgnoresCaseOnlyWhenAsked) {
    EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, u"JPG", -1, u"jpg", -1), CSTR_EQUAL);
    EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, 0, u"JPG", -1, u"jpg", -1), CSTR_LESS_THAN);
    EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, u"png", -1, u"jpg", -1), CSTR_GREATER_THAN);
    EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, u"jp", -1, u"jpg", -1), CSTR_LESS_THAN);
    EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, u"jpgX", 3, u"JPG", 3), CSTR_EQUAL);
    EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, 0, nullptr, -1, u"a", -1), 0);
}

TEST(DebugOutputTest, LinesAreCapturedForTests) {
    platform::testing::clearDebugOutput();
    OutputDebugStringW(u"GP.VolumeInfo.rescanInternal: x\n");
    OutputDebugStringW(u"second\n");
    EXPECT_EQ(platform::testing::debugOutput(), u"GP.VolumeInfo.rescanInternal: x\nsecond\n");
    platform::testing::clearDebugOutput();
    EXPECT_EQ(platform::testing::debugOutput(), u"");
}

TEST(ConsoleTest, WritesGoToTheStandardStreams) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(WriteConsoleA(out, "name: ", 6, &written, nullptr));
    EXPECT_EQ(written, 6u);
    EXPECT_TRUE(WriteConsoleW(out, u"\u00E9\n", 2, &written, nullptr));
    EXPECT_EQ(written, 2u);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "name: \xC3\xA9\n");
    EXPECT_FALSE(WriteConsoleA((HANDLE)0x4, "x", 1, &written, nullptr));
}
