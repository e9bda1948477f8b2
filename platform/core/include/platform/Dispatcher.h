#pragma once
// The lock and the condition behind every waitable object of the stand-ins, and the one wait
// that all blocking calls are built on.
//
// State that a wait observes changes under the dispatcher lock, followed by notifyAll(). In
// stepped mode a wait that cannot be satisfied yet lets other stand-in threads run; once every
// stand-in thread is blocked (the process is quiescent), it runs the next scheduled event and
// so moves the clock.
#include "platform/Clock.h"

#include <functional>
#include <mutex>

namespace platform {

class Dispatcher {
public:
    using Lock = std::unique_lock<std::mutex>;

    static Lock lock();
    // Wakes every waiter to re-test its condition. Call it with the lock held.
    static void notifyAll();

    // Waits until ready() holds (tested with the lock held; it must not change state) or the
    // time-out in ticks passes (kForever: no time-out). Returns true when ready() held; the lock
    // is held again on return, so the caller can take what it waited for.
    static bool waitUntil(Lock& lock, const std::function<bool()>& ready, Ticks timeout);

    // Called by a stepped wait that can never be satisfied (nothing scheduled, no time-out, no
    // other thread running); returning true means the hook made progress and the wait goes on.
    // Without a hook, or when it returns false, the process stops with a message.
    static void setIdleHook(std::function<bool()> hook);

    // Bookkeeping of the threads that stand-in waits know about (the main thread counts from
    // the start). Used by ThreadObject.
    static void threadStarted(Lock& lock);
    static void threadFinished(Lock& lock);
};

}  // namespace platform
