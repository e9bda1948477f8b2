#include "QV/GP/SystemInfo.h"

#include "platform/testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace platform::testing;
using QV::GP::SystemInfo;

namespace {

// The registers of leaf 0 for a vendor text.
CpuidRegisters vendorLeaf(std::uint32_t maxLeaf, const char (&vendor)[13]) {
    CpuidRegisters r;
    r.eax = maxLeaf;
    std::memcpy(&r.ebx, vendor, 4);
    std::memcpy(&r.edx, vendor + 4, 4);
    std::memcpy(&r.ecx, vendor + 8, 4);
    return r;
}

void setBrand(const std::string& text) {
    char brand[48] = {};
    std::memcpy(brand, text.data(), std::min(text.size(), sizeof brand));
    for (std::uint32_t i = 0; i < 3; ++i) {
        CpuidRegisters r;
        std::memcpy(&r, brand + 16 * i, 16);
        setCpuid(0x80000002 + i, 0, r);
    }
}

}  // namespace

class SystemInfoTest : public ::testing::Test {
protected:
    void TearDown() override {
        resetSystemAnswers();
        clearCpuid();
    }
    SystemInfo info;
};

TEST_F(SystemInfoTest, ProbeRecordsVersionLanguageProcessorsAndName) {
    setOsVersion({10, 0, 19045, 2});
    setWow64(true);
    setUserDefaultLcid(0x0C0C);  // French (Canada)
    setProcessorCount(8);
    setComputerName(u"STUDIO");
    ASSERT_TRUE(QV::GP::probeSystem(info));
    EXPECT_EQ(info.osKind, SystemInfo::eOsNt6Wow64);
    EXPECT_EQ(info.osMajor, 10u);
    EXPECT_EQ(info.osBuild, 19045u);
    EXPECT_EQ(info.languageIndex, SystemInfo::eFrench);
    EXPECT_EQ(info.processorCount, 8u);
    EXPECT_EQ(info.computerName, u"STUDIO");
}

TEST_F(SystemInfoTest, OsKindAndLanguageTables) {
    const std::vector<std::pair<DWORD, std::uint32_t>> kinds = {{5, SystemInfo::eOsNtBefore6}, {6, SystemInfo::eOsNt6}};
    for (auto [major, kind] : kinds) {
        setOsVersion({major, 1, 100, 2});
        SystemInfo probed;
        QV::GP::probeSystem(probed);
        EXPECT_EQ(probed.osKind, kind);
    }
    const std::vector<std::pair<LCID, std::uint32_t>> languages = {
        {0x0407, SystemInfo::eGerman},  {0x0409, SystemInfo::eEnglish},  {0x0C0A, SystemInfo::eSpanish},
        {0x040C, SystemInfo::eFrench},  {0x0410, SystemInfo::eItalian},  {0x0411, SystemInfo::eJapanese},
        {0x0416, SystemInfo::eOtherLanguage},  // Portuguese
    };
    for (auto [lcid, index] : languages) {
        setUserDefaultLcid(lcid);
        SystemInfo probed;
        QV::GP::probeSystem(probed);
        EXPECT_EQ(probed.languageIndex, index) << std::hex << lcid;
    }
}

TEST_F(SystemInfoTest, AnOsOutsideTheNtFamilyOrAFailedVersionRecordsNothing) {
    setOsVersion({4, 10, 2222, 1});
    EXPECT_FALSE(QV::GP::probeSystem(info));
    setOsVersion({});
    setGetVersionFails(true);
    EXPECT_FALSE(QV::GP::probeSystem(info));
    const SystemInfo defaults;
    EXPECT_EQ(info.osKind, defaults.osKind);
    EXPECT_EQ(info.languageIndex, defaults.languageIndex);
    EXPECT_EQ(info.processorCount, defaults.processorCount);
    EXPECT_EQ(info.maxExtendedLeaf, defaults.maxExtendedLeaf);
    EXPECT_EQ(info.computerName, u"");
}

TEST_F(SystemInfoTest, IntelWithHyperThreadingAndFourCores) {
    setCpuid(0, 0, vendorLeaf(4, "GenuineIntel"));
    // Family 6, model 14, stepping 5; 8 logical per package; MMX, SSE, SSE2, HTT; SSE3, CX16.
    setCpuid(1, 0, {0x6E5, 8u << 16, 0x2001, (1u << 23) | (1u << 25) | (1u << 26) | (1u << 28)});
    setCpuid(4, 0, {3u << 26, 0, 0, 0});
    setCpuid(0x80000000, 0, {0x80000004, 0, 0, 0});
    setCpuid(0x80000001, 0, {0, 0, 0, (1u << 29) | (1u << 20)});
    setBrand("  Intel(R) Test CPU @ 3.00GHz");
    setProcessorCount(8);
    ASSERT_TRUE(QV::GP::probeSystem(info));
    EXPECT_EQ(info.cpuVendor, SystemInfo::eIntel);
    EXPECT_EQ(info.cpuFamily, 6u);
    EXPECT_EQ(info.cpuModel, 14u);
    EXPECT_EQ(info.cpuStepping, 5u);
    EXPECT_EQ(info.cpuGeneration, 3u);
    EXPECT_EQ(info.cpuFeatures, SystemInfo::eMMX | SystemInfo::eSSE | SystemInfo::eSSE2 | SystemInfo::eSSE3);
    EXPECT_EQ(info.cpuTraits, SystemInfo::eSeveralLogicalPerCore | SystemInfo::eSeveralCoresPerPackage |
                                  SystemInfo::eLongMode | SystemInfo::eNoExecute | SystemInfo::eCmpxchg16b);
    EXPECT_EQ(info.coresPerPackage, 4u);
    EXPECT_EQ(info.logicalPerCore, 2u);
    EXPECT_EQ(info.coreCount, 4u);
    EXPECT_EQ(info.packageCount, 1u);
    EXPECT_EQ(info.cpuBrand, "Intel(R) Test CPU @ 3.00GHz");
    QV::GP::updateSimdLevel(info);
    EXPECT_EQ(info.simdLevel, 3u);
    QV::GP::probeCmpxchg16b(info);
    EXPECT_EQ(info.cmpxchg16b, 1u);
}

TEST_F(SystemInfoTest, AmdCoreCountFromTheLowBitsWhenTheShiftIsZero) {
    setCpuid(0, 0, vendorLeaf(1, "AuthenticAMD"));
    setCpuid(1, 0, {0xF00, 0, 0, (1u << 25)});
    setCpuid(0x80000000, 0, {0x80000008, 0, 0, 0});
    setCpuid(0x80000001, 0, {0, 0, 1u << 6, 1u << 30});
    setCpuid(0x80000008, 0, {0, 0, 3, 0});
    setProcessorCount(4);
    ASSERT_TRUE(QV::GP::probeSystem(info));
    EXPECT_EQ(info.cpuVendor, SystemInfo::eAmd);
    EXPECT_EQ(info.cpuGeneration, 5u);
    EXPECT_EQ(info.coresPerPackage, 4u);
    EXPECT_TRUE(info.cpuTraits & SystemInfo::eSeveralCoresPerPackage);
    EXPECT_EQ(info.cpuFeatures, SystemInfo::eSSE | SystemInfo::eSSE4a | SystemInfo::eAmd3DNowExt);
    EXPECT_EQ(info.packageCount, 1u);
    setCpuid(0x80000008, 0, {0, 0, (2u << 12) | 3, 0});
    SystemInfo shifted;
    QV::GP::probeCpu(shifted);
    EXPECT_EQ(shifted.coresPerPackage, 4u);  // 1 << 2
    QV::GP::updateSimdLevel(info);
    EXPECT_EQ(info.simdLevel, 1u);
}

TEST_F(SystemInfoTest, ExtendedLeavesEndingAt0x80000000GiveNoBrandAndNoExtendedData) {
    setCpuid(0, 0, vendorLeaf(1, "GenuineIntel"));
    setCpuid(0x80000000, 0, {0x80000000, 0, 0, 0});
    // What such a processor would answer for a leaf it lacks must not be read.
    setCpuid(0x80000001, 0, {0, 0, 0, (1u << 29) | (1u << 20)});
    QV::GP::probeCpu(info);
    EXPECT_EQ(info.cpuBrand, "<Unkown>");
    EXPECT_EQ(info.cpuTraits & (SystemInfo::eLongMode | SystemInfo::eNoExecute), 0u);
}

TEST_F(SystemInfoTest, WithoutLeafOneCmpxchg16bIsUnavailableAndSimdLevelKept) {
    setCpuid(0, 0, vendorLeaf(0, "CyrixInstead"));
    QV::GP::probeCpu(info);
    EXPECT_EQ(info.cpuVendor, SystemInfo::eCyrix);
    info.simdLevel = 7;
    QV::GP::updateSimdLevel(info);
    EXPECT_EQ(info.simdLevel, 7u);
    QV::GP::probeCmpxchg16b(info);
    EXPECT_EQ(info.cmpxchg16b, 2u);
    info.maxLeaf = 1;
    QV::GP::probeCmpxchg16b(info);  // set once
    EXPECT_EQ(info.cmpxchg16b, 2u);
}

TEST_F(SystemInfoTest, HostProcessorProbesWithoutInjection) {
    ASSERT_TRUE(QV::GP::probeSystem(info));
    EXPECT_GE(info.processorCount, 1u);
    EXPECT_GE(info.coreCount, 1u);
    EXPECT_GE(info.packageCount, 1u);
    EXPECT_FALSE(info.cpuBrand.empty());
}
