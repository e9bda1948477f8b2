#pragma once
// What the library learns about the machine at its start: Windows version and WOW64, the user's
// language, processor count, the processor's vendor, family, SIMD features, core layout and
// brand, and the computer name.
#include "QV/GP/String.h"

#include <cstdint>
#include <string>

namespace QV::GP {

struct SystemInfo {
    enum eOsKind : std::uint32_t { eOsUnknown = 0, eOsNtBefore6 = 1, eOsNt6 = 2, eOsNt6Wow64 = 3 };
    enum eLanguage : std::uint32_t {
        eEnglish = 0, eFrench = 1, eGerman = 2, eJapanese = 3, eSpanish = 4, eOtherLanguage = 5, eItalian = 6,
    };
    enum eCpuFeature : std::uint32_t {
        eMMX = 0x1, eSSE = 0x2, eAmd3DNowExt = 0x4, eSSE2 = 0x8, eSSE3 = 0x10, eSSSE3 = 0x20, eSSE4a = 0x40,
        eSSE41 = 0x80, eSSE42 = 0x100, eAVX = 0x200,
    };
    enum eCpuTrait : std::uint32_t {
        eSeveralLogicalPerCore = 0x1, eLongMode = 0x2, eNoExecute = 0x4, eSeveralCoresPerPackage = 0x8,
        eCmpxchg16b = 0x10,
    };
    enum eCpuVendor : std::uint32_t { eOtherVendor = 0, eIntel = 1, eAmd = 2, eCyrix = 5, eTransmeta = 6 };

    std::uint32_t osKind = eOsUnknown;
    std::uint32_t osMajor = 0, osMinor = 0, osBuild = 0;
    std::uint32_t languageIndex = eOtherLanguage;
    std::uint32_t processorCount = 1;
    std::uint32_t coresPerPackage = 1, logicalPerCore = 1;
    std::uint32_t coreCount = 1, packageCount = 1;
    String computerName;  // at most 256 units
    std::uint32_t cpuFeatures = 0;
    std::uint32_t cpuTraits = 0;
    std::uint32_t cpuVendor = eOtherVendor;
    std::uint32_t cpuGeneration = 0;
    std::uint32_t cpuFamily = 0, cpuModel = 0, cpuStepping = 0;
    std::uint32_t maxLeaf = 0, maxExtendedLeaf = 0x80000000;
    std::string cpuBrand;
    std::uint32_t simdLevel = 0;
    std::uint32_t cmpxchg16b = 0;  // 1 available, 2 not available
};

// The library's record, filled at Init_GP.
const SystemInfo& systemInfo();

// Fills the record; false, recording nothing, when the OS version cannot be read or is not of
// the NT family.
bool probeSystem(SystemInfo& info);
// The CPU part of probeSystem.
void probeCpu(SystemInfo& info);
// 3 with SSE3, else 2 with SSE2, else 1 with SSE; unchanged without any of them.
void updateSimdLevel(SystemInfo& info);
// Sets cmpxchg16b once.
void probeCmpxchg16b(SystemInfo& info);

namespace DETAIL {
SystemInfo& systemInfoRecord();
}  // namespace DETAIL

}  // namespace QV::GP
