#pragma once
// Waitable objects shared by both stand-ins: events, semaphores and the thread object.
#include "platform/Dispatcher.h"
#include "platform/HandleTable.h"

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace platform {

class Waitable : public Object {
public:
    // Both are called with the dispatcher lock held.
    virtual bool isSignaled() const = 0;
    // Takes what a satisfied wait consumes (an auto-reset event resets, a semaphore counts down).
    virtual void acquire() {}
    // The same for a wait of a given thread, for an object that a thread owns (a mutex is
    // signalled to its owner). Any thread may test another's wait, so the waiter is named.
    virtual bool isSignaledTo(std::thread::id) const { return isSignaled(); }
    virtual void acquireBy(std::thread::id) { acquire(); }
};

enum class EventReset { Manual, Auto };

class Event : public Waitable {
public:
    Event(EventReset reset, bool initialState);
    const char* typeName() const override { return "Event"; }
    // Returns the previous state.
    bool set();
    // set() for a caller that holds the dispatcher lock: what a waiter reads together with the
    // event (an overlapped record's status) changes in the same step. The caller notifies.
    void setLocked() { signaled_ = true; }
    bool reset();
    bool isSet() const;
    bool isSignaled() const override { return signaled_; }
    void acquire() override;

private:
    const EventReset reset_;
    bool signaled_;
};

class Semaphore : public Waitable {
public:
    Semaphore(std::int32_t initial, std::int32_t maximum);
    const char* typeName() const override { return "Semaphore"; }
    // False (and no change) when the count would pass the maximum.
    bool release(std::int32_t count, std::int32_t* previous = nullptr);
    std::int32_t count() const;
    bool isSignaled() const override { return count_ > 0; }
    void acquire() override { --count_; }

private:
    std::int32_t count_;
    const std::int32_t maximum_;
};

constexpr int kWaitTimedOut = -1;

// Waits for one of the objects (or all of them) to be signalled. Returns the index of the object
// that satisfied the wait (0 when waitAll), or kWaitTimedOut.
int waitForObjects(const std::vector<Waitable*>& objects, bool waitAll, Ticks timeout);

// Sleeps on the clock: in stepped mode this lets scheduled events run.
void sleepFor(Ticks duration);

}  // namespace platform
