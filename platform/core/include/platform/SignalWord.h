#pragma once
// A 32-bit word in memory that two processes share, through which one of them signals an object
// of the other and wakes the threads that wait on it. Bit 0 is the signal; the bits above count
// the times a thread of the waiting process was woken for something of its own, so that a thread
// sleeps on the one word for both. A wake across processes on a shared word costs what a wake
// within one process costs.
#include <cstdint>
#include <ctime>
#include <vector>

namespace platform {

class SignalWord {
public:
    // Sets the signal and wakes the threads that wait on the word (none when it was set already:
    // the set that set it woke them). Either process may call it.
    static void set(std::uint32_t* word);
    // Clears the signal: whether it was set.
    static bool take(std::uint32_t* word);
    static bool isSet(const std::uint32_t* word);
    // Wakes the threads that wait on the word and leaves the signal as it is.
    static void wake(std::uint32_t* word);
    static std::uint32_t load(const std::uint32_t* word);
    // Whether a value that load() read holds the signal.
    static bool holdsSignal(std::uint32_t value);

    enum class eWaited { Changed, TimedOut };
    // Blocks until one of words is no longer what seen says (index for index), a set or a wake
    // on one of them, or until the deadline (CLOCK_MONOTONIC, absolute; nullptr: none) passes. It
    // may also return Changed for nothing; the caller looks again. No value of seen may hold the
    // signal: a set that finds it there wakes nobody. Several words need canWaitOnSeveral().
    static eWaited waitAny(const std::vector<std::uint32_t*>& words, const std::vector<std::uint32_t>& seen,
                           const timespec* deadline);
    // Whether the system can block a thread on several words at once.
    static bool canWaitOnSeveral(std::size_t count);
};

}  // namespace platform
