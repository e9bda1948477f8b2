#pragma once
// Waitable objects shared by both stand-ins: events, semaphores and the thread object.
#include "platform/Dispatcher.h"
#include "platform/HandleTable.h"

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace platform {

// What taking an object's share held outside this process came to.
enum class OutsideShare { Taken, Busy, Failed };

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
    // An object that other processes share (a named mutex) keeps each wait's place while it
    // lasts: beginWait when a wait on it that may block begins (false fails the wait; the
    // object set the error), endWait when the wait ends, taken or not. isSignaledTo tells whether the wait can
    // have its share; when it cannot, the object wakes the waits (notifyAll) once that may have
    // changed, so a wait blocked on another process's share costs nothing. A wait takes that
    // share before acquireBy, without blocking: Busy means another wait came first, and the wait
    // goes on; Failed ends the wait (the object set the error). dropOutsideShare gives a share
    // back when a wait on all could not have every object. All run on the waiting thread with
    // the dispatcher lock held.
    virtual bool sharedWithOtherProcesses() const { return false; }
    virtual bool beginWait(std::thread::id, bool /*waitAll*/) { return true; }
    virtual void endWait(std::thread::id) {}
    virtual OutsideShare takeOutsideShare(std::thread::id) { return OutsideShare::Taken; }
    virtual void dropOutsideShare(std::thread::id) {}
};

// On the stepped clock another process's release cannot move the clock, so a wait on an object
// other processes share looks again this often instead of letting the clock run to its end.
constexpr Ticks kOutsidePoll = kTicksPerMillisecond;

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
constexpr int kWaitFailed = -2;

// Waits for one of the objects (or all of them) to be signalled. Returns the index of the object
// that satisfied the wait (0 when waitAll), kWaitTimedOut, or kWaitFailed when an object's share
// held outside this process could not be looked at. A wait on all takes every object or none.
int waitForObjects(const std::vector<Waitable*>& objects, bool waitAll, Ticks timeout);

// Sleeps on the clock: in stepped mode this lets scheduled events run.
void sleepFor(Ticks duration);

}  // namespace platform
