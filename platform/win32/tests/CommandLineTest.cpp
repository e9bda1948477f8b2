#include <windows.h>

#include "platform/FreshRoot.h"
#include "platform/testing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace pt = platform::testing;

TEST(CommandLineTest, GetCommandLineAnswersTheProgramOrWhatTheTestSet) {
    WCHAR module[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, module, MAX_PATH);
    const std::u16string own = GetCommandLineW();
    EXPECT_EQ(own.substr(0, n + 2), u"\"" + std::u16string(module, n) + u"\"");

    pt::setCommandLine(u"\"C:\\Program Files\\cpl.exe\" -tab=2");
    EXPECT_EQ(std::u16string(GetCommandLineW()), u"\"C:\\Program Files\\cpl.exe\" -tab=2");
    pt::resetCommandLine();
    EXPECT_EQ(std::u16string(GetCommandLineW()), own);
}

TEST(CommandLineTest, LongPathNamesOfExistingPathsOnly) {
    platform::FreshRoot root;
    std::filesystem::create_directories(root.path() / "t" / "Docs");
    std::ofstream(root.path() / "t" / "Docs" / "Manual.pdf") << "x";
    pt::setDrive('T', (root.path() / "t").string(), DRIVE_FIXED);

    WCHAR buffer[260];
    EXPECT_EQ(GetLongPathNameW(u"T:\\Docs\\Manual.pdf", buffer, 260), 18u);
    EXPECT_EQ(std::u16string(buffer), u"T:\\Docs\\Manual.pdf");
    EXPECT_EQ(GetLongPathNameW(u"T:\\Docs", buffer, 5), 8u);  // the room needed, with the terminator

    struct tCase {
        const char16_t* path;
        DWORD error;
    } missing[] = {{u"T:\\Docs\\Other.pdf", ERROR_FILE_NOT_FOUND}, {u"T:\\None\\x", ERROR_PATH_NOT_FOUND}};
    for (const tCase& c : missing) {
        SetLastError(0);
        EXPECT_EQ(GetLongPathNameW(c.path, buffer, 260), 0u) << c.path;
        EXPECT_EQ(GetLastError(), c.error);
    }
    // A path on another host is not served, but the call is recorded: on Windows it would have
    // reached the host.
    pt::clearNetworkPathsTouched();
    EXPECT_EQ(GetLongPathNameW(u"\\\\host\\share\\x", buffer, 260), 0u);
    EXPECT_EQ(pt::networkPathsTouched(), std::vector<std::u16string>{u"\\\\host\\share\\x"});
    pt::resetDrives();
}
