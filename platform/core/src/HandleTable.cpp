#include "platform/HandleTable.h"

namespace platform {

HandleTable& HandleTable::instance() {
    static HandleTable* table = new HandleTable;  // outlives detached threads
    return *table;
}

HandleValue HandleTable::insert(std::shared_ptr<Object> object) {
    std::lock_guard<std::mutex> g(mutex_);
    HandleValue h = next_;
    next_ += 4;
    objects_.emplace(h, std::move(object));
    return h;
}

std::shared_ptr<Object> HandleTable::lookup(HandleValue handle) const {
    std::lock_guard<std::mutex> g(mutex_);
    auto it = objects_.find(handle);
    return it == objects_.end() ? nullptr : it->second;
}

bool HandleTable::close(HandleValue handle) {
    std::shared_ptr<Object> last;  // released outside the lock: a destructor may close handles
    std::lock_guard<std::mutex> g(mutex_);
    auto it = objects_.find(handle);
    if (it == objects_.end()) return false;
    last = std::move(it->second);
    objects_.erase(it);
    return true;
}

HandleValue HandleTable::duplicate(HandleValue handle) {
    auto object = lookup(handle);
    return object ? insert(std::move(object)) : 0;
}

std::size_t HandleTable::size() const {
    std::lock_guard<std::mutex> g(mutex_);
    return objects_.size();
}

}  // namespace platform
