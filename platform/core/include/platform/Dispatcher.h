#pragma once
// The lock and the condition behind every waitable object of the stand-ins, and the one wait
// that all blocking calls are built on.
//
// State that a wait observes changes under the dispatcher lock, followed by notifyAll(), or by
// notifyThread() when only one thread's waits can observe it. In stepped mode a wait that cannot
// be satisfied yet lets other stand-in threads run; once every stand-in thread is blocked (the
// process is quiescent), it runs the next scheduled event and so moves the clock. In real mode
// each blocked wait sleeps on a condition of its own, and a notification tests the conditions
// itself and wakes only the waits that it lets through: a thread sleeps through the changes and
// the clock's events that are not what it waits for, and the thread that runs scheduled events
// wakes only for them.
#include "platform/Clock.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

class Dispatcher {
public:
    using Lock = std::unique_lock<std::mutex>;

    static Lock lock();
    // The clock and its mode, read with the lock held.
    static Ticks now(const Lock& lock);
    static ClockMode mode(const Lock& lock);
    // Every waiter re-tests its condition (on the real clock: tested here, and only the waits
    // it lets through are woken). Call it with the lock held.
    static void notifyAll();
    // Wakes the waits of that thread only: for a change that no wait of another thread tests
    // (the thread's own message queue, the answer to a message it sent). Call it with the lock
    // held. In stepped mode it wakes every waiter, as notifyAll() does.
    static void notifyThread(std::thread::id thread);

    // Waits until ready() holds (tested with the lock held; it must not change state) or the
    // time-out in ticks passes (kForever: no time-out). ready() may be tested on a notifying
    // thread while the wait is blocked, so it reads only what the lock guards (or atomics), and
    // a change to that is followed by notifyAll() or notifyThread(). Returns true when ready() held; the lock
    // is held again on return, so the caller can take what it waited for.
    static bool waitUntil(Lock& lock, const std::function<bool()>& ready, Ticks timeout);

    // The same wait, which on the real clock also ends as soon as one of words is signalled (by
    // another process, SignalWord.h): the thread sleeps on the words, and a notification that
    // lets ready() through wakes it there, so that another process's set wakes the waiting
    // thread itself. The caller takes the signals before it waits again. A stepped wait is
    // waitUntil: the clock cannot wait on another process.
    enum class eWoke { Ready, Signalled, TimedOut };
    static eWoke waitUntilSignalled(Lock& lock, const std::function<bool()>& ready, Ticks timeout,
                                    const std::vector<std::uint32_t*>& words);

    // A wait that takes what it waits for (an auto-reset event, a semaphore's count, a mutex).
    // take() runs with the lock held and may change state; it answers whether the wait is over.
    // It is tried once when the wait begins; while the wait is blocked, every notifyAll() tries
    // it again on the notifying thread, the blocked waits in the order they began. So a signal
    // satisfies the waits it can before the call that gave it returns, and a wait satisfied so
    // keeps what it took: a reset, a second signal or another thread's wait that comes next
    // cannot take it back. Made and destroyed with the lock held.
    class TakingWait {
    public:
        TakingWait(Lock& lock, std::function<bool()> take);
        ~TakingWait();
        TakingWait(const TakingWait&) = delete;
        TakingWait& operator=(const TakingWait&) = delete;
        // Blocks until the wait is over or the time-out passes; true when it is over (it may be
        // over at the moment it times out).
        bool wait(Lock& lock, Ticks timeout);
        // Tries take() again now, for a condition that no notification tells (another process).
        bool tryAgain();
        bool over() const { return over_; }

    private:
        std::function<bool()> take_;
        bool over_ = false;
    };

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
