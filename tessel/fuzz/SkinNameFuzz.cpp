// Every skin name judged safe must stay inside the skin folder (SkinNameInput.h).
#include "SkinNameInput.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!skinnamefuzz::safeNamesStayInside(data, size)) std::abort();
    return 0;
}
