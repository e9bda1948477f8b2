// Arbitrary bytes as a named mutex's file, read by the checks of its format alone (see
// MutexFileFormatCheck.h for what must hold; MutexFileReplay.h, replayed by the tests, tries the
// same corpus on a mutex that is held).
#include "MutexFileFormatCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!platform::testing::mutexFileFormatHolds(data, size)) __builtin_trap();
    return 0;
}
