// The CPUID intrinsics, answered by the host processor or by a table that tests fill.
#include <intrin.h>

#include "platform/testing/system.h"

#include <map>
#include <mutex>
#include <utility>

namespace {

std::mutex tableMutex;
bool useTable = false;
std::map<std::pair<std::uint32_t, std::uint32_t>, platform::testing::CpuidRegisters>& table() {
    static std::map<std::pair<std::uint32_t, std::uint32_t>, platform::testing::CpuidRegisters> t;
    return t;
}

platform::testing::CpuidRegisters hostCpuid(std::uint32_t leaf, std::uint32_t subleaf) {
    platform::testing::CpuidRegisters r;
#if defined(__x86_64__) || defined(__i386__)
    __asm__ __volatile__("cpuid" : "=a"(r.eax), "=b"(r.ebx), "=c"(r.ecx), "=d"(r.edx) : "a"(leaf), "c"(subleaf));
#else
    (void)leaf;
    (void)subleaf;
#endif
    return r;
}

}  // namespace

void platform::testing::setCpuid(std::uint32_t leaf, std::uint32_t subleaf, const CpuidRegisters& registers) {
    std::lock_guard<std::mutex> g(tableMutex);
    useTable = true;
    table()[{leaf, subleaf}] = registers;
}

void platform::testing::clearCpuid() {
    std::lock_guard<std::mutex> g(tableMutex);
    useTable = false;
    table().clear();
}

void __cpuidex(int cpuInfo[4], int function_id, int subfunction_id) {
    const auto leaf = static_cast<std::uint32_t>(function_id);
    const auto subleaf = static_cast<std::uint32_t>(subfunction_id);
    platform::testing::CpuidRegisters r;
    bool fromTable = false;
    {
        std::lock_guard<std::mutex> g(tableMutex);
        fromTable = useTable;
        auto it = table().find({leaf, subleaf});
        if (it != table().end()) r = it->second;
    }
    if (!fromTable) r = hostCpuid(leaf, subleaf);
    cpuInfo[0] = static_cast<int>(r.eax);
    cpuInfo[1] = static_cast<int>(r.ebx);
    cpuInfo[2] = static_cast<int>(r.ecx);
    cpuInfo[3] = static_cast<int>(r.edx);
}

void __cpuid(int cpuInfo[4], int function_id) { __cpuidex(cpuInfo, function_id, 0); }
