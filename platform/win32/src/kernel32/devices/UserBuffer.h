#pragma once
// What the system checks of a caller's buffers before it takes a request, as the kernel probes the
// buffers a program passes: a null address with a length, pages that are not mapped, or (for an
// output) pages the caller may not write make the call fail, never fault in the caller. A buffer
// shorter than its length inside memory the caller may use cannot be told apart, as on the real
// system.
#include <cstddef>

namespace platform::win32 {

class UserBuffer {
public:
    // Whether every byte of the input can be read and every byte of the output written; a length
    // of 0 always can. The bytes are left as they are.
    static bool usable(const void* input, std::size_t inputLength, void* output, std::size_t outputLength);
};

}  // namespace platform::win32
