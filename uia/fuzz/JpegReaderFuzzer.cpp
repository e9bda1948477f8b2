// libFuzzer target: the JPEG reader on arbitrary bytes.
#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::run(fuzzing::eTarget::Jpeg, data, size);
    return 0;
}
