// Arbitrary bytes as a named mutex's file while its owner holds it (see MutexFileReplay.h for what
// must hold).
#include "MutexFileReplay.h"

#include <cstdlib>
#include <string>

namespace {

std::string root;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/zt-mutex-fuzz.XXXXXX";
    root = ::mkdtemp(pattern);
    ::setenv("ZT_PLATFORM_ROOT", root.c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!platform::testing::survivesMutexFile(root, data, size)) __builtin_trap();
    return 0;
}
