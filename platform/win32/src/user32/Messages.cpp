// The message queue: retrieval in the system's order (sent, posted, input, paint, timer), with
// WM_PAINT and WM_TIMER made on demand, so that a flood of posted messages starves the timer.
#include "user32/UserState.h"
#include "user32/DesktopClient.h"
#include "user32/Input.h"

#include "platform/Dispatcher.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace platform::user32 {
namespace {

bool inRange(UINT message, UINT min, UINT max) {
    if (min == 0 && max == 0) return true;
    return message >= min && message <= max;
}

// The window filter -1: only the thread's own messages, those posted without a window.
const HWND kThreadMessages = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));

bool matchesWindow(HWND filter, HWND hwnd) {
    if (!filter) return true;
    if (filter == kThreadMessages) return !hwnd;
    return hwnd == filter || IsChild(filter, hwnd);
}

bool takePosted(ThreadQueue& q, MSG& out, HWND filter, UINT min, UINT max, bool remove) {
    // A window filter takes its children's messages too, read from the window table: its lock
    // comes before the dispatcher's, as everywhere else (a post under it, say).
    std::unique_lock<std::recursive_mutex> windows(state().mutex, std::defer_lock);
    if (filter && filter != kThreadMessages) windows.lock();
    auto lock = Dispatcher::lock();
    for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
        if (!inRange(it->message, min, max) || !matchesWindow(filter, it->hwnd)) continue;
        out = *it;
        if (remove) q.posted.erase(it);
        return true;
    }
    // WM_QUIT comes once no posted message that the filter takes is left, whatever the range: a
    // loop that takes only some messages must still end.
    if (q.quit && matchesWindow(filter, nullptr)) {
        out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0, 0, {}};
        if (remove) q.quit = false;
        return true;
    }
    return false;
}

// Whether the filter takes the queued input event as it would be routed now.
bool inputMatches(const ThreadQueue& q, const MSG& raw, HWND filter, UINT min, UINT max) {
    return inRange(raw.message, min, max) && matchesWindow(filter, inputTarget(q, raw));
}

// The first input event in queue order that the filter takes and that is routed to a window,
// left in the queue. Routing reads the window table, whose lock comes before the dispatcher's.
bool peekInput(ThreadQueue& q, MSG& out, HWND filter, UINT min, UINT max) {
    std::lock_guard<std::recursive_mutex> windows(state().mutex);
    auto lock = Dispatcher::lock();
    for (const MSG& raw : q.input)
        if (inputMatches(q, raw, filter, min, max) && routeInput(q, raw, out, false)) return true;
    return false;
}

// Takes out of the queue the first input event in queue order that the filter takes; those
// before it, for other windows or outside the range, stay queued for a later look.
bool removeInput(ThreadQueue& q, MSG& raw, HWND filter, UINT min, UINT max) {
    std::lock_guard<std::recursive_mutex> windows(state().mutex);
    auto lock = Dispatcher::lock();
    for (auto it = q.input.begin(); it != q.input.end(); ++it) {
        if (!inputMatches(q, *it, filter, min, max)) continue;
        raw = *it;
        q.input.erase(it);
        return true;
    }
    return false;
}

bool takeInput(ThreadQueue& q, MSG& out, HWND filter, UINT min, UINT max, bool remove) {
    if (filter == kThreadMessages) return false;  // input goes to windows
    if (!remove) return peekInput(q, out, filter, min, max);
    // Taking an event sends messages (hit test, cursor, activation), whose handlers may take
    // input themselves: each look scans the queue afresh. An event that makes no message (a
    // press on the frame, a window that takes no input) is used up, as on the system.
    MSG raw;
    while (removeInput(q, raw, filter, min, max))
        if (routeInput(q, raw, out, true) && matchesWindow(filter, out.hwnd)) return true;
    return false;
}

// Whether the filter takes the timer's messages: a window filter those of that window, -1 those
// of the thread's own timers.
bool timerMatches(const Timer& t, HWND filter) {
    return !filter || t.window == (filter == kThreadMessages ? nullptr : filter);
}

const Timer* dueTimer(ThreadQueue& q, HWND filter, Ticks now) {
    const Timer* best = nullptr;
    for (const Timer& t : q.timers) {
        if (t.due > now || !timerMatches(t, filter)) continue;
        if (!best || t.due < best->due) best = &t;
    }
    return best;
}

// The due time after `due` that follows `now`: the periods missed meanwhile come as the one
// WM_TIMER just taken, and the timer keeps its phase.
Ticks nextDue(Ticks due, UINT period, Ticks now) {
    const Ticks step = Ticks(period) * kTicksPerMillisecond;
    Ticks next = due + step;
    if (next <= now) next += ((now - next) / step + 1) * step;
    return next;
}

bool takeTimer(ThreadQueue& q, MSG& out, HWND filter, UINT min, UINT max, bool remove) {
    if (!inRange(WM_TIMER, min, max)) return false;
    const Ticks now = Clock::now();
    const Timer* t = dueTimer(q, filter, now);
    if (!t) return false;
    out = MSG{t->window, WM_TIMER, t->id, reinterpret_cast<LPARAM>(t->proc), tickCount(), {}};
    // The next period counts from when this one was due, not from when its message is taken.
    if (remove) const_cast<Timer*>(t)->due = nextDue(t->due, t->period, now);
    return true;
}

bool takePaint(ThreadQueue& q, MSG& out, HWND filter, UINT min, UINT max) {
    if (!inRange(WM_PAINT, min, max) || filter == kThreadMessages) return false;
    HWND hwnd;
    if (!takePaintWindow(q, filter, hwnd)) return false;
    out = MSG{hwnd, WM_PAINT, 0, 0, tickCount(), {}};
    return true;
}

void runTasks(ThreadQueue& q) {
    for (;;) {
        std::function<void()> task;
        {
            auto lock = Dispatcher::lock();
            if (q.tasks.empty()) return;
            task = std::move(q.tasks.front());
            q.tasks.pop_front();
        }
        task();
    }
}

bool peekInternal(ThreadQueue& q, MSG& out, HWND filter, UINT min, UINT max, bool remove) {
    q.lastLook = Clock::now();
    runTasks(q);
    runSentMessages(q);
    // Taking input can post (WM_MOUSELEAVE), so posted messages are looked at again after it.
    bool got = takePosted(q, out, filter, min, max, remove) || takeInput(q, out, filter, min, max, remove) ||
               takePosted(q, out, filter, min, max, remove) || takePaint(q, out, filter, min, max) ||
               takeTimer(q, out, filter, min, max, remove);
    if (got && remove) {
        if (out.time == 0) out.time = tickCount();
        {
            std::lock_guard<std::recursive_mutex> g(state().mutex);
            out.pt = state().cursorPos;
        }
        q.messageTime = out.time;
        q.messagePos = out.pt;
    }
    return got;
}

// When the first timer whose messages the filter takes is due.
Ticks nextTimerDue(const ThreadQueue& q, HWND filter = nullptr, UINT min = 0, UINT max = 0) {
    Ticks due = kForever;
    if (!inRange(WM_TIMER, min, max)) return due;
    for (const Timer& t : q.timers)
        if (timerMatches(t, filter)) due = std::min(due, t.due);
    return due;
}

std::uint64_t arrivalsOf(const ThreadQueue& q) {
    auto lock = Dispatcher::lock();
    return q.arrivals;
}

Ticks loopLimit() {
    Ticks limit = state().loopLimit;
    return limit ? limit : kSteppedEpoch + 600 * kTicksPerSecond;
}

// After a look that found nothing the filter takes: waits until something comes that was not
// there when the look began (`seen` arrivals), a message to send or a task is to be served, or a
// timer whose messages the filter takes is due. What is there already and does not match keeps
// the wait blocked.
void waitForMessages(ThreadQueue& q, HWND filter, UINT min, UINT max, std::uint64_t seen) {
    const Ticks now = Clock::now();
    const Ticks due = nextTimerDue(q, filter, min, max);
    const Ticks timeout = due == kForever ? kForever : std::max<Ticks>(0, due - now);
    {
        auto lock = Dispatcher::lock();
        q.waiting = true;
        Dispatcher::waitUntil(lock, [&q, seen] { return q.arrivals != seen || !q.sent.empty() || !q.tasks.empty(); },
                              timeout);
        q.waiting = false;
    }
    if (Clock::mode() == ClockMode::Stepped && Clock::now() > loopLimit()) {
        std::fprintf(stderr, "GetMessageW: the stepped clock passed the test's time limit; the loop would hang\n");
        std::fflush(stderr);
        std::abort();
    }
}

Timer* findTimer(ThreadQueue& q, HWND hwnd, UINT_PTR id) {
    for (Timer& t : q.timers)
        if (t.window == hwnd && t.id == id) return &t;
    return nullptr;
}

}  // namespace

void wakeQueue(ThreadQueue& q) {
    auto lock = Dispatcher::lock();
    ++q.arrivals;
    Dispatcher::notifyThread(q.thread);
}

void runOnWindowThread(HWND hwnd, std::function<void()> f) {
    ThreadQueue* q;
    {
        std::lock_guard<std::recursive_mutex> g(state().mutex);
        Window* w = findWindow(hwnd);
        if (!w) return;
        q = w->queue;
    }
    auto lock = Dispatcher::lock();
    if (q->ended) return;
    q->tasks.push_back(std::move(f));
    Dispatcher::notifyThread(q->thread);
}

void dropTimersOf(ThreadQueue& q, HWND hwnd) {
    q.timers.erase(std::remove_if(q.timers.begin(), q.timers.end(), [hwnd](const Timer& t) { return t.window == hwnd; }),
                   q.timers.end());
}

}  // namespace platform::user32

using namespace platform;
using namespace platform::user32;

BOOL WINAPI GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
    if (failNow(testing::eUserCall::GetMessage) || !lpMsg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    if (hWnd && hWnd != kThreadMessages && !windowOrError(hWnd)) return -1;
    ThreadQueue& q = currentQueue();
    for (;;) {
        const std::uint64_t seen = arrivalsOf(q);
        if (peekInternal(q, *lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, true)) return lpMsg->message != WM_QUIT;
        waitForMessages(q, hWnd, wMsgFilterMin, wMsgFilterMax, seen);
    }
}

BOOL WINAPI PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
    if (!lpMsg) return FALSE;
    if (hWnd && hWnd != kThreadMessages && !windowOrError(hWnd)) return FALSE;
    return peekInternal(currentQueue(), *lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, (wRemoveMsg & PM_REMOVE) != 0);
}

LRESULT WINAPI DispatchMessageW(const MSG* lpMsg) {
    if (!lpMsg) return 0;
    if (lpMsg->message == WM_TIMER && lpMsg->lParam) {
        // Only a callback that belongs to a live timer is called.
        Timer* t = findTimer(currentQueue(), lpMsg->hwnd, lpMsg->wParam);
        auto proc = reinterpret_cast<TIMERPROC>(lpMsg->lParam);
        if (t && t->proc == proc) proc(lpMsg->hwnd, WM_TIMER, lpMsg->wParam, tickCount());
        return 0;
    }
    Window* w = findWindow(lpMsg->hwnd);
    if (!w) return 0;
    LRESULT result = callProc(w, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
    // A WM_PAINT that the procedure did not answer with BeginPaint leaves the region invalid
    // and comes again, as on the system.
    return result;
}

BOOL WINAPI PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    if (!hWnd) {
        postTo(currentQueue(), MSG{nullptr, Msg, wParam, lParam, tickCount(), {}});
        return TRUE;
    }
    if (hWnd == HWND_BROADCAST) {
        std::vector<HWND> all;
        {
            std::lock_guard<std::recursive_mutex> g(state().mutex);
            all = state().topLevel;
        }
        for (HWND h : all) PostMessageW(h, Msg, wParam, lParam);
        if (DesktopClient* desktop = DesktopClient::get()) desktop->post(hWnd, Msg, wParam, lParam);
        return TRUE;
    }
    ThreadQueue* q = nullptr;
    {
        std::lock_guard<std::recursive_mutex> g(state().mutex);
        if (Window* w = windowOrError(hWnd)) q = w->queue;
    }
    if (!q) {
        DesktopClient* desktop = DesktopClient::get();
        platform::desktop::WindowEntry entry;
        if (!desktop || !desktop->lookup(hWnd, entry)) return FALSE;
        desktop->post(hWnd, Msg, wParam, lParam);
        return TRUE;
    }
    postTo(*q, MSG{hWnd, Msg, wParam, lParam, tickCount(), {}});
    return TRUE;
}

BOOL WINAPI PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam) {
    std::lock_guard<std::recursive_mutex> g(state().mutex);
    for (auto& entry : state().queues) {
        if (entry.second->threadId != idThread) continue;
        postTo(*entry.second, MSG{nullptr, Msg, wParam, lParam, tickCount(), {}});
        return TRUE;
    }
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
}

void WINAPI PostQuitMessage(int nExitCode) {
    ThreadQueue& q = currentQueue();
    auto lock = Dispatcher::lock();
    q.quit = true;
    q.quitCode = nExitCode;
    ++q.arrivals;
    Dispatcher::notifyThread(q.thread);
}

LONG WINAPI GetMessageTime() { return static_cast<LONG>(currentQueue().messageTime); }

LRESULT WINAPI CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    if (!lpPrevWndFunc) return 0;
    return lpPrevWndFunc(hWnd, Msg, wParam, lParam);
}

UINT_PTR WINAPI SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
    if (failNow(testing::eUserCall::SetTimer)) {
        SetLastError(ERROR_NO_SYSTEM_RESOURCES);
        return 0;
    }
    ThreadQueue& q = currentQueue();
    if (hWnd) {
        Window* w = windowOrError(hWnd);
        if (!w) return 0;
        if (w->queue != &q) {
            SetLastError(ERROR_ACCESS_DENIED);
            return 0;
        }
    }
    uElapse = std::clamp<UINT>(uElapse, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
    const Ticks due = Clock::now() + Ticks(uElapse) * kTicksPerMillisecond;
    // A window timer is named by the caller's id and replaces an older one; a thread timer gets
    // a new id of the system's choosing.
    UINT_PTR id = nIDEvent;
    if (!hWnd) {
        Timer* existing = nIDEvent ? findTimer(q, nullptr, nIDEvent) : nullptr;
        id = existing ? nIDEvent : state().nextTimerId++;
    }
    if (Timer* t = findTimer(q, hWnd, id)) {
        t->period = uElapse;
        t->due = due;
        t->proc = lpTimerFunc;
    } else {
        q.timers.push_back(Timer{hWnd, id, uElapse, due, lpTimerFunc});
    }
    wakeQueue(q);
    return hWnd ? (id ? id : 1) : id;
}

BOOL WINAPI KillTimer(HWND hWnd, UINT_PTR uIDEvent) {
    ThreadQueue& q = currentQueue();
    auto it = std::find_if(q.timers.begin(), q.timers.end(),
                           [&](const Timer& t) { return t.window == hWnd && t.id == uIDEvent; });
    if (it == q.timers.end()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    q.timers.erase(it);
    return TRUE;
}

namespace platform::testing {

int pumpUntilIdle() {
    ThreadQueue& q = currentQueue();
    int count = 0;
    MSG msg;
    while (peekInternal(q, msg, nullptr, 0, 0, true)) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
        ++count;
    }
    return count;
}

void runFor(unsigned ms) {
    const Ticks end = Clock::now() + Ticks(ms) * kTicksPerMillisecond;
    pumpUntilIdle();
    for (;;) {
        const Ticks now = Clock::now();
        const Ticks next = std::min(end, nextTimerDue(currentQueue()));
        if (next > now) Clock::advance(next - now);
        pumpUntilIdle();
        if (next >= end) break;
    }
}

void setLoopTimeLimit(unsigned ms) { state().loopLimit = Clock::now() + Ticks(ms) * kTicksPerMillisecond; }

}  // namespace platform::testing
