// Arbitrary bytes as a style sheet (StyleSheetInput.h), over one widget tree built per process.
#include "StyleSheetInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static stylefuzz::StyleSheetRun run;
    run.run(data, size);
    return 0;
}
