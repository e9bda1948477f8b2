#include "QV/GP/SystemInfo.h"

#include <intrin.h>
#include <windows.h>

#include <algorithm>
#include <cstring>

namespace QV::GP {
namespace {

struct tCpuid {
    std::uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};

tCpuid cpuid(std::uint32_t leaf) {
    int regs[4];
    __cpuidex(regs, static_cast<int>(leaf), 0);
    return {static_cast<std::uint32_t>(regs[0]), static_cast<std::uint32_t>(regs[1]),
            static_cast<std::uint32_t>(regs[2]), static_cast<std::uint32_t>(regs[3])};
}

bool bit(std::uint32_t value, int n) { return (value >> n) & 1; }

std::uint32_t languageIndexOf(LANGID language) {
    switch (PRIMARYLANGID(language)) {
        case LANG_GERMAN:
            return SystemInfo::eGerman;
        case LANG_ENGLISH:
            return SystemInfo::eEnglish;
        case LANG_SPANISH:
            return SystemInfo::eSpanish;
        case LANG_FRENCH:
            return SystemInfo::eFrench;
        case LANG_ITALIAN:
            return SystemInfo::eItalian;
        case LANG_JAPANESE:
            return SystemInfo::eJapanese;
        default:
            return SystemInfo::eOtherLanguage;
    }
}

std::uint32_t vendorOf(const char (&vendor)[13]) {
    if (std::strcmp(vendor, "GenuineIntel") == 0) return SystemInfo::eIntel;
    if (std::strcmp(vendor, "AuthenticAMD") == 0) return SystemInfo::eAmd;
    if (std::strcmp(vendor, "CyrixInstead") == 0) return SystemInfo::eCyrix;
    if (std::strcmp(vendor, "GenuineTMx86") == 0) return SystemInfo::eTransmeta;
    return SystemInfo::eOtherVendor;
}

void probeIntel(SystemInfo& info, const tCpuid& leaf1) {
    if (info.cpuFamily == 6) info.cpuGeneration = info.cpuModel < 13 ? 1 : 3;
    if (info.cpuFamily == 15) info.cpuGeneration = 2;
    if (!bit(leaf1.edx, 28)) return;  // hyper-threading
    info.logicalPerCore = (leaf1.ebx >> 16) & 0xFF;
    if (info.maxLeaf <= 3) return;
    const std::uint32_t coresMinusOne = cpuid(4).eax >> 26;
    info.coresPerPackage = coresMinusOne + 1;
    if (coresMinusOne != 0) info.cpuTraits |= SystemInfo::eSeveralCoresPerPackage;
    info.logicalPerCore /= info.coresPerPackage;
    if (info.logicalPerCore > 1) info.cpuTraits |= SystemInfo::eSeveralLogicalPerCore;
}

void probeAmd(SystemInfo& info, const tCpuid& extended1) {
    if (info.cpuFamily == 6) info.cpuGeneration = 4;
    if (info.cpuFamily == 15) info.cpuGeneration = 5;
    if (bit(extended1.ecx, 6)) info.cpuFeatures |= SystemInfo::eSSE4a;
    if (bit(extended1.edx, 30)) info.cpuFeatures |= SystemInfo::eAmd3DNowExt;
    if (info.maxExtendedLeaf <= 0x80000007) return;
    const std::uint32_t ecx = cpuid(0x80000008).ecx;
    const std::uint32_t shift = (ecx >> 12) & 0xF;
    info.coresPerPackage = shift != 0 ? 1u << shift : (ecx & 0xFF) + 1;
    if (info.coresPerPackage > 1) info.cpuTraits |= SystemInfo::eSeveralCoresPerPackage;
}

}  // namespace

SystemInfo& DETAIL::systemInfoRecord() {
    static SystemInfo record;
    return record;
}

const SystemInfo& systemInfo() { return DETAIL::systemInfoRecord(); }

void probeCpu(SystemInfo& info) {
    const tCpuid leaf0 = cpuid(0);
    info.maxLeaf = leaf0.eax;
    char vendor[13] = {};
    std::memcpy(vendor, &leaf0.ebx, 4);
    std::memcpy(vendor + 4, &leaf0.edx, 4);
    std::memcpy(vendor + 8, &leaf0.ecx, 4);

    tCpuid leaf1;
    if (info.maxLeaf > 0) {
        leaf1 = cpuid(1);
        info.cpuFamily = (leaf1.eax >> 8) & 0xF;
        info.cpuModel = (leaf1.eax >> 4) & 0xF;
        info.cpuStepping = leaf1.eax & 0xF;
        const std::pair<bool, std::uint32_t> features[] = {
            {bit(leaf1.edx, 23), SystemInfo::eMMX},  {bit(leaf1.edx, 25), SystemInfo::eSSE},
            {bit(leaf1.edx, 26), SystemInfo::eSSE2}, {bit(leaf1.ecx, 0), SystemInfo::eSSE3},
            {bit(leaf1.ecx, 9), SystemInfo::eSSSE3}, {bit(leaf1.ecx, 19), SystemInfo::eSSE41},
            {bit(leaf1.ecx, 20), SystemInfo::eSSE42}, {bit(leaf1.ecx, 28), SystemInfo::eAVX},
        };
        for (auto [present, feature] : features)
            if (present) info.cpuFeatures |= feature;
        if (bit(leaf1.ecx, 13)) info.cpuTraits |= SystemInfo::eCmpxchg16b;
    }

    // Leaf 0x80000001 only when the processor has it: a processor whose extended leaves stop
    // at 0x80000000 answers it with unrelated data.
    info.maxExtendedLeaf = cpuid(0x80000000).eax;
    tCpuid extended1;
    if (info.maxExtendedLeaf >= 0x80000001) {
        extended1 = cpuid(0x80000001);
        if (bit(extended1.edx, 29)) info.cpuTraits |= SystemInfo::eLongMode;
        if (bit(extended1.edx, 20)) info.cpuTraits |= SystemInfo::eNoExecute;
    }
    char brand[49] = {};
    for (std::uint32_t leaf = 0x80000002; leaf <= 0x80000004 && leaf <= info.maxExtendedLeaf; ++leaf) {
        const tCpuid part = cpuid(leaf);
        const std::uint32_t regs[4] = {part.eax, part.ebx, part.ecx, part.edx};
        std::memcpy(brand + (leaf - 0x80000002) * 16, regs, 16);
    }

    info.cpuVendor = vendorOf(vendor);
    if (info.cpuVendor == SystemInfo::eIntel) probeIntel(info, leaf1);
    if (info.cpuVendor == SystemInfo::eAmd) probeAmd(info, extended1);

    const char* text = brand;
    while (*text == ' ') ++text;
    info.cpuBrand = *text ? text : "<Unkown>";
}

bool probeSystem(SystemInfo& info) {
    OSVERSIONINFOEXW version = {};
    version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXW);
    if (!GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&version))) {
        version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
        if (!GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&version))) return false;
    }
    if (version.dwPlatformId != VER_PLATFORM_WIN32_NT) return false;

    if (version.dwMajorVersion < 6) {
        info.osKind = SystemInfo::eOsNtBefore6;
    } else {
        BOOL wow64 = FALSE;
        info.osKind = IsWow64Process(GetCurrentProcess(), &wow64) && wow64 ? SystemInfo::eOsNt6Wow64 : SystemInfo::eOsNt6;
    }
    info.osMajor = version.dwMajorVersion;
    info.osMinor = version.dwMinorVersion;
    info.osBuild = version.dwBuildNumber;

    info.languageIndex = languageIndexOf(LANGIDFROMLCID(GetUserDefaultLCID()));

    SYSTEM_INFO system;
    GetSystemInfo(&system);
    info.processorCount = system.dwNumberOfProcessors;

    probeCpu(info);

    info.coreCount =
        info.logicalPerCore > 1 ? std::max(1u, info.processorCount / info.logicalPerCore) : info.processorCount;
    info.packageCount =
        info.coresPerPackage > 1 ? std::max(1u, info.coreCount / info.coresPerPackage) : info.coreCount;

    WCHAR name[256] = {};
    DWORD size = 256;
    if (GetComputerNameW(name, &size)) info.computerName.assign(name, size);
    return true;
}

void updateSimdLevel(SystemInfo& info) {
    if (info.cpuFeatures & SystemInfo::eSSE3)
        info.simdLevel = 3;
    else if (info.cpuFeatures & SystemInfo::eSSE2)
        info.simdLevel = 2;
    else if (info.cpuFeatures & SystemInfo::eSSE)
        info.simdLevel = 1;
}

void probeCmpxchg16b(SystemInfo& info) {
    if (info.cmpxchg16b != 0) return;
    if (info.maxLeaf > 0)
        info.cmpxchg16b = bit(cpuid(1).ecx, 13) ? 1 : 2;
    else
        info.cmpxchg16b = 2;
}

}  // namespace QV::GP
