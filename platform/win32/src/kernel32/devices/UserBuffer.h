#pragma once
// The caller's buffers of a request, reached as the system reaches them: a null address with a
// length, pages that are not mapped, or (for what a request returns) pages the caller may not
// write make the call fail, never fault in the caller. Nothing is written but what a request
// returns, and the common path makes no system call: the copies catch their own faults (a fault
// handler that turns a fault inside such a copy, and only there, into a failed copy, and passes
// every other fault on to the handler installed before it). Where that handler cannot be
// installed the system is asked to fault the pages in instead (one call per range), which tells
// the same apart. A buffer shorter than its length inside memory the caller may use cannot be
// told apart, as on the real system.
#include <cstddef>

namespace platform::win32 {

class UserBuffer {
public:
    // Whether the ranges are well formed: no null address with a length, no range that wraps.
    static bool wellFormed(const void* input, std::size_t inputLength, const void* output, std::size_t outputLength);
    // Copies the caller's bytes [from, from + length) into to; false when one cannot be read.
    static bool read(void* to, const void* from, std::size_t length);
    // Whether every page of the caller's range can be reached before the request goes: a byte of
    // each page is read, nothing is written. Where faults cannot be caught, whether every page can
    // be read, or written when the range is for writing.
    static bool reachable(const void* address, std::size_t length, bool forWriting);
    // Copies into the caller's memory [to, to + length); false when a byte cannot be written (the
    // bytes before it are written).
    static bool write(void* to, const void* from, std::size_t length);
    // The check where faults cannot be caught: the system faults the range's pages in as a read
    // (or a write) would, without the access; whether it could. A system that cannot tell answers
    // true.
    static bool faultIn(const void* address, std::size_t length, bool forWriting);
};

}  // namespace platform::win32
