#include "kernel32/devices/UserBuffer.h"

#include <cstdint>
#include <sys/uio.h>
#include <unistd.h>

namespace platform::win32 {
namespace {

constexpr std::uintptr_t kPage = 4096;
constexpr std::size_t kPagesPerCall = 1024;  // the iovec count one call takes

// The bytes [at, end) of the caller's memory; null for none.
struct tRange {
    std::uintptr_t at = 0, end = 0;
};

bool rangeOf(const void* address, std::size_t length, tRange& out) {
    out = {};
    if (length == 0) return true;
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    if (!address || at + length < at) return false;
    out = {at, at + length};
    return true;
}

// One iovec of one byte for each page of the range, from at, until pages is full; at moves on.
std::size_t addPages(tRange& range, iovec* pages, std::size_t count) {
    for (; count < kPagesPerCall && range.at != 0 && range.at < range.end; ++count) {
        pages[count] = {reinterpret_cast<void*>(range.at), 1};
        range.at = (range.at | (kPage - 1)) + 1;  // the next page's first byte; 0 past the last page
    }
    return count;
}

bool pending(const tRange& range) { return range.at != 0 && range.at < range.end; }

// The system's copy between addresses of this process answers EFAULT where an access of the
// caller's own would fault. A byte of each page is read, the input's and the output's in one call
// while they fit, and the output's written back as it was.
bool probePages(tRange input, tRange output) {
    const pid_t self = ::getpid();
    iovec pages[kPagesPerCall];
    unsigned char bytes[kPagesPerCall];
    while (pending(input) || pending(output)) {
        const std::size_t inputPages = addPages(input, pages, 0);
        const std::size_t count = addPages(output, pages, inputPages);
        iovec local{bytes, count};
        if (::process_vm_readv(self, &local, 1, pages, count, 0) != ssize_t(count)) return false;
        const std::size_t outputPages = count - inputPages;
        iovec written{bytes + inputPages, outputPages};
        if (outputPages && ::process_vm_writev(self, &written, 1, pages + inputPages, outputPages, 0) != ssize_t(outputPages))
            return false;
    }
    return true;
}

// A system that refuses the calls altogether (a filter on system calls) leaves only the null
// address to be told.
bool systemProbes() {
    static const bool works = [] {
        unsigned char from = 1, to = 0;
        iovec local{&to, 1}, remote{&from, 1};
        return ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0) == 1 && to == 1;
    }();
    return works;
}

}  // namespace

bool UserBuffer::usable(const void* input, std::size_t inputLength, void* output, std::size_t outputLength) {
    tRange in, out;
    if (!rangeOf(input, inputLength, in) || !rangeOf(output, outputLength, out)) return false;
    if (!pending(in) && !pending(out)) return true;
    return !systemProbes() || probePages(in, out);
}

}  // namespace platform::win32
