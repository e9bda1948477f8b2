// Arbitrary bytes as a hive's change log (see RegistryLogReplay.h for what must hold).
#include "RegistryLogReplay.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::DETAIL::Hive hive;
    if (!platform::DETAIL::replaysSoundly(data, size, hive)) __builtin_trap();
    return 0;
}
