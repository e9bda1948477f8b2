#pragma once
// Controls of the kernel stand-in for tests only.
#include "platform/Clock.h"

#include <cstdint>
#include <functional>
#include <string>

namespace platform::kernel::testing {

// Everything the driver printed with DbgPrintEx since the last clear.
std::string debugOutput();
void clearDebugOutput();

// The next pool allocations fail: after `skip` successful ones, `count` of them fail.
void failPoolAllocations(int skip, int count);
// Bytes of pool still allocated with the tag.
std::int64_t poolBytesInUse(std::uint32_t tag);

// Timer expirations (and their callbacks) run this much later than their due time, until reset
// to 0: the way a test makes deferred procedure calls late.
void setTimerLateness(Ticks lateness);
// The timer resolution the system grants, whatever is asked (0: grant what is asked, at least
// 0.5 ms). The default resolution is 15.625 ms.
void forceGrantedTimerResolution(std::uint32_t resolution100ns);
std::uint32_t currentTimerResolution();

// What the verifier does with a fault; by default it prints the message and aborts the process.
void setVerifierHandler(std::function<void(const std::string& message)> handler);

}  // namespace platform::kernel::testing
