// libFuzzer target: picture properties read from arbitrary bytes, then the section analysis that
// trusts them.
#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::run(fuzzing::eTarget::Properties, data, size);
    return 0;
}
