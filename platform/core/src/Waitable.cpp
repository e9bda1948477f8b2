#include "platform/Waitable.h"

#include <algorithm>

namespace platform {

Event::Event(EventReset reset, bool initialState) : reset_(reset), signaled_(initialState) {}

bool Event::set() {
    auto lock = Dispatcher::lock();
    bool previous = signaled_;
    signaled_ = true;
    Dispatcher::notifyAll();
    return previous;
}

bool Event::reset() {
    auto lock = Dispatcher::lock();
    bool previous = signaled_;
    signaled_ = false;
    return previous;
}

bool Event::isSet() const {
    auto lock = Dispatcher::lock();
    return signaled_;
}

void Event::acquire() {
    if (reset_ == EventReset::Auto) signaled_ = false;
}

Semaphore::Semaphore(std::int32_t initial, std::int32_t maximum) : count_(initial), maximum_(maximum) {}

bool Semaphore::release(std::int32_t count, std::int32_t* previous) {
    auto lock = Dispatcher::lock();
    if (count <= 0 || count > maximum_ - count_) return false;
    if (previous) *previous = count_;
    count_ += count;
    Dispatcher::notifyAll();
    return true;
}

std::int32_t Semaphore::count() const {
    auto lock = Dispatcher::lock();
    return count_;
}

namespace {

// One wait of a thread on several objects, with the dispatcher lock held.
class tWait {
public:
    tWait(const std::vector<Waitable*>& objects, bool waitAll)
        : objects_(objects), waitAll_(waitAll), busy_(objects.size(), false) {}

    // Whether the wait is satisfied here, as far as this process sees: index_ tells which object
    // for a wait on any. Objects another process held at the last look count as not signalled.
    bool ready() {
        for (std::size_t i = 0; i < objects_.size(); ++i) {
            const bool signalled = !busy_[i] && objects_[i]->isSignaledTo(waiter_);
            if (waitAll_ && !signalled) return false;
            if (!waitAll_ && signalled) {
                index_ = static_cast<int>(i);
                return true;
            }
        }
        return waitAll_;
    }

    // Takes what ready() found, or, when another process holds a share of it, nothing: those
    // objects wait for the next look. The index to answer, or kWaitTimedOut to go on waiting.
    int take() {
        const std::size_t first = waitAll_ ? 0 : static_cast<std::size_t>(index_);
        const std::size_t last = waitAll_ ? objects_.size() : first + 1;
        for (std::size_t i = first; i < last; ++i) {
            const OutsideShare share = objects_[i]->takeOutsideShare(waiter_);
            if (share == OutsideShare::Taken) continue;
            for (std::size_t j = i; j-- > first;) objects_[j]->dropOutsideShare(waiter_);
            if (share == OutsideShare::Failed) return kWaitFailed;
            busy_[i] = true;
            return kWaitTimedOut;
        }
        for (std::size_t i = first; i < last; ++i) objects_[i]->acquireBy(waiter_);
        return waitAll_ ? 0 : index_;
    }

    bool looksAgainLater() const { return std::find(busy_.begin(), busy_.end(), true) != busy_.end(); }
    void lookAgain() { std::fill(busy_.begin(), busy_.end(), false); }

private:
    const std::vector<Waitable*>& objects_;
    const bool waitAll_;
    const std::thread::id waiter_ = std::this_thread::get_id();
    std::vector<bool> busy_;
    int index_ = kWaitTimedOut;
};

}  // namespace

int waitForObjects(const std::vector<Waitable*>& objects, bool waitAll, Ticks timeout) {
    auto lock = Dispatcher::lock();
    const Ticks start = Dispatcher::now(lock);
    const Ticks deadline = timeout >= kForever - start ? kForever : start + timeout;
    tWait wait(objects, waitAll);
    const std::function<bool()> ready = [&wait] { return wait.ready(); };
    for (;;) {
        const Ticks remaining = deadline == kForever ? kForever : std::max<Ticks>(0, deadline - Dispatcher::now(lock));
        const bool polling = wait.looksAgainLater();
        if (Dispatcher::waitUntil(lock, ready, polling ? std::min(remaining, kOutsidePoll) : remaining)) {
            const int taken = wait.take();
            if (taken != kWaitTimedOut) return taken;
            continue;
        }
        if (!polling || remaining == 0) return kWaitTimedOut;
        wait.lookAgain();
    }
}

void sleepFor(Ticks duration) {
    auto lock = Dispatcher::lock();
    Dispatcher::waitUntil(lock, [] { return false; }, duration);
}

}  // namespace platform
