// Arbitrary bytes as the records of a process on the desktop broker's socket (see
// DesktopRecordsReplay.h for what must hold).
#include "DesktopRecordsReplay.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!platform::desktop::servesSoundly(data, size)) __builtin_trap();
    return 0;
}
