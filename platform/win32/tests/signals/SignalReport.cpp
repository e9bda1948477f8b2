// A program that says how it was started: it appends the "SigBlk:" and "SigIgn:" lines of its
// /proc/self/status (the signals it starts with blocked and ignored) to the file named by
// ZT_SIGNAL_REPORT, and ends with code 1, as a program that could not do its work.
//
// Left out of the ignored ones: signals 32 and 33, the C library's own, which its posix_spawn
// leaves ignored in every child and which a program takes back when it uses them.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

int main() {
    const char* report = std::getenv("ZT_SIGNAL_REPORT");
    if (!report) return 2;
    constexpr std::uint64_t kLibrarySignals = (1ull << 31) | (1ull << 32);
    std::ifstream status("/proc/self/status");
    std::string out;
    for (std::string line; std::getline(status, line);) {
        const bool blocked = line.rfind("SigBlk:", 0) == 0, ignored = line.rfind("SigIgn:", 0) == 0;
        if (!blocked && !ignored) continue;
        std::uint64_t set = std::strtoull(line.c_str() + 7, nullptr, 16);
        if (ignored) set &= ~kLibrarySignals;
        char text[64];
        std::snprintf(text, sizeof text, "%s\t%016" PRIx64 "\n", blocked ? "SigBlk:" : "SigIgn:", set);
        out += text;
    }
    std::ofstream(report, std::ios::app) << out;
    return 1;
}
