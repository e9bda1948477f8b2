#include <intrin.h>
#include <windows.h>

#include "platform/testing.h"

#include <gtest/gtest.h>

using namespace platform::testing;

class SystemInfoTest : public ::testing::Test {
protected:
    void TearDown() override {
        resetSystemAnswers();
        clearCpuid();
    }
};

TEST_F(SystemInfoTest, VersionAcceptsBothRecordSizesOnly) {
    setOsVersion({6, 1, 7601, VER_PLATFORM_WIN32_NT});
    OSVERSIONINFOEXW ex = {};
    ex.dwOSVersionInfoSize = sizeof ex;
    ASSERT_TRUE(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&ex)));
    EXPECT_EQ(ex.dwMajorVersion, 6u);
    EXPECT_EQ(ex.dwMinorVersion, 1u);
    EXPECT_EQ(ex.dwBuildNumber, 7601u);
    EXPECT_EQ(ex.dwPlatformId, DWORD(VER_PLATFORM_WIN32_NT));
    OSVERSIONINFOW plain = {};
    plain.dwOSVersionInfoSize = sizeof plain;
    EXPECT_TRUE(GetVersionExW(&plain));
    plain.dwOSVersionInfoSize = 100;
    EXPECT_FALSE(GetVersionExW(&plain));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    setGetVersionFails(true);
    plain.dwOSVersionInfoSize = sizeof plain;
    EXPECT_FALSE(GetVersionExW(&plain));
}

TEST_F(SystemInfoTest, Wow64AnswersForTheCurrentProcessOnly) {
    BOOL wow64 = TRUE;
    EXPECT_TRUE(IsWow64Process(GetCurrentProcess(), &wow64));
    EXPECT_FALSE(wow64);
    setWow64(true);
    EXPECT_TRUE(IsWow64Process(GetCurrentProcess(), &wow64));
    EXPECT_TRUE(wow64);
    EXPECT_FALSE(IsWow64Process((HANDLE)0x4, &wow64));
}

TEST_F(SystemInfoTest, ProcessorCountComesFromTheHostOrTheTest) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    EXPECT_GE(info.dwNumberOfProcessors, 1u);
    setProcessorCount(12);
    GetSystemInfo(&info);
    EXPECT_EQ(info.dwNumberOfProcessors, 12u);
}

TEST_F(SystemInfoTest, ComputerNameReportsTheSizeItNeeds) {
    setComputerName(u"BUILDHOST");
    WCHAR buffer[256];
    DWORD size = 5;
    EXPECT_FALSE(GetComputerNameW(buffer, &size));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_BUFFER_OVERFLOW));
    EXPECT_EQ(size, 10u);
    size = 256;
    ASSERT_TRUE(GetComputerNameW(buffer, &size));
    EXPECT_EQ(size, 9u);
    EXPECT_EQ(std::u16string(buffer), u"BUILDHOST");

    resetSystemAnswers();
    size = 256;
    ASSERT_TRUE(GetComputerNameW(buffer, &size));
    EXPECT_GE(size, 1u);
    EXPECT_LE(size, DWORD(MAX_COMPUTERNAME_LENGTH));
}

TEST_F(SystemInfoTest, LanguageOfTheUserLocale) {
    EXPECT_EQ(PRIMARYLANGID(LANGIDFROMLCID(GetUserDefaultLCID())), LANG_ENGLISH);
    setUserDefaultLcid(0x0C0C);  // French (Canada)
    EXPECT_EQ(GetUserDefaultLCID(), 0x0C0Cu);
    EXPECT_EQ(GetUserDefaultLangID(), 0x0C0C);
    EXPECT_EQ(PRIMARYLANGID(GetUserDefaultLangID()), LANG_FRENCH);
    EXPECT_EQ(GetACP(), 1252u);
}

TEST_F(SystemInfoTest, CpuidAnswersFromTheInjectedTable) {
    setCpuid(0, 0, {1, 0x68747541, 0x444d4163, 0x69746e65});
    setCpuid(4, 1, {7, 0, 0, 0});
    int regs[4];
    __cpuid(regs, 0);
    EXPECT_EQ(regs[0], 1);
    EXPECT_EQ(regs[1], 0x68747541);
    __cpuid(regs, 1);  // not in the table
    EXPECT_EQ(regs[0] | regs[1] | regs[2] | regs[3], 0);
    __cpuidex(regs, 4, 1);
    EXPECT_EQ(regs[0], 7);
    __cpuid(regs, 4);  // sub-leaf 0
    EXPECT_EQ(regs[0], 0);
}
