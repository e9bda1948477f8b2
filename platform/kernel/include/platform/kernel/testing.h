#pragma once
// Controls of the kernel stand-in for tests only.
#include "platform/Clock.h"
#include "platform/DeviceTransport.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class Event;
}

namespace platform::kernel::testing {

// Everything the driver printed with DbgPrintEx since the last clear.
std::string debugOutput();
void clearDebugOutput();

// The next pool allocations fail: after `skip` successful ones, `count` of them fail.
void failPoolAllocations(int skip, int count);
// Bytes of pool still allocated with the tag.
std::int64_t poolBytesInUse(std::uint32_t tag);

// The framework objects that exist now, counted by type ("Device", "Queue", "Request", ...).
std::map<std::string, int> liveFrameworkObjects();

// Timer expirations (and their callbacks) run this much later than their due time, until reset
// to 0: the way a test makes deferred procedure calls late.
void setTimerLateness(Ticks lateness);
// The timer resolution the system grants, whatever is asked (0: grant what is asked, at least
// 0.5 ms). The default resolution is 15.625 ms.
void forceGrantedTimerResolution(std::uint32_t resolution100ns);
std::uint32_t currentTimerResolution();
// Called on the caller's thread at the start of every ExSetTimerResolution, before the request
// takes effect (desired time, set flag); null ends it.
void setTimerResolutionProbe(std::function<void(std::uint32_t desired, bool set)> probe);

// Returns once every work item queued before the call has run.
void waitForWorkItems();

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

// A user-mode process as the kernel sees it: the handles it owns and its memory. A thread acts
// in it while a Scope of it lives (so requests it sends come from this process); any other
// thread acts in the system process, which owns no user handle and no user memory.
class UserProcess {
public:
    explicit UserProcess(bool is32Bit = false);
    ~UserProcess();
    UserProcess(const UserProcess&) = delete;
    UserProcess& operator=(const UserProcess&) = delete;

    std::uint32_t id() const;
    bool is32Bit() const;

    // An event in the shared handle table, owned by this process.
    std::uintptr_t createEvent(bool manualReset, bool initialState);
    std::shared_ptr<platform::Event> event(std::uintptr_t handle) const;
    // A handle of this process to an object that is no event.
    std::uintptr_t createSemaphore();
    void closeHandle(std::uintptr_t handle);
    // Zeroed memory of this process, released with it.
    void* allocate(std::size_t bytes);

    class Scope {
    public:
        explicit Scope(const UserProcess& process);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        void* previous_;
    };

    struct Record;

private:
    std::shared_ptr<Record> record_;
};

// What drivers hold of user processes: locked ranges of user memory, their system mappings, and
// references to objects taken by handle (ObReferenceObjectByHandle, ObReferenceObject).
std::int64_t lockedUserRanges();
std::int64_t systemMappings();
std::int64_t objectReferences();

}  // namespace platform::kernel::testing
