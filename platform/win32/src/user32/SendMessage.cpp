// Sent messages: a send to a window of the calling thread calls its procedure; a send to
// another thread's window waits in that thread's queue of sent messages until it runs there.
// While it waits, the sender runs the messages other threads send to it, so two threads that
// send to each other do not block each other. WM_COPYDATA reaches the receiver as a copy of
// exactly cbData bytes, as it would from another process.
#include "user32/UserState.h"
#include "user32/DesktopClient.h"

#include "platform/Dispatcher.h"

#include <cstring>
#include <unistd.h>

namespace platform::user32 {
namespace {

// The receiver's copy of a WM_COPYDATA record and its data.
struct CopiedData {
    COPYDATASTRUCT record{};
    std::vector<BYTE> bytes;
};

// False when the record names data it does not have.
bool copyData(LPARAM lParam, CopiedData& out) {
    const auto* given = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    if (given->cbData && !given->lpData) return false;
    out.bytes.assign(static_cast<const BYTE*>(given->lpData), static_cast<const BYTE*>(given->lpData) + given->cbData);
    out.record = COPYDATASTRUCT{given->dwData, given->cbData, out.bytes.empty() ? nullptr : out.bytes.data()};
    return true;
}

void answer(SentMessage& m, LRESULT result, bool failed) {
    std::function<void(const SentMessage&)> answered;
    {
        auto lock = Dispatcher::lock();
        if (m.done) return;
        m.result = result;
        m.failed = failed;
        m.done = true;
        answered = m.onAnswered;
        Dispatcher::notifyThread(m.sender);  // nobody here when it came from another process
    }
    if (answered) answered(m);
}

// Marks what the thread is handling, so that InSendMessage and ReplyMessage know it.
struct Handling {
    ThreadQueue& q;
    Handling(ThreadQueue& queue, std::shared_ptr<SentMessage> m) : q(queue) { q.handling.push_back(std::move(m)); }
    ~Handling() { q.handling.pop_back(); }
};

struct CrossThreadMessage : SentMessage {
    CopiedData copy;  // lives as long as the record, also after a sender that timed out
};

bool hung(const ThreadQueue& q) {
    return !q.waiting.load() && Clock::now() - q.lastLook.load() > kHungAfter;
}

bool sendToOtherThread(ThreadQueue& self, ThreadQueue& target, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                       UINT flags, Ticks timeout, LRESULT& result) {
    auto m = std::make_shared<CrossThreadMessage>();
    m->window = hwnd;
    m->message = message;
    m->wParam = wParam;
    m->lParam = lParam;
    m->sender = self.thread;
    if (message == WM_COPYDATA && lParam) {
        if (!copyData(lParam, m->copy)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        m->lParam = reinterpret_cast<LPARAM>(&m->copy.record);
    }
    if ((flags & SMTO_ABORTIFHUNG) && hung(target)) {
        SetLastError(ERROR_TIMEOUT);
        return false;
    }
    const Ticks deadline = deadlineAfter(timeout);
    auto lock = Dispatcher::lock();
    if (target.ended) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    queueSent(target, m);
    if (!awaitAnswer(lock, self, *m, !(flags & SMTO_BLOCK), timeout, deadline)) {
        // Taken back when it has not started; otherwise the receiver answers into the record,
        // which outlives this wait.
        for (auto it = target.sent.begin(); it != target.sent.end(); ++it)
            if (*it == m) {
                target.sent.erase(it);
                break;
            }
        SetLastError(ERROR_TIMEOUT);
        return false;
    }
    if (m->failed) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    result = m->result;
    return true;
}

}  // namespace

Ticks deadlineAfter(Ticks timeout) { return timeout == kForever ? kForever : Clock::now() + timeout; }

bool awaitAnswer(Dispatcher::Lock& lock, ThreadQueue& self, const SentMessage& m, bool serve, Ticks timeout,
                 Ticks deadline) {
    // The clock is read only without the dispatcher lock, which it takes itself.
    Ticks left = timeout;
    for (;;) {
        const bool ready = Dispatcher::waitUntil(lock, [&] { return m.done || (serve && !self.sent.empty()); }, left);
        if (m.done) return true;
        if (!ready) return false;
        lock.unlock();
        runSentMessages(self);
        const Ticks now = Clock::now();
        lock.lock();
        if (deadline != kForever) left = std::max<Ticks>(0, deadline - now);
    }
}

std::shared_ptr<SentMessage> queueFromOtherProcess(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                                   const std::vector<BYTE>& bytes, ULONG_PTR tag, UINT flags,
                                                   std::function<void(const SentMessage&)> onAnswered,
                                                   DWORD& error) {
    ThreadQueue* target;
    {
        std::lock_guard<std::recursive_mutex> g(state().mutex);
        Window* w = findWindow(hwnd);
        if (!w) {
            error = ERROR_INVALID_WINDOW_HANDLE;
            return nullptr;
        }
        target = w->queue;
    }
    if ((flags & SMTO_ABORTIFHUNG) && hung(*target)) {
        error = ERROR_TIMEOUT;
        return nullptr;
    }
    auto m = std::make_shared<CrossThreadMessage>();
    m->window = hwnd;
    m->message = message;
    m->wParam = wParam;
    m->lParam = lParam;
    m->onAnswered = std::move(onAnswered);
    if (message == WM_COPYDATA) {
        m->copy.bytes = bytes;
        m->copy.record = COPYDATASTRUCT{tag, static_cast<DWORD>(bytes.size()),
                                        m->copy.bytes.empty() ? nullptr : m->copy.bytes.data()};
        m->lParam = reinterpret_cast<LPARAM>(&m->copy.record);
    }
    auto lock = Dispatcher::lock();
    if (target->ended) {
        error = ERROR_INVALID_WINDOW_HANDLE;
        return nullptr;
    }
    queueSent(*target, m);
    return m;
}

void queueSent(ThreadQueue& target, std::shared_ptr<SentMessage> m) {
    target.sent.push_back(std::move(m));
    // Only the target's own waits look at its queue: its message loop, its sends waiting for an
    // answer, or (through the waker) its wait for another process's answer.
    Dispatcher::notifyThread(target.thread);
    if (target.sendWaker >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(target.sendWaker, &one, sizeof one);
    }
}

std::vector<std::shared_ptr<SentMessage>> failWaiting(ThreadQueue& q) {
    std::vector<std::shared_ptr<SentMessage>> elsewhere;
    for (auto& m : q.sent) {
        m->done = true;
        m->failed = true;
        if (m->onAnswered) elsewhere.push_back(m);
    }
    q.sent.clear();
    Dispatcher::notifyAll();
    return elsewhere;
}

void tellFailed(const std::vector<std::shared_ptr<SentMessage>>& failed) {
    for (const auto& m : failed) m->onAnswered(*m);
}

void runSentMessages(ThreadQueue& q) {
    for (;;) {
        std::shared_ptr<SentMessage> m;
        {
            auto lock = Dispatcher::lock();
            if (q.sent.empty()) return;
            m = q.sent.front();
            q.sent.pop_front();
        }
        Window* w = findWindow(m->window);
        LRESULT result = 0;
        if (w) {
            Handling h(q, m);
            result = callProc(w, m->message, m->wParam, m->lParam);
        }
        answer(*m, result, w == nullptr);
    }
}

namespace {

// A send to HWND_BROADCAST goes to every top-level window of this process and of the others on
// the desktop, one after the other, each with the whole time-out. A window that is gone, hung or
// too slow is passed over: the broadcast still succeeds, and it has no one result.
void broadcast(UINT message, WPARAM wParam, LPARAM lParam, UINT flags, Ticks timeout) {
    std::vector<HWND> windows;
    {
        std::lock_guard<std::recursive_mutex> g(state().mutex);
        windows = state().topLevel;
    }
    if (DesktopClient* desktop = DesktopClient::get()) {
        const auto others = desktop->topLevelWindows();
        windows.insert(windows.end(), others.begin(), others.end());
    }
    for (HWND hwnd : windows) {
        LRESULT ignored = 0;
        sendMessage(hwnd, message, wParam, lParam, flags, timeout, ignored);
    }
}

}  // namespace

bool sendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, Ticks timeout, LRESULT& result) {
    if (hwnd == HWND_BROADCAST) {
        broadcast(message, wParam, lParam, flags, timeout);
        result = 0;
        return true;
    }
    ThreadQueue& self = currentQueue();
    ThreadQueue* target;
    Window* w;
    {
        // The queue is read under the table's lock: the window may go at any moment, its queue
        // record does not.
        std::lock_guard<std::recursive_mutex> g(state().mutex);
        w = windowOrError(hwnd);
        if (w) target = w->queue;
    }
    if (!w) {
        // Perhaps a window of another process on the desktop.
        DesktopClient* desktop = DesktopClient::get();
        return desktop && desktop->send(hwnd, message, wParam, lParam, flags, timeout, result);
    }
    if (target != &self) return sendToOtherThread(self, *target, hwnd, message, wParam, lParam, flags, timeout, result);
    CopiedData copy;
    if (message == WM_COPYDATA && lParam) {
        if (!copyData(lParam, copy)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        lParam = reinterpret_cast<LPARAM>(&copy.record);
    }
    Handling h(self, nullptr);
    result = callProc(w, message, wParam, lParam);
    return true;
}

LRESULT send(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    return sendMessage(hwnd, message, wParam, lParam, SMTO_NORMAL, kForever, result) ? result : 0;
}

}  // namespace platform::user32

using namespace platform;
using namespace platform::user32;

LRESULT WINAPI SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) { return send(hWnd, Msg, wParam, lParam); }

LRESULT WINAPI SendMessageTimeoutW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, UINT fuFlags, UINT uTimeout,
                                   PDWORD_PTR lpdwResult) {
    LRESULT result = 0;
    const bool ok = sendMessage(hWnd, Msg, wParam, lParam, fuFlags, Ticks(uTimeout) * kTicksPerMillisecond, result);
    if (lpdwResult) *lpdwResult = ok ? static_cast<DWORD_PTR>(result) : 0;
    return ok ? TRUE : FALSE;
}

BOOL WINAPI ReplyMessage(LRESULT lResult) {
    ThreadQueue& q = currentQueue();
    if (q.handling.empty() || !q.handling.back()) return FALSE;
    answer(*q.handling.back(), lResult, false);
    return TRUE;
}

BOOL WINAPI InSendMessage() {
    ThreadQueue& q = currentQueue();
    return !q.handling.empty() && q.handling.back() ? TRUE : FALSE;
}
