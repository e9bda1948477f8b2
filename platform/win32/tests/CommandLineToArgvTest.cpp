#include <windows.h>
#include <shellapi.h>

#include "platform/testing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pt = platform::testing;

namespace {

// The arguments of a command line; the array is freed the way callers free it.
std::vector<std::u16string> split(const char16_t* commandLine) {
    int count = -1;
    LPWSTR* argv = CommandLineToArgvW(commandLine, &count);
    EXPECT_NE(argv, nullptr) << "splitting failed";
    if (!argv) return {};
    std::vector<std::u16string> args(argv, argv + count);
    EXPECT_EQ(argv[count], nullptr);
    EXPECT_EQ(LocalFree(argv), nullptr);
    return args;
}

}  // namespace

TEST(CommandLineToArgvTest, SplitsAsDocumented) {
    struct tCase {
        const char16_t* commandLine;
        std::vector<std::u16string> args;
    } cases[] = {
        {u"\"C:\\Program Files\\cpl.exe\" -tab=2", {u"C:\\Program Files\\cpl.exe", u"-tab=2"}},
        // The program name knows no escapes: a backslash before its closing quote stays.
        {u"\"C:\\dir\\\" next", {u"C:\\dir\\", u"next"}},
        {u"C:\\dir\\ \"a b\"", {u"C:\\dir\\", u"a b"}},
        // 2n backslashes and a quote: n backslashes, the quote opens or closes a quoted part.
        {u"p a\\\\\"b c\"", {u"p", u"a\\b c"}},
        {u"p \"C:\\dir\\\\\" x", {u"p", u"C:\\dir\\", u"x"}},
        // 2n+1 backslashes and a quote: n backslashes and a literal quote.
        {u"p a\\\\\\\"b", {u"p", u"a\\\"b"}},
        {u"p \\\"x\\\"", {u"p", u"\"x\""}},
        // Backslashes before anything else stay as they are.
        {u"p a\\\\b \\\\host\\share", {u"p", u"a\\\\b", u"\\\\host\\share"}},
        // Blanks: tabs separate too, runs of them count once, trailing ones are ignored.
        {u"p  a\t\tb   ", {u"p", u"a", u"b"}},
        {u"p \"\" x", {u"p", u"", u"x"}},
        // A leading blank makes the program name empty.
        {u" p x", {u"", u"p", u"x"}},
    };
    for (const tCase& c : cases) EXPECT_EQ(split(c.commandLine), c.args) << std::string(c.commandLine, c.commandLine + std::char_traits<char16_t>::length(c.commandLine));
}

TEST(CommandLineToArgvTest, AnEmptyLineNamesTheProgramAndFailuresAnswerNull) {
    WCHAR module[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, module, MAX_PATH);
    EXPECT_EQ(split(u""), std::vector<std::u16string>{std::u16string(module, n)});

    int count = 0;
    EXPECT_EQ(CommandLineToArgvW(u"p x", nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    pt::failCommandLineSplits(1);
    EXPECT_EQ(CommandLineToArgvW(u"p x", &count), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(split(u"p x").size(), 2u);  // only the next one failed
    pt::failGlobalAllocs(1);
    EXPECT_EQ(CommandLineToArgvW(u"p x", &count), nullptr);
    pt::failGlobalAllocs(0);
}
