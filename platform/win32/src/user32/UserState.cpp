/*
 * Holds the window manager's single process-wide state and the basic operations on it: each
 * thread's queue, made on first use, window lookup, test-ordered failures, calls into window
 * procedures and the queueing of posted and input messages. The window table and counters are read
 * under the state's recursive mutex, while a queue's message lists change only under the
 * dispatcher lock. resetState first fails every pending send and only then empties the tables and
 * restores the defaults.
 */
#include "user32/UserState.h"

#include "gdi32/GdiState.h"
#include "platform/Dispatcher.h"
#include "platform/ThreadObject.h"

namespace platform::user32 {

UserState& state() {
    static UserState* s = new UserState;  // never destroyed: other threads may still post late
    return *s;
}

namespace {

void setDefaults(UserState& s) {
    // One 1920 by 1080 primary monitor whose work area is 40 pixels shorter.
    s.monitors = {{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true}};
    s.layout = testing::eKeyboardLayout::US;
}

struct Defaults {
    // Built during static initialisation, so the defaults are in place before any test calls
    // resetState.
    Defaults() { setDefaults(state()); }
} defaults;

}  // namespace

void resetState() {
    UserState& s = state();
    std::lock_guard<std::recursive_mutex> g(s.mutex);
    // Senders in other processes are gathered under the dispatcher lock but told only after it is
    // released, as tellFailed runs their onAnswered callbacks.
    std::vector<std::shared_ptr<SentMessage>> failed;
    {
        auto lock = Dispatcher::lock();
        for (auto& q : s.queues) {
            auto more = failWaiting(*q.second);
            failed.insert(failed.end(), more.begin(), more.end());
        }
    }
    tellFailed(failed);
    s.classes.clear();
    s.windows.clear();
    s.topLevel.clear();
    s.messageOnly.clear();
    s.foreground = nullptr;
    s.foregroundFromDisplay = nullptr;
    s.queues.clear();
    s.endedQueues.clear();
    s.menus.clear();
    s.deviceRegistrations.clear();
    s.asyncKeys.fill(0);
    s.cursorPos = {};
    s.pointerAway = false;
    s.cursor = nullptr;
    s.workAreaFails = false;
    s.failAt.clear();
    s.tracing = false;
    s.traces.clear();
    s.menuAnswers.clear();
    s.popupCalls.clear();
    s.loopLimit = 0;
    setDefaults(s);
    gdi32::resetGdi();
}

namespace {

// Ends the thread's windows with the thread.
struct QueueOwner {
    bool armed = false;
    // Armed only once the thread has made a queue, so threads that never used the window manager
    // do not run endThread when they exit.
    ~QueueOwner() {
        if (armed) endThread();
    }
};

}  // namespace

ThreadQueue& currentQueue() {
    UserState& s = state();
    std::lock_guard<std::recursive_mutex> g(s.mutex);
    auto& slot = s.queues[std::this_thread::get_id()];
    if (!slot) {
        slot = std::make_unique<ThreadQueue>();
        slot->thread = std::this_thread::get_id();
        slot->threadId = ThreadObject::currentId();  // what GetCurrentThreadId answers
        // thread_local: one owner per thread, destroyed at that thread's exit.
        thread_local QueueOwner owner;
        owner.armed = true;
    }
    return *slot;
}

Window* findWindow(HWND hwnd) {
    UserState& s = state();
    std::lock_guard<std::recursive_mutex> g(s.mutex);
    auto it = s.windows.find(hwnd);
    return it == s.windows.end() ? nullptr : it->second.get();
}

Window* windowOrError(HWND hwnd) {
    Window* w = findWindow(hwnd);
    if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return w;
}

bool failNow(testing::eUserCall call) {
    UserState& s = state();
    std::lock_guard<std::recursive_mutex> g(s.mutex);
    auto it = s.failAt.find(call);
    if (it == s.failAt.end()) return false;
    // Countdown: failAt 3 lets two calls pass and fails the third. A count of 1, 0 or less fails
    // the very next call, since the decrement leaves it at or below zero.
    if (--it->second > 0) return false;
    s.failAt.erase(it);
    return true;
}

LRESULT callProc(Window* w, UINT message, WPARAM wParam, LPARAM lParam) {
    UserState& s = state();
    HWND hwnd = w->handle;
    WNDPROC proc;
    {
        // The procedure is read under the lock but called without it, so the procedure may take
        // the lock again or send to other threads.
        std::lock_guard<std::recursive_mutex> g(s.mutex);
        if (s.tracing) s.traces[hwnd].push_back({message, wParam, lParam});
        proc = w->proc;
    }
    // A window without its own procedure gets default handling.
    return proc ? proc(hwnd, message, wParam, lParam) : DefWindowProcW(hwnd, message, wParam, lParam);
}

void postTo(ThreadQueue& q, const MSG& msg, bool front) {
    auto lock = Dispatcher::lock();
    if (front)
        q.posted.push_front(msg);
    else
        q.posted.push_back(msg);
    // Counted so that a wait that began after an empty look still ends.
    ++q.arrivals;
    Dispatcher::notifyThread(q.thread);
}

void postInput(ThreadQueue& q, const MSG& msg) {
    auto lock = Dispatcher::lock();
    // Consecutive moves merge into the last one.
    if (msg.message == WM_MOUSEMOVE && !q.input.empty() && q.input.back().message == WM_MOUSEMOVE)
        q.input.back() = msg;
    else
        q.input.push_back(msg);
    ++q.arrivals;
    Dispatcher::notifyThread(q.thread);
}

void dropMessagesOf(ThreadQueue& q, HWND hwnd) {
    auto lock = Dispatcher::lock();
    auto drop = [hwnd](std::deque<MSG>& list) {
        // erase returns the next element, so the iterator advances only when nothing was erased.
        for (auto it = list.begin(); it != list.end();) it = it->hwnd == hwnd ? list.erase(it) : it + 1;
    };
    drop(q.posted);
}

// The cast keeps the low 32 bits, so the count wraps to 0 after 2^32 milliseconds.
DWORD tickCount() { return static_cast<DWORD>(Clock::now() / kTicksPerMillisecond); }

}  // namespace platform::user32
