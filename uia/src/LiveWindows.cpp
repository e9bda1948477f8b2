// Window objects are created and deleted on any thread, so the set has a lock of its own.
#include "DETAIL/LiveWindows.h"

#include "QV/UIA/Window.h"

#include <mutex>
#include <set>

namespace QV::UIA::DETAIL {
namespace {

struct tLiveWindows {
    std::mutex mutex;
    std::set<std::uintptr_t> addresses;
};

tLiveWindows& live() {
    static tLiveWindows instance;
    return instance;
}

}  // namespace

void LiveWindows::add(const WindowBase* window) {
    std::lock_guard<std::mutex> g(live().mutex);
    live().addresses.insert(reinterpret_cast<std::uintptr_t>(window));
}

void LiveWindows::remove(const WindowBase* window) {
    std::lock_guard<std::mutex> g(live().mutex);
    live().addresses.erase(reinterpret_cast<std::uintptr_t>(window));
}

WindowBase* findLiveWindow(std::uint64_t value) {
    std::lock_guard<std::mutex> g(live().mutex);
    const auto it = live().addresses.find(static_cast<std::uintptr_t>(value));
    return it == live().addresses.end() ? nullptr : reinterpret_cast<WindowBase*>(*it);
}

}  // namespace QV::UIA::DETAIL
