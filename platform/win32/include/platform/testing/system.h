#pragma once
// Test controls of the system-information calls: OS version, WOW64, processor count, computer
// name, user locale and the CPUID answers. resetSystemAnswers() restores the defaults.
#include <windef.h>

#include <cstdint>
#include <string>

namespace platform::testing {

struct OsVersion {
    DWORD major = 10;
    DWORD minor = 0;
    DWORD build = 19045;
    DWORD platformId = 2;  // VER_PLATFORM_WIN32_NT
};
void setOsVersion(const OsVersion& version);
// GetVersionExW fails (ERROR_INVALID_PARAMETER) whatever record it is given.
void setGetVersionFails(bool fails);
void setWow64(bool wow64);
// 0: the host's number of online processors.
void setProcessorCount(DWORD count);
// Empty: the host name, upper-cased and cut to 15 characters.
void setComputerName(const std::u16string& name);
void setUserDefaultLcid(LCID lcid);  // default 0x0409
void resetSystemAnswers();

// CPUID answers: once a leaf is set, every answer comes from the table (leaves not set answer
// zeros); clearCpuid() goes back to the host processor.
struct CpuidRegisters {
    std::uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};
void setCpuid(std::uint32_t leaf, std::uint32_t subleaf, const CpuidRegisters& registers);
void clearCpuid();

}  // namespace platform::testing
