#pragma once
// A 32-bit word in memory that two processes share, through which one of them signals an object
// of the other and wakes the threads that wait on it. Bit 0 is the signal; the bits above count
// the times a thread of the waiting process was woken for something of its own, so that a thread
// sleeps on the one word for both. The word after it counts the sets, so that the waiting process
// learns how many came while it did not look (each may be another thread's wake). A wake across
// processes on a shared word costs what a wake within one process costs.
#include <cstdint>
#include <ctime>
#include <vector>

namespace platform {

class SignalWord {
public:
    // The bytes of the word and of the count of sets after it.
    static constexpr std::size_t kBytes = 2 * sizeof(std::uint32_t);

    // Counts a set, sets the signal and wakes the threads that wait on the word (none when it was
    // set already: the set that set it woke them). Either process may call it.
    static void set(std::uint32_t* word);
    // Clears the signal: the sets counted since the last take, whose count of sets counted keeps
    // (0 at the first); 0 when the signal was not there, or all of them were taken before it.
    static std::uint32_t take(std::uint32_t* word, std::uint32_t& counted);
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
