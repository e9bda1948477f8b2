#include "platform/Dispatcher.h"

#include "SchedulingClass.h"

#include "platform/SignalWord.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>
#include <utility>
#include <vector>
#include <algorithm>
#include <atomic>

namespace platform {
namespace {

struct ScheduledEvent {
    TimerId id;
    std::function<void()> fn;
};

// A real-clock wait that is blocked now, on a condition of its own, or asleep on the signal words
// of other processes, of which it wakes by the first.
struct RealWait {
    std::condition_variable woken;
    std::thread::id thread;
    const std::function<bool()>* ready;
    std::uint32_t* word = nullptr;
    bool wordWoken = false;  // since the wait last went to sleep: one wake ends the sleep

    void wake() {
        if (!word) {
            woken.notify_one();
        } else if (!wordWoken) {
            wordWoken = true;
            SignalWord::wake(word);
        }
    }
};

// Everything the clock, the scheduler and the waits share; guarded by mutex.
struct State {
    std::mutex mutex;
    std::condition_variable changed;  // the stepped waits
    // The real-clock event thread: an event that became the earliest, or a change of mode.
    std::condition_variable eventsChanged;
    std::vector<RealWait*> realWaits;
    // Written under the mutex; read without it by the real clock's readers.
    std::atomic<ClockMode> mode{ClockMode::Real};
    Ticks steppedNow = kSteppedEpoch;
    // Pending events by (due, sequence), so equal due times keep their scheduling order.
    std::map<std::pair<Ticks, TimerId>, std::function<void()>> events;
    std::map<TimerId, Ticks> dueById;
    TimerId nextId = 1;
    int runningThreads = 1;  // the main thread
    // The stepped waits that are blocked now: one of them turning true (or reaching its deadline)
    // means its thread is about to run, so the process is not quiescent. The deadline of each
    // bounds how far a quiescent wait may move the clock. A wait nested in an event that a wait of
    // the same thread runs cannot resume that outer wait before it returns itself, so the outer
    // one counts for neither.
    struct BlockedWait {
        const std::function<bool()>* ready;
        Ticks deadline;
        std::thread::id thread;
    };
    std::vector<BlockedWait> blockedWaits;
    // The taking waits that are blocked, in the order they began; each is tried again at every
    // notification until it is over.
    std::vector<Dispatcher::TakingWait*> takingWaits;
    bool takingNow = false;  // a take() runs: what it changes notifies no one
    Ticks hangBound = 3600 * kTicksPerSecond;
    std::function<bool()> idleHook;
    bool dispatcherStarted = false;
    pthread_t dispatcher{};
    eTimingClass timingClass = eTimingClass::Normal;
};

State& state() {
    static State* s = new State;  // never destroyed: detached threads may outlive main
    return *s;
}

Ticks realNow() {
    using namespace std::chrono;
    return duration_cast<duration<Ticks, std::ratio<1, kTicksPerSecond>>>(
               steady_clock::now().time_since_epoch())
        .count();
}

std::chrono::steady_clock::time_point realTimePoint(Ticks t) {
    using namespace std::chrono;
    return steady_clock::time_point(
        duration_cast<steady_clock::duration>(duration<Ticks, std::ratio<1, kTicksPerSecond>>(t)));
}

Ticks nowLocked(const State& s) { return s.mode == ClockMode::Stepped ? s.steppedNow : realNow(); }

// The blocked taking waits that can be satisfied now take what they wait for, the earliest
// first; one taking may let an earlier wait through (a mutex taken again by its owner), so the
// round goes on until nothing more is taken.
void satisfyTakingWaits(State& s) {
    if (s.takingNow) return;
    s.takingNow = true;
    for (bool tookAny = true; tookAny;) {
        tookAny = false;
        for (Dispatcher::TakingWait* w : s.takingWaits)
            if (!w->over() && w->tryAgain()) tookAny = true;
    }
    s.takingNow = false;
}

// Every blocked wait re-tests its condition, real and stepped alike (a wait keeps the kind it
// started with when the mode changes under it). The waits that take are satisfied first. A real
// wait's condition is tested here, on the notifying thread, and only a wait that it lets through
// is woken: a thread sleeps through every change that is not the one it waits for, so a busy
// clock costs the other threads nothing and they do not crowd its lock.
void wakeAll(State& s) {
    satisfyTakingWaits(s);
    s.changed.notify_all();
    for (RealWait* w : s.realWaits)
        if ((*w->ready)()) w->wake();
}

// Blocks a real-clock wait on its own condition until ready() holds or the deadline passes.
bool waitReal(State& s, Dispatcher::Lock& lock, const std::function<bool()>& ready, Ticks deadline) {
    RealWait self;
    self.thread = std::this_thread::get_id();
    self.ready = &ready;
    s.realWaits.push_back(&self);
    struct tUnlist {
        State& s;
        RealWait* w;
        ~tUnlist() { s.realWaits.erase(std::find(s.realWaits.begin(), s.realWaits.end(), w)); }
    } unlist{s, &self};
    if (deadline == kForever) {
        self.woken.wait(lock, ready);
        return true;
    }
    return self.woken.wait_until(lock, realTimePoint(deadline), ready);
}

// Blocks a real-clock wait on the words and its own notifications until ready() holds, a word is
// signalled or the deadline passes. Where the system cannot sleep on several words at once, the
// wait looks at them every millisecond.
Dispatcher::eWoke waitRealSignalled(State& s, Dispatcher::Lock& lock, const std::function<bool()>& ready,
                                    Ticks deadline, const std::vector<std::uint32_t*>& words) {
    using eWoke = Dispatcher::eWoke;
    const auto signalled = [&words] {
        return std::any_of(words.begin(), words.end(), [](const std::uint32_t* w) { return SignalWord::isSet(w); });
    };
    if (words.size() > 1 && !SignalWord::canWaitOnSeveral(words.size())) {
        const Ticks bound = std::min(deadline, nowLocked(s) + kTicksPerMillisecond);
        if (waitReal(s, lock, ready, bound)) return eWoke::Ready;
        return bound == deadline && !signalled() ? eWoke::TimedOut : eWoke::Signalled;
    }
    RealWait self;
    self.thread = std::this_thread::get_id();
    self.ready = &ready;
    self.word = words.front();
    s.realWaits.push_back(&self);
    struct tUnlist {
        State& s;
        RealWait* w;
        ~tUnlist() { s.realWaits.erase(std::find(s.realWaits.begin(), s.realWaits.end(), w)); }
    } unlist{s, &self};
    timespec at{};
    if (deadline != kForever) {
        at.tv_sec = static_cast<time_t>(deadline / kTicksPerSecond);
        at.tv_nsec = static_cast<long>(deadline % kTicksPerSecond * 100);
    }
    std::vector<std::uint32_t> seen(words.size());
    for (;;) {
        if (ready()) return eWoke::Ready;
        // Read under the lock that a notification holds while it wakes the wait: one that comes
        // after this changes the first word, and the sleep does not begin. A signal is looked for
        // in what was read, not before it: a set that finds the signal already there wakes
        // nobody, so the wait must not sleep on a value that holds it.
        for (std::size_t i = 0; i < words.size(); ++i) seen[i] = SignalWord::load(words[i]);
        if (std::any_of(seen.begin(), seen.end(), SignalWord::holdsSignal)) return eWoke::Signalled;
        if (deadline != kForever && realNow() >= deadline) return eWoke::TimedOut;
        self.wordWoken = false;
        lock.unlock();
        SignalWord::waitAny(words, seen, deadline == kForever ? nullptr : &at);
        lock.lock();
    }
}

// Takes the earliest event if it is due by `limit`.
bool popDue(State& s, Ticks limit, std::function<void()>& fn, Ticks& due) {
    if (s.events.empty()) return false;
    auto it = s.events.begin();
    if (it->first.first > limit) return false;
    due = it->first.first;
    fn = std::move(it->second);
    s.dueById.erase(it->first.second);
    s.events.erase(it);
    return true;
}

// Runs fn with the lock released. A waiting thread counts itself as running meanwhile; a thread
// that advances the clock is counted as running already, so a wait nested in fn can see the
// process quiescent.
enum class Caller { Waiting, Running };
void runUnlocked(State& s, Dispatcher::Lock& lock, std::function<void()>& fn, Caller caller = Caller::Waiting) {
    if (caller == Caller::Waiting) ++s.runningThreads;
    lock.unlock();
    fn();
    lock.lock();
    if (caller == Caller::Waiting) --s.runningThreads;
    wakeAll(s);
}

// Real mode: one thread runs the events at their due time. It blocks whenever nothing is due,
// so it may run in the real-time class without holding a processor.
void realDispatcherLoop() {
    State& s = state();
    Dispatcher::Lock lock(s.mutex);
    if (s.timingClass != eTimingClass::Normal) DETAIL::enterSchedulingClass(pthread_self(), s.timingClass);
    for (;;) {
        if (s.mode != ClockMode::Real) {
            s.eventsChanged.wait(lock);
            continue;
        }
        std::function<void()> fn;
        Ticks due;
        // An event that changes what a wait tests notifies as it changes it (setting an event,
        // completing a request), so nobody else is woken for the events that run here.
        if (popDue(s, realNow(), fn, due)) {
            lock.unlock();
            fn();
            lock.lock();
            continue;
        }
        if (s.events.empty())
            s.eventsChanged.wait(lock);
        else
            s.eventsChanged.wait_until(lock, realTimePoint(s.events.begin()->first.first));
    }
}

void startDispatcher(State& s) {
    if (s.dispatcherStarted) return;
    s.dispatcherStarted = true;
    std::thread thread(realDispatcherLoop);
    s.dispatcher = thread.native_handle();
    thread.detach();
}

[[noreturn]] void hang(const char* what) {
    std::fprintf(stderr, "stepped clock: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

}  // namespace

ClockMode Clock::mode() {
    State& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    return s.mode;
}

void Clock::setMode(ClockMode mode) {
    State& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    s.mode = mode;
    s.steppedNow = kSteppedEpoch;
    s.events.clear();
    s.dueById.clear();
    wakeAll(s);
    s.eventsChanged.notify_all();
}

Ticks Clock::now() {
    State& s = state();
    // The real clock is read without the lock that every wait and signal shares.
    if (s.mode.load(std::memory_order_acquire) == ClockMode::Real) return realNow();
    std::lock_guard<std::mutex> g(s.mutex);
    return nowLocked(s);
}

TimerId Clock::schedule(Ticks due, std::function<void()> fn) {
    State& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    TimerId id = s.nextId++;
    s.events.emplace(std::make_pair(due, id), std::move(fn));
    s.dueById.emplace(id, due);
    if (s.mode == ClockMode::Real) startDispatcher(s);
    // The event thread sleeps until the earliest event; the stepped waits may run this one.
    if (s.mode == ClockMode::Real && s.events.begin()->first.second == id) s.eventsChanged.notify_all();
    s.changed.notify_all();
    return id;
}

bool Clock::cancel(TimerId id) {
    State& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    auto it = s.dueById.find(id);
    if (it == s.dueById.end()) return false;
    s.events.erase(std::make_pair(it->second, id));
    s.dueById.erase(it);
    return true;
}

Ticks Clock::nextDue() {
    State& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    return s.events.empty() ? kForever : s.events.begin()->first.first;
}

void Clock::advance(Ticks delta) {
    State& s = state();
    Dispatcher::Lock lock(s.mutex);
    if (s.mode == ClockMode::Real) {
        lock.unlock();
        std::this_thread::sleep_for(realTimePoint(delta) - realTimePoint(0));
        return;
    }
    const Ticks target = s.steppedNow + delta;
    std::function<void()> fn;
    Ticks due;
    while (popDue(s, target, fn, due)) {
        if (due > s.steppedNow) s.steppedNow = due;
        runUnlocked(s, lock, fn, Caller::Running);
    }
    if (target > s.steppedNow) s.steppedNow = target;
    wakeAll(s);
}

void Clock::setHangBound(Ticks bound) {
    State& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    s.hangBound = bound;
}

std::string Clock::setTimingClass(eTimingClass wanted) {
    State& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    s.timingClass = wanted;
    if (s.mode != ClockMode::Real) return {};
    // Started now if it was not yet: the answer tells whether the class is in force.
    startDispatcher(s);
    return DETAIL::enterSchedulingClass(s.dispatcher, wanted);
}

Dispatcher::Lock Dispatcher::lock() { return Lock(state().mutex); }

Ticks Dispatcher::now(const Lock&) { return nowLocked(state()); }

ClockMode Dispatcher::mode(const Lock&) { return state().mode; }

void Dispatcher::notifyAll() { wakeAll(state()); }

void Dispatcher::notifyThread(std::thread::id thread) {
    State& s = state();
    // Stepped waits count each other to find the process quiescent, so they all look again.
    if (s.mode == ClockMode::Stepped || !s.blockedWaits.empty()) {
        wakeAll(s);
        return;
    }
    for (RealWait* w : s.realWaits)
        if (w->thread == thread) w->wake();
}

bool Dispatcher::waitUntil(Lock& lock, const std::function<bool()>& ready, Ticks timeout) {
    State& s = state();
    if (ready()) return true;
    const Ticks start = nowLocked(s);
    const Ticks deadline = timeout == kForever || timeout > kForever - start ? kForever : start + timeout;

    if (s.mode == ClockMode::Real) return waitReal(s, lock, ready, deadline);

    // Stepped: only a quiescent process moves the clock, and never past the earliest deadline of
    // the blocked waits, so each of them times out at exactly its own deadline.
    --s.runningThreads;
    const std::thread::id self = std::this_thread::get_id();
    s.blockedWaits.push_back({&ready, deadline, self});
    wakeAll(s);  // a waiter may now find the process quiescent
    auto counts = [self, &ready](const State::BlockedWait& w) { return w.thread != self || w.ready == &ready; };
    // Another thread's wait that is satisfied or timed out is about to run.
    auto anotherCanRun = [&s, self] {
        if (s.runningThreads > 0) return true;
        return std::any_of(s.blockedWaits.begin(), s.blockedWaits.end(), [&s, self](const State::BlockedWait& w) {
            return w.thread != self && (w.deadline <= s.steppedNow || (*w.ready)());
        });
    };
    auto earliestDeadline = [&s, &counts] {
        Ticks earliest = kForever;
        for (const State::BlockedWait& w : s.blockedWaits)
            if (counts(w)) earliest = std::min(earliest, w.deadline);
        return earliest;
    };
    bool result = false;
    for (;;) {
        if (ready()) {
            result = true;
            break;
        }
        if (s.steppedNow >= deadline) break;
        if (anotherCanRun()) {
            s.changed.wait(lock);
            continue;
        }
        if (s.steppedNow - start > s.hangBound) hang("a wait moved the clock past its hang bound");
        const Ticks limit = earliestDeadline();
        std::function<void()> fn;
        Ticks due;
        if (popDue(s, limit, fn, due)) {
            if (due > s.steppedNow) s.steppedNow = due;
            runUnlocked(s, lock, fn);
            continue;
        }
        if (limit != kForever) {
            if (limit > s.steppedNow) s.steppedNow = limit;
            wakeAll(s);
            continue;
        }
        if (s.idleHook) {
            auto hook = s.idleHook;
            ++s.runningThreads;
            lock.unlock();
            bool progressed = hook();
            lock.lock();
            --s.runningThreads;
            if (progressed) continue;
        }
        hang("a wait without time-out can never be satisfied");
    }
    s.blockedWaits.erase(std::find_if(s.blockedWaits.begin(), s.blockedWaits.end(),
                                      [&ready](const State::BlockedWait& w) { return w.ready == &ready; }));
    ++s.runningThreads;
    return result;
}

Dispatcher::eWoke Dispatcher::waitUntilSignalled(Lock& lock, const std::function<bool()>& ready, Ticks timeout,
                                                 const std::vector<std::uint32_t*>& words) {
    State& s = state();
    if (s.mode == ClockMode::Stepped) return waitUntil(lock, ready, timeout) ? eWoke::Ready : eWoke::TimedOut;
    if (ready()) return eWoke::Ready;
    const Ticks start = nowLocked(s);
    const Ticks deadline = timeout == kForever || timeout > kForever - start ? kForever : start + timeout;
    return waitRealSignalled(s, lock, ready, deadline, words);
}

Dispatcher::TakingWait::TakingWait(Lock&, std::function<bool()> take) : take_(std::move(take)) {
    if (!tryAgain()) state().takingWaits.push_back(this);
}

Dispatcher::TakingWait::~TakingWait() {
    auto& waits = state().takingWaits;
    auto it = std::find(waits.begin(), waits.end(), this);
    if (it != waits.end()) waits.erase(it);
}

bool Dispatcher::TakingWait::wait(Lock& lock, Ticks timeout) {
    return waitUntil(lock, [this] { return over_; }, timeout) || over_;
}

bool Dispatcher::TakingWait::tryAgain() {
    if (over_) return true;
    State& s = state();
    const bool nested = s.takingNow;
    s.takingNow = true;
    over_ = take_();
    s.takingNow = nested;
    return over_;
}

void Dispatcher::setIdleHook(std::function<bool()> hook) {
    State& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    s.idleHook = std::move(hook);
}

void Dispatcher::threadStarted(Lock&) { ++state().runningThreads; }

void Dispatcher::threadFinished(Lock&) {
    --state().runningThreads;
    wakeAll(state());
}

}  // namespace platform
