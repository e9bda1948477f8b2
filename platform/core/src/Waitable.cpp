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

int waitForObjects(const std::vector<Waitable*>& objects, bool waitAll, Ticks timeout) {
    auto lock = Dispatcher::lock();
    const std::thread::id waiter = std::this_thread::get_id();
    int index = kWaitTimedOut;
    auto ready = [&] {
        if (waitAll)
            return std::all_of(objects.begin(), objects.end(), [waiter](Waitable* w) { return w->isSignaledTo(waiter); });
        for (std::size_t i = 0; i < objects.size(); ++i)
            if (objects[i]->isSignaledTo(waiter)) {
                index = static_cast<int>(i);
                return true;
            }
        return false;
    };
    if (!Dispatcher::waitUntil(lock, ready, timeout)) return kWaitTimedOut;
    if (waitAll) {
        for (Waitable* w : objects) w->acquireBy(waiter);
        return 0;
    }
    objects[static_cast<std::size_t>(index)]->acquireBy(waiter);
    return index;
}

void sleepFor(Ticks duration) {
    auto lock = Dispatcher::lock();
    Dispatcher::waitUntil(lock, [] { return false; }, duration);
}

}  // namespace platform
