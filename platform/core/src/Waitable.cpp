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
    tWait(const std::vector<Waitable*>& objects, bool waitAll) : objects_(objects), waitAll_(waitAll) {}
    ~tWait() {
        for (std::size_t i = 0; i < begun_; ++i) objects_[i]->endWait(waiter_);
    }

    // Tells each object that the wait begins; false when one refused.
    bool begin() {
        for (; begun_ < objects_.size(); ++begun_)
            if (!objects_[begun_]->beginWait(waiter_, waitAll_)) return false;
        return true;
    }

    // Whether the wait is satisfied here: index_ tells which object for a wait on any.
    bool ready() {
        for (std::size_t i = 0; i < objects_.size(); ++i) {
            const bool signalled = objects_[i]->isSignaledTo(waiter_);
            if (waitAll_ && !signalled) return false;
            if (!waitAll_ && signalled) {
                index_ = static_cast<int>(i);
                return true;
            }
        }
        return waitAll_;
    }

    // Takes what ready() found, or, when another wait took a share held outside this process
    // first, nothing. The index to answer, or kWaitTimedOut to go on waiting.
    int take() {
        const std::size_t first = waitAll_ ? 0 : static_cast<std::size_t>(index_);
        const std::size_t last = waitAll_ ? objects_.size() : first + 1;
        for (std::size_t i = first; i < last; ++i) {
            const OutsideShare share = objects_[i]->takeOutsideShare(waiter_);
            if (share == OutsideShare::Taken) continue;
            for (std::size_t j = i; j-- > first;) objects_[j]->dropOutsideShare(waiter_);
            return share == OutsideShare::Failed ? kWaitFailed : kWaitTimedOut;
        }
        for (std::size_t i = first; i < last; ++i) objects_[i]->acquireBy(waiter_);
        return waitAll_ ? 0 : index_;
    }

    bool sharedWithOtherProcesses() const {
        return std::any_of(objects_.begin(), objects_.end(),
                           [](const Waitable* o) { return o->sharedWithOtherProcesses(); });
    }

private:
    const std::vector<Waitable*>& objects_;
    const bool waitAll_;
    const std::thread::id waiter_ = std::this_thread::get_id();
    std::size_t begun_ = 0;
    int index_ = kWaitTimedOut;
};

}  // namespace

int waitForObjects(const std::vector<Waitable*>& objects, bool waitAll, Ticks timeout) {
    auto lock = Dispatcher::lock();
    const Ticks start = Dispatcher::now(lock);
    const Ticks deadline = timeout >= kForever - start ? kForever : start + timeout;
    tWait wait(objects, waitAll);
    // A wait that cannot block takes no place in line.
    if (timeout != 0 && !wait.begin()) return kWaitFailed;
    const std::function<bool()> ready = [&wait] { return wait.ready(); };
    const bool polling = Dispatcher::mode(lock) == ClockMode::Stepped && wait.sharedWithOtherProcesses();
    for (;;) {
        const Ticks remaining = deadline == kForever ? kForever : std::max<Ticks>(0, deadline - Dispatcher::now(lock));
        if (Dispatcher::waitUntil(lock, ready, polling ? std::min(remaining, kOutsidePoll) : remaining)) {
            const int taken = wait.take();
            if (taken != kWaitTimedOut) return taken;
            continue;
        }
        if (!polling || remaining == 0) return kWaitTimedOut;
    }
}

void sleepFor(Ticks duration) {
    auto lock = Dispatcher::lock();
    Dispatcher::waitUntil(lock, [] { return false; }, duration);
}

}  // namespace platform
