// The cross-thread dispatcher: its table under the lock, and its message-only window whose
// WM_COMMAND carries an event code and a target id to the UI thread.
#include "QV/UIA/AsyncEventDispatcher.h"

#include "QV/GP/FormatString.h"
#include "QV/GP/String.h"

#include <mutex>

namespace QV::UIA {
namespace {

// Holds the dispatcher's lock when there is one; outside the library's life there is none and
// the table belongs to the one thread still using it.
class TableLock {
public:
    explicit TableLock(std::optional<GP::Mutex>& lock) : lock_(lock ? &*lock : nullptr) {
        if (lock_) lock_->lock();
    }
    TableLock(const TableLock&) = delete;
    TableLock& operator=(const TableLock&) = delete;
    ~TableLock() { unlock(); }
    void lock() {
        if (lock_ && !held_) lock_->lock();
        held_ = true;
    }
    void unlock() {
        if (lock_ && held_) lock_->unlock();
        held_ = false;
    }
    bool guarded() const { return lock_ != nullptr; }

private:
    GP::Mutex* lock_;
    bool held_ = true;
};

}  // namespace

AsyncEventDispatcher& AsyncEventDispatcher::instance() {
    // Never destroyed: worker threads may still post or unregister while the process ends.
    static AsyncEventDispatcher* dispatcher = new AsyncEventDispatcher;
    return *dispatcher;
}

bool AsyncEventDispatcher::create() {
    if (!lock_) lock_.emplace();
    const bool lockReady = lock_->init();
    GP::String name = GP::formatString(u"QVAsyncEventTargetWndClass%p", GP::Address(&targets_));
    if (name.size() > 255) name.resize(255);
    if (!class_) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = windowProc;
        wc.lpszClassName = name.c_str();
        class_ = RegisterClassW(&wc);
    }
    if (!window_ && class_) {
        window_ = CreateWindowExW(0, MAKEINTATOM(class_), u"AsyncEventTargetWindow", 0, 0, 0, 1, 1, HWND_MESSAGE,
                                  nullptr, nullptr, nullptr);
    }
    return lockReady && class_ != 0 && window_ != nullptr;
}

void AsyncEventDispatcher::destroy() {
    if (window_) DestroyWindow(window_);
    if (class_) UnregisterClassW(MAKEINTATOM(class_), nullptr);
    window_ = nullptr;
    class_ = 0;
    lock_.reset();
}

std::uint32_t AsyncEventDispatcher::registerTarget(EventTarget* target) {
    TableLock g(lock_);
    const std::uint32_t id = ++lastId_;
    targets_[id] = target;
    return id;
}

void AsyncEventDispatcher::unregisterTarget(std::uint32_t id) {
    TableLock g(lock_);
    targets_.erase(id);
    // The caller is about to destroy the target: a delivery to it on another thread must end
    // first. Its own handler may unregister it freely.
    if (!g.guarded() || !window_ || GetCurrentThreadId() == GetWindowThreadProcessId(window_, nullptr)) return;
    delivered_.wait(g, [this, id] { return delivering_.find(id) == delivering_.end(); });
}

bool AsyncEventDispatcher::post(std::uint32_t id, int event) {
    return PostMessageW(window_, WM_COMMAND, static_cast<WPARAM>(static_cast<std::uint32_t>(event)), id) != FALSE;
}

bool AsyncEventDispatcher::dispatch(int event, std::uint32_t id) {
    EventTarget* target;
    {
        TableLock g(lock_);
        auto it = targets_.find(id);
        if (it == targets_.end()) return false;
        target = it->second;
        ++delivering_[id];
    }
    struct Delivered {
        AsyncEventDispatcher& d;
        std::uint32_t id;
        ~Delivered() {
            TableLock g(d.lock_);
            auto it = d.delivering_.find(id);
            if (--it->second == 0) d.delivering_.erase(it);
            d.delivered_.notify_all();
        }
    } delivered{*this, id};
    return target->dispatch(event, nullptr, 0);
}

LRESULT CALLBACK AsyncEventDispatcher::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_COMMAND) return DefWindowProcW(window, message, wParam, lParam);
    instance().dispatch(static_cast<int>(static_cast<std::uint32_t>(wParam)),
                        static_cast<std::uint32_t>(lParam));
    return 1;
}

}  // namespace QV::UIA
