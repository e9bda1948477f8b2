// Arbitrary bytes as a hive's change log, as the bodies of logs of both forms whose records are
// sealed with true checksums, and as a hive image (see RegistryLogReplay.h for what must hold).
#include "RegistryLogReplay.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace platform::DETAIL;
    Hive raw;
    if (!replaysSoundly(data, size, raw) || !readsImageSoundly(data, size)) __builtin_trap();
    for (const auto& sealed : {sealedEarlierLog(data, size), sealedLog(data, size)}) {
        Hive fromSealed;
        if (!replaysSoundly(sealed.data(), sealed.size(), fromSealed)) __builtin_trap();
    }
    return 0;
}
