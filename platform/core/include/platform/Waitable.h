#pragma once
// Waitable objects shared by both stand-ins: events, semaphores and the thread object.
#include "platform/Dispatcher.h"
#include "platform/HandleTable.h"
#include "platform/RemoteSignal.h"

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace platform {

// What taking an object's share held outside this process came to.
enum class OutsideShare { Taken, Busy, Later, Failed };

class Waitable : public Object {
public:
    // All of these are called with the dispatcher lock held. A signal satisfies the blocked
    // waits it can before the call that gave it returns: the object notifies with
    // Dispatcher::notifyAll(), which has those waits take it, in the order they began.
    virtual bool isSignaled() const = 0;
    // Takes what a satisfied wait consumes (an auto-reset event resets, a semaphore counts down).
    virtual void acquire() {}
    // The same for a wait of a given thread, for an object that a thread owns (a mutex is
    // signalled to its owner). Any thread may test and satisfy another's wait, so the waiter is
    // named.
    virtual bool isSignaledTo(std::thread::id) const { return isSignaled(); }
    virtual void acquireBy(std::thread::id) { acquire(); }
    // An object that other processes share (a named mutex) keeps each wait's place while it
    // lasts: beginWait when a wait on it that may block begins (false fails the wait; the
    // object set the error), endWait when the wait ends, taken or not; both on the waiting
    // thread. isSignaledTo tells whether the wait can have its share; when it cannot, the
    // object notifies (notifyAll) once that may have changed, so a wait blocked on another
    // process's share costs nothing. A wait takes that share before acquireBy, without
    // blocking: Busy (another wait came first) makes it count as not signalled until the wait
    // looks again, kOutsidePoll later; Later (the share cannot be looked at now) leaves the wait
    // blocked until the object notifies; Failed ends the wait (the object set the error).
    // dropOutsideShare gives a share back to other processes when a wait on all could not have
    // every object; declineShare lets what was handed to a wait on all that cannot have every
    // object now go on to the next wait in line, as a signal goes to the first wait it can
    // satisfy. Like acquireBy, these run on the waiting thread or on the one whose signal
    // satisfies the wait.
    virtual bool sharedWithOtherProcesses() const { return false; }
    virtual bool beginWait(std::thread::id, bool /*waitAll*/) { return true; }
    virtual void endWait(std::thread::id) {}
    virtual OutsideShare takeOutsideShare(std::thread::id) { return OutsideShare::Taken; }
    virtual void dropOutsideShare(std::thread::id) {}
    virtual void declineShare(std::thread::id) {}
    // A blocked wait is satisfied by the thread that signals the object, so acquireBy may run on
    // that thread; this one runs afterwards on the waiting thread, for what that thread keeps of
    // what it took.
    virtual void takenOnWaitingThread() {}
    // An object that another process may signal (an event that a driver in another process
    // holds): remoteSignals adds the signals it is given through, on which a blocked wait on it
    // waits beside its own notifications; takeRemoteSignals applies what came through them (true
    // when anything came; the caller notifies); remoteChanges counts the changes to the list, so
    // that a wait blocked on the object learns of a signal added or removed under it.
    virtual void remoteSignals(std::vector<std::shared_ptr<RemoteSignal>>&) const {}
    virtual bool takeRemoteSignals() { return false; }
    virtual std::uint64_t remoteChanges() const { return 0; }

    // The waits that blocked on the object and have not returned yet: a test signals once every
    // waiter is blocked.
    int blockedWaits() const;
    void countBlockedWait(int delta) { blockedWaits_ += delta; }  // with the dispatcher lock held

protected:
    int blockedWaitsLocked() const { return blockedWaits_; }  // with the dispatcher lock held

private:
    int blockedWaits_ = 0;
};

// How often a wait looks again at objects that another wait took first. On the stepped clock
// another process's release cannot move the clock, so a wait on an object other processes share
// looks again as often, instead of letting the clock run to its end.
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
    bool isSet();
    bool isSignaled() const override { return signaled_; }
    void acquire() override;

    // Each set of signal's word sets the event from now on, until detachRemote: a set from another
    // process. It counts from when the event is next looked at: a wait beginning on it or woken by
    // the set, a set, a reset or isSet, so that a set or a reset here after it overrides it as it
    // would a local set; a wait that was blocked on the event when it came keeps it all the same.
    void attachRemote(std::shared_ptr<RemoteSignal> signal);
    // What came through signal before counts; later sets do not.
    void detachRemote(const RemoteSignal* signal);
    // The one signal through which other processes set the event, however often and by however
    // many it is referenced: made and attached at the first share, detached when the last share
    // ends; a blocked wait sleeps on one word for it. nullptr (and no share) when no memory file
    // can be made.
    std::shared_ptr<RemoteSignal> shareRemote();
    void endRemoteShare();
    void remoteSignals(std::vector<std::shared_ptr<RemoteSignal>>& out) const override;
    bool takeRemoteSignals() override;
    std::uint64_t remoteChanges() const override { return remoteChanges_; }

private:
    const EventReset reset_;
    bool signaled_;
    void detachLocked(const RemoteSignal* signal);

    std::vector<std::shared_ptr<RemoteSignal>> remote_;
    std::uint64_t remoteChanges_ = 0;
    std::shared_ptr<RemoteSignal> shared_;  // the shared one, among remote_
    int shares_ = 0;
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
// A blocked wait is satisfied by the signal itself, in the order the waits began: what it took
// is its own even when it has not run yet.
int waitForObjects(const std::vector<Waitable*>& objects, bool waitAll, Ticks timeout);

// Sleeps on the clock: in stepped mode this lets scheduled events run.
void sleepFor(Ticks duration);

}  // namespace platform
