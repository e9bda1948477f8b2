#pragma once
// Controls of the kernel stand-in for tests only.
#include "platform/Clock.h"
#include "platform/DeviceTransport.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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

// A control request sent through a device connection, and what came back once it completed.
// The completion may run on another thread while the test polls: done is set last, with
// release order, so the fields are complete once a test sees it.
struct IoResult {
    std::atomic<bool> done{false};
    std::uint32_t status = 0;
    std::uint32_t bytes = 0;
    std::vector<std::uint8_t> output;  // the caller's output buffer
    std::uint64_t id = 0;              // for DeviceConnection::cancel
};
std::shared_ptr<IoResult> sendControl(DeviceConnection& connection, std::uint32_t code,
                                      std::vector<std::uint8_t> input, std::uint32_t outputLength);

}  // namespace platform::kernel::testing
