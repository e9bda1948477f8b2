#include "kernel32/devices/UserBuffer.h"

#include <atomic>
#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <sys/mman.h>
#include <ucontext.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZT_USER_BUFFER_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZT_USER_BUFFER_SANITIZED 1
#endif
#endif

#ifndef MADV_POPULATE_READ
#define MADV_POPULATE_READ 22
#endif
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace platform::win32 {
namespace {

constexpr std::uintptr_t kPage = 4096;

// A word read or written at any address: the caller's buffers have no alignment of their own.
typedef std::uint64_t tLooseWord __attribute__((aligned(1), may_alias));

// A copy running under the fault handler's watch: a fault at an address of the caller's range
// resumes it at its start, as having failed.
struct tWatch {
    sigjmp_buf resume;
    std::uintptr_t from = 0, to = 0;
};

// The copy this thread runs under watch, if any. A fault handler finds it only here: the
// process's signal handlers are the process's, not an object's.
thread_local tWatch* tWatching = nullptr;

// The handlers of SIGSEGV and SIGBUS: one for the whole process, installed at the first copy, in
// front of the handlers that were there before.
class FaultHandler {
public:
    // Whether faults inside a watched copy are caught: false where the handler could not be
    // installed.
    static bool installed() {
        static const bool done = install();
        return done;
    }

private:
    static struct sigaction& before(int signal) {
        static struct sigaction segv {}, bus{};
        return signal == SIGBUS ? bus : segv;
    }

    static bool install() {
        struct sigaction mine {};
        mine.sa_sigaction = onFault;
        // On the alternate stack where a thread has one, as a handler before may need.
        mine.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&mine.sa_mask);
        return ::sigaction(SIGSEGV, &mine, &before(SIGSEGV)) == 0 && ::sigaction(SIGBUS, &mine, &before(SIGBUS)) == 0;
    }

    static void onFault(int signal, siginfo_t* info, void* context) {
        tWatch* watch = tWatching;
        const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
        // Only a fault of the system's own (not a signal someone sent) inside the watched range.
        if (watch && info->si_code > 0 && at >= watch->from && at < watch->to) {
            tWatching = nullptr;
            // The copy resumes with the signal mask it faulted with: the handler runs with the
            // signal blocked (and a sanitizer's wrapper with more), and the copy saved no mask, so
            // that the path without a fault makes no system call.
            ::pthread_sigmask(SIG_SETMASK, &static_cast<ucontext_t*>(context)->uc_sigmask, nullptr);
            siglongjmp(watch->resume, 1);
        }
        passOn(signal, info, context);
    }

    // Every other fault is the handler's before, or, where there was none, the signal's default:
    // the access faults again on return and ends the process as it would have without this one.
    // A signal someone sent does not come again by itself: it is raised once more, to be taken
    // by the default once the handler returns (the handler runs with it blocked), or, where the
    // program ignored it, dropped as it would have been.
    static void passOn(int signal, siginfo_t* info, void* context) {
        const struct sigaction& previous = before(signal);
        if (previous.sa_flags & SA_SIGINFO) {
            if (previous.sa_sigaction) previous.sa_sigaction(signal, info, context);
            return;
        }
        const bool sent = info->si_code <= 0;
        if (previous.sa_handler == SIG_IGN && sent) return;
        if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
            previous.sa_handler(signal);
            return;
        }
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        sigemptyset(&standard.sa_mask);
        ::sigaction(signal, &standard, nullptr);
        if (sent) ::raise(signal);
    }
};

// The copy itself, unseen by the sanitizers: the addresses are the caller's to spoil, and a fault
// must come from this code alone. Word by word, through volatile accesses that the compiler
// keeps as they are written.
__attribute__((noinline, no_sanitize("address", "thread"))) void copyWatched(void* to, const void* from,
                                                                             std::size_t length) {
    auto* d = static_cast<unsigned char*>(to);
    const auto* s = static_cast<const unsigned char*>(from);
    for (; length >= sizeof(tLooseWord); length -= sizeof(tLooseWord), d += sizeof(tLooseWord), s += sizeof(tLooseWord))
        *reinterpret_cast<volatile tLooseWord*>(d) = *reinterpret_cast<const volatile tLooseWord*>(s);
    for (; length; --length)
        *reinterpret_cast<volatile unsigned char*>(d++) = *reinterpret_cast<const volatile unsigned char*>(s++);
}

enum class eSeen { BySanitizer, Unseen };

// Copies with the caller's range [callerAt, callerAt + length) watched; false when it faulted there.
// A copy the request makes of the caller's bytes is seen by a sanitizer; a probe of a page, which
// the caller's program never learns of, is not.
bool copy(void* to, const void* from, std::size_t length, std::uintptr_t callerAt, eSeen seen) {
    tWatch watch;
    watch.from = callerAt & ~(kPage - 1);
    watch.to = callerAt + length;
    if (sigsetjmp(watch.resume, 0)) return false;
    tWatching = &watch;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    copyWatched(to, from, length);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    tWatching = nullptr;
#ifdef ZT_USER_BUFFER_SANITIZED
    // Once more where the sanitizer sees it: a caller's buffer freed or shorter than its length
    // inside memory it may use, or written by another thread meanwhile, is a fault of the
    // caller's that the sanitizer reports.
    if (seen == eSeen::BySanitizer) std::memmove(to, from, length);
#else
    (void)seen;
#endif
    return true;
}

// Whether the system knows the advice to fault pages in (Linux 5.14 and later): asked once, of a
// page that can be read.
bool populateKnown() {
    static const bool known = [] {
        static const unsigned char page[kPage] __attribute__((aligned(kPage))) = {};
        return ::madvise(const_cast<unsigned char*>(page), kPage, MADV_POPULATE_READ) == 0;
    }();
    return known;
}

bool rangeWellFormed(const void* address, std::size_t length) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    return length == 0 || (address && at + length > at);
}

}  // namespace

bool UserBuffer::wellFormed(const void* input, std::size_t inputLength, const void* output, std::size_t outputLength) {
    return rangeWellFormed(input, inputLength) && rangeWellFormed(output, outputLength);
}

bool UserBuffer::read(void* to, const void* from, std::size_t length) {
    if (length == 0) return true;
    if (FaultHandler::installed())
        return copy(to, from, length, reinterpret_cast<std::uintptr_t>(from), eSeen::BySanitizer);
    if (!faultIn(from, length, false)) return false;
    std::memcpy(to, from, length);
    return true;
}

bool UserBuffer::reachable(const void* address, std::size_t length, bool forWriting) {
    if (length == 0) return true;
    if (!FaultHandler::installed()) return faultIn(address, length, forWriting);
    // A byte of each page, the last byte's page included, read and dropped.
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    const std::uintptr_t last = at + length - 1;
    unsigned char byte;
    for (std::uintptr_t page = at; page <= last && page >= at; page = (page | (kPage - 1)) + 1)
        if (!copy(&byte, reinterpret_cast<const void*>(page), 1, page, eSeen::Unseen)) return false;
    return true;
}

bool UserBuffer::write(void* to, const void* from, std::size_t length) {
    if (length == 0) return true;
    if (FaultHandler::installed())
        return copy(to, from, length, reinterpret_cast<std::uintptr_t>(to), eSeen::BySanitizer);
    if (!faultIn(to, length, true)) return false;
    std::memcpy(to, from, length);
    return true;
}

// The system says EINVAL for pages that refuse the access and ENOMEM for pages not mapped.
bool UserBuffer::faultIn(const void* address, std::size_t length, bool forWriting) {
    if (length == 0 || !populateKnown()) return true;
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    const std::uintptr_t start = at & ~(kPage - 1);
    return ::madvise(reinterpret_cast<void*>(start), at + length - start,
                     forWriting ? MADV_POPULATE_WRITE : MADV_POPULATE_READ) == 0;
}

}  // namespace platform::win32
