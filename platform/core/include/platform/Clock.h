#pragma once
// The one clock of the process, in 100 ns units, and the scheduler of timed events.
//
// In a real run the clock is the system's monotonic clock and scheduled events run on a
// dispatcher thread at their due time. In stepped mode (tests) the clock only moves when a test
// advances it or when a wait would block: the wait then runs the scheduled events in time order
// until its condition holds or its time-out passes. Stepped runs are deterministic.
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

namespace platform {

using Ticks = std::int64_t;  // 100 ns units
constexpr Ticks kTicksPerMicrosecond = 10;
constexpr Ticks kTicksPerMillisecond = 10'000;
constexpr Ticks kTicksPerSecond = 10'000'000;
constexpr Ticks kForever = std::numeric_limits<Ticks>::max();

// Where a stepped clock starts: not zero, so that code treating 0 as "never" is caught.
constexpr Ticks kSteppedEpoch = 60 * kTicksPerSecond;

enum class ClockMode { Real, Stepped };

using TimerId = std::uint64_t;

// The scheduling class of the thread that runs a real clock's events.
enum class eTimingClass { Normal, RealTime };

class Clock {
public:
    static ClockMode mode();
    // Switches the mode and drops every scheduled event; a stepped clock restarts at
    // kSteppedEpoch. Call it while no other stand-in thread runs.
    static void setMode(ClockMode mode);

    static Ticks now();

    // Runs fn once the clock reaches due (events with equal due times run in the order they
    // were scheduled). fn runs without any stand-in lock held.
    static TimerId schedule(Ticks due, std::function<void()> fn);
    // True when the event was still pending and will not run.
    static bool cancel(TimerId id);
    // Due time of the earliest pending event, or kForever.
    static Ticks nextDue();

    // Stepped mode: runs every event due up to now + delta in time order, then sets the clock
    // to now + delta. Real mode: sleeps for delta.
    static void advance(Ticks delta);

    // Stepped mode: a single wait may move the clock this far past its start before it is
    // judged to hang and the process is stopped with a message (default: one hour).
    static void setHangBound(Ticks bound);

    // The class of the real clock's thread, which runs every scheduled event: the virtual bus's
    // frames, the completions of its transfers, timers and deferred calls. It starts in the
    // normal class (RealTime: SCHED_FIFO, where RLIMIT_RTPRIO or CAP_SYS_NICE allows it). In
    // real mode the thread takes the class at once, started now if it was not yet; a thread
    // started later takes the class last asked for. Answers an empty text when the class is in
    // force (or the clock is stepped), else why the system refused it: the thread runs on in
    // the class it had.
    static std::string setTimingClass(eTimingClass wanted);
};

}  // namespace platform
