#pragma once
// Cross-thread event delivery: targets on the UI thread get a number, any thread posts an event
// for a number, and the event arrives on the UI thread through a hidden message-only window. The
// target is looked up at delivery, so an event for a target unregistered in the meantime is
// dropped.
//
// The lock guards the table only; it is not held while a target handles its event, so a worker
// that registers or unregisters another target never waits for a handler. Unregistering the
// target that is being handled right now waits, on any other thread, until its handler has
// returned (the caller is about to destroy it); on the delivering thread itself it returns at
// once. A target that another thread may destroy while it handles an event must therefore be
// unregistered before any of it is destroyed: AsyncEventTarget's own destructor runs only after
// the classes derived from it are gone.
//
// The lock exists from create (Init_UIA) to destroy (Deinit_UIA); registration, unregistration
// and posting belong to that time.
#include "QV/GP/Mutex.h"
#include "QV/UIA/EventTarget.h"

#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <optional>

namespace QV::UIA {

class AsyncEventDispatcher {
public:
    // The process-wide dispatcher.
    static AsyncEventDispatcher& instance();

    // Makes the lock ready, registers the window class and makes the window; false when a step
    // failed.
    bool create();
    // Destroys the window, unregisters the class and releases the lock.
    void destroy();

    std::uint32_t registerTarget(EventTarget* target);
    void unregisterTarget(std::uint32_t id);
    // Posts the event for the target to the UI thread; any thread. The PostMessageW result.
    bool post(std::uint32_t id, int event);
    // On the UI thread: the target's dispatch with no payload; false when the id is unknown.
    bool dispatch(int event, std::uint32_t id);

    HWND getWindow() const { return window_; }

private:
    AsyncEventDispatcher() = default;
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    std::map<std::uint32_t, EventTarget*> targets_;
    std::uint32_t lastId_ = 0;
    std::optional<GP::Mutex> lock_;
    // Ids whose handler runs now, with how many nested deliveries, and the waits for their end.
    std::map<std::uint32_t, int> delivering_;
    std::condition_variable_any delivered_;
    HWND window_ = nullptr;
    ATOM class_ = 0;
};

// An event target that registers itself with the dispatcher for its whole life.
template <class Base>
class AsyncEventTarget : public Base {
public:
    AsyncEventTarget() : id_(AsyncEventDispatcher::instance().registerTarget(this)) {}
    AsyncEventTarget(const AsyncEventTarget&) = delete;
    AsyncEventTarget& operator=(const AsyncEventTarget&) = delete;
    ~AsyncEventTarget() override { AsyncEventDispatcher::instance().unregisterTarget(id_); }

    std::uint32_t getTargetId() const { return id_; }
    // Posts an event for this target; any thread.
    bool postEvent(int event) const { return AsyncEventDispatcher::instance().post(id_, event); }

private:
    const std::uint32_t id_;
};

}  // namespace QV::UIA
