#include "platform/SignalWord.h"

#include <cerrno>
#include <climits>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace platform {
namespace {

constexpr std::uint32_t kSignal = 1;
constexpr std::uint32_t kWake = 2;

// Shared futexes (no private flag): the word's key is its page of the shared file, the same in
// both processes.
void wakeAll(std::uint32_t* word) { ::syscall(SYS_futex, word, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0); }

SignalWord::eWaited answer(long result) {
    return result < 0 && errno == ETIMEDOUT ? SignalWord::eWaited::TimedOut : SignalWord::eWaited::Changed;
}

}  // namespace

// The count before the signal: a take that clears a signal reads at least the count of its set.
void SignalWord::set(std::uint32_t* word) {
    __atomic_fetch_add(word + 1, 1, __ATOMIC_SEQ_CST);
    if (!(__atomic_fetch_or(word, kSignal, __ATOMIC_SEQ_CST) & kSignal)) wakeAll(word);
}

std::uint32_t SignalWord::take(std::uint32_t* word, std::uint32_t& counted) {
    // Looked at first: a word with no signal is not written, so a look costs no cache line.
    if (!isSet(word) || !(__atomic_fetch_and(word, ~kSignal, __ATOMIC_SEQ_CST) & kSignal)) return 0;
    const std::uint32_t sets = __atomic_load_n(word + 1, __ATOMIC_SEQ_CST);
    return sets - std::exchange(counted, sets);
}

bool SignalWord::isSet(const std::uint32_t* word) { return holdsSignal(load(word)); }

bool SignalWord::holdsSignal(std::uint32_t value) { return (value & kSignal) != 0; }

void SignalWord::wake(std::uint32_t* word) {
    __atomic_fetch_add(word, kWake, __ATOMIC_SEQ_CST);
    wakeAll(word);
}

std::uint32_t SignalWord::load(const std::uint32_t* word) { return __atomic_load_n(word, __ATOMIC_SEQ_CST); }

SignalWord::eWaited SignalWord::waitAny(const std::vector<std::uint32_t*>& words, const std::vector<std::uint32_t>& seen,
                                        const timespec* deadline) {
    if (words.size() == 1)
        return answer(::syscall(SYS_futex, words[0], FUTEX_WAIT_BITSET, seen[0], deadline, nullptr, FUTEX_BITSET_MATCH_ANY));
    std::vector<futex_waitv> waiters(words.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
        waiters[i].uaddr = reinterpret_cast<std::uintptr_t>(words[i]);
        waiters[i].val = seen[i];
        waiters[i].flags = FUTEX_32;
    }
    return answer(::syscall(SYS_futex_waitv, waiters.data(), waiters.size(), 0, deadline, CLOCK_MONOTONIC));
}

bool SignalWord::canWaitOnSeveral(std::size_t count) {
    // An empty list is refused as invalid by a system that has the call at all.
    static const bool available = ::syscall(SYS_futex_waitv, nullptr, 0, 0, nullptr, CLOCK_MONOTONIC) < 0 && errno != ENOSYS;
    return count <= FUTEX_WAITV_MAX && available;
}

}  // namespace platform
