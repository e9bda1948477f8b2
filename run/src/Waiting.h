#pragma once
// How the run waits for a program it starts to be ready: until a check passes, the program ends,
// the time runs out, or the run is asked to stop meanwhile.
#include <functional>

namespace run {

class Child;

enum class eWait { Passed, Ended, TimedOut, Stopped };

// Waits up to seconds for check to pass while child runs; check is tried again whenever
// readableFd (-1: none) has something to read, and at short intervals.
using WaitFor = std::function<eWait(Child& child, int seconds, int readableFd, const std::function<bool()>& check)>;

}  // namespace run
