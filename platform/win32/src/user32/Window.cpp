// Creation and destruction of windows with the system's message order, the end of a thread's
// windows, and the data a window keeps: its longs, its text and its class name.
#include "user32/UserState.h"
#include "user32/DesktopClient.h"

#include "platform/Dispatcher.h"

#include <algorithm>
#include <unistd.h>

namespace platform::user32 {
namespace {

// Places a new top-level window at the top of its band. The front of the list is the top of the
// z-order. A topmost window goes to index 0. Any other window skips the run of topmost windows at
// the front. For example, with [T1, T2, N1] where T1 and T2 are topmost, a new plain window lands
// at index 2, just above N1.
void insertTopLevel(UserState& s, Window* w) {
    auto& list = s.topLevel;
    auto pos = list.begin();
    if (!(w->exStyle & WS_EX_TOPMOST)) {
        while (pos != list.end() && (findWindow(*pos)->exStyle & WS_EX_TOPMOST)) ++pos;
    }
    list.insert(pos, w->handle);
}

// Erases the handle from the parent's children, the top-level list and the message-only list,
// without first working out which one holds it. Erasing a handle that is absent leaves a list
// unchanged, so a window found in none of them is harmless.
void unlink(UserState& s, Window* w) {
    auto drop = [w](std::vector<HWND>& v) { v.erase(std::remove(v.begin(), v.end(), w->handle), v.end()); };
    if (w->parent) {
        if (Window* p = findWindow(w->parent)) drop(p->children);
    }
    drop(s.topLevel);
    drop(s.messageOnly);
}

// The last steps of destruction: the window and everything that names it goes away.
void forget(Window* w) {
    UserState& s = state();
    ThreadQueue& q = *w->queue;
    // Messages, timers and every per-thread reference to this handle are cleared, so that the
    // queue never names a window that is about to be freed.
    dropMessagesOf(q, w->handle);
    dropTimersOf(q, w->handle);
    if (q.leaveTracked == w->handle) q.leaveTracked = nullptr;
    if (q.active == w->handle) q.active = nullptr;
    if (q.focus == w->handle) q.focus = nullptr;
    if (q.capture == w->handle) q.capture = nullptr;
    if (q.lastClickWindow == w->handle) q.lastClickWindow = nullptr;
    // For a child, CreateWindowExW stores the hMenu argument as the id and leaves menu unset, so
    // only a window without WS_CHILD owns a menu tree to destroy.
    if (w->menu && !(w->style & WS_CHILD)) destroyMenuTree(w->menu);
    if (w->systemMenu) destroyMenuTree(w->systemMenu);
    // The foreground handles and the shared window lists are changed only under the state's lock,
    // because other threads read them under it.
    std::lock_guard<std::recursive_mutex> g(s.mutex);
    if (s.foreground == w->handle) s.foreground = nullptr;
    if (s.foregroundFromDisplay == w->handle) s.foregroundFromDisplay = nullptr;
    // The handle and parent are copied out first: erasing from s.windows destroys the Window that
    // owns them, and windowGone still needs both.
    const HWND hwnd = w->handle;
    const HWND parent = w->parent;
    unlink(s, w);
    if (w->cls) --w->cls->windows;
    // From here on w points to freed memory.
    s.windows.erase(hwnd);
    windowGone(hwnd, parent);
}

// Sends WM_DESTROY parent first, then to each child depth-first, so the order is top-down. The
// children list is copied because a handler may create or destroy children while the loop runs.
// Each child is marked destroying before its message, so that a DestroyWindow call made on it from
// a handler returns TRUE at once instead of starting a second destruction.
void sendDestroy(HWND hwnd) {
    Window* w = findWindow(hwnd);
    if (!w) return;
    send(hwnd, WM_DESTROY, 0, 0);
    std::vector<HWND> children = w->children;
    for (HWND c : children) {
        if (Window* cw = findWindow(c)) cw->destroying = true;
        sendDestroy(c);
    }
}

// Sends WM_NCDESTROY bottom-up: all children first, then this window, which is forgotten right
// after its own message. The window is looked up again after the children and after the send,
// because any handler may already have destroyed it.
void sendNcDestroy(HWND hwnd) {
    Window* w = findWindow(hwnd);
    if (!w) return;
    std::vector<HWND> children = w->children;
    for (HWND c : children) sendNcDestroy(c);
    if (!(w = findWindow(hwnd))) return;
    send(hwnd, WM_NCDESTROY, 0, 0);
    if ((w = findWindow(hwnd))) forget(w);
}

// True when hwnd is the ancestor itself or any descendant of it; a null hwnd gives false. Used to
// test whether the focus or capture lies inside a window being destroyed.
bool contains(HWND ancestor, HWND hwnd) { return hwnd && (hwnd == ancestor || IsChild(ancestor, hwnd)); }

// The size and position the system picks for CW_USEDEFAULT: fixed, so that runs repeat.
void applyDefaults(DWORD style, int& x, int& y, int& cx, int& cy) {
    // Only overlapped windows (neither popup nor child) get a real default; popups and children
    // get 0. With a work area {0,0,1920,1040}, x=26, y=26, cx=1440 and cy=780. y is changed only
    // when X is CW_USEDEFAULT, and cy only when nWidth is.
    const bool overlapped = !(style & (WS_POPUP | WS_CHILD));
    const RECT work = primaryWorkArea();
    if (x == CW_USEDEFAULT) {
        x = overlapped ? work.left + 26 : 0;
        y = overlapped ? work.top + 26 : 0;
    }
    if (cx == CW_USEDEFAULT) {
        cx = overlapped ? (work.right - work.left) * 3 / 4 : 0;
        cy = overlapped ? (work.bottom - work.top) * 3 / 4 : 0;
    }
}

// afterCreate means WM_NCCREATE succeeded and WM_CREATE returned -1, so the window gets the full
// WM_DESTROY/WM_NCDESTROY sequence. If WM_NCCREATE itself failed, only WM_NCDESTROY is sent before
// the window is forgotten. Returns null so that CreateWindowExW can return its result directly.
HWND failCreation(HWND hwnd, bool afterCreate) {
    if (afterCreate) {
        sendDestroy(hwnd);
        sendNcDestroy(hwnd);
    } else {
        send(hwnd, WM_NCDESTROY, 0, 0);
        if (Window* w = findWindow(hwnd)) forget(w);
    }
    return nullptr;
}

}  // namespace

// Runs when a thread ends. Every window on its queue is forgotten directly, with no WM_DESTROY.
// The queue is then marked ended and its waiting senders are failed. A thread with no queue
// returns at once.
void endThread() {
    UserState& s = state();
    std::lock_guard<std::recursive_mutex> g(s.mutex);
    auto it = s.queues.find(std::this_thread::get_id());
    if (it == s.queues.end()) return;
    ThreadQueue* q = it->second.get();
    // The windows are collected first, because forget erases from s.windows, which would break
    // iteration over it.
    std::vector<Window*> windows;
    for (auto& entry : s.windows)
        if (entry.second->queue == q) windows.push_back(entry.second.get());
    for (Window* w : windows) forget(w);
    std::vector<std::shared_ptr<SentMessage>> failed;
    {
        // Setting ended and collecting the waiting messages happen under one hold of the
        // dispatcher lock. The failures are reported only after that lock is released.
        auto lock = Dispatcher::lock();
        q->ended = true;
        failed = failWaiting(*q);
    }
    tellFailed(failed);
    // The queue object is moved into endedQueues before its map entry is erased, so the
    // ThreadQueue stays allocated rather than being freed here.
    s.endedQueues.push_back(std::move(it->second));
    s.queues.erase(it);
}

}  // namespace platform::user32

using namespace platform;
using namespace platform::user32;

HWND WINAPI CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int X,
                            int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                            LPVOID lpParam) {
    // A test hook can force creation to fail as if memory ran out.
    if (failNow(testing::eUserCall::CreateWindow)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // A process joins the desktop before its first window takes a handle, so that the window's
    // handle is one of the process's range and the other processes can reach it.
    DesktopClient::get();
    UserState& s = state();
    // The Window is built before the lock is taken. It stays owned by the unique_ptr until it is
    // emplaced into s.windows, so every early return below frees it.
    std::unique_ptr<Window> owned = std::make_unique<Window>();
    Window* w = owned.get();
    {
        std::lock_guard<std::recursive_mutex> g(s.mutex);
        // System classes are included in the search, so "STATIC" and the dialog class resolve when
        // no application class of that name matches. A null class name fails like an unknown one.
        WindowClass* cls = lpClassName ? findClass(lpClassName, hInstance, true) : nullptr;
        if (!cls) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        const bool messageOnly = hWndParent == HWND_MESSAGE;
        Window* parent = nullptr;
        // The desktop handle as parent means no parent, so the window becomes top-level.
        if (hWndParent && !messageOnly && !isDesktop(hWndParent)) {
            parent = windowOrError(hWndParent);
            if (!parent) return nullptr;
        }
        if ((dwStyle & WS_CHILD) && !parent) {
            SetLastError(ERROR_TLW_WITH_WSCHILD);
            return nullptr;
        }
        // Handles come from s.nextWindow and advance by 4 for each creation, under the lock, so
        // two creations never share a value.
        w->handle = reinterpret_cast<HWND>(s.nextWindow);
        s.nextWindow += 4;
        w->queue = &currentQueue();
        w->processId = static_cast<DWORD>(::getpid());
        w->cls = cls;
        w->proc = cls->proc;
        // The visible and disabled bits are not kept in style. Visibility comes from the
        // ShowWindow call at the end, and the enabled state from the enabled field.
        // GetWindowLongPtrW adds these bits back when the style is read.
        w->style = dwStyle & ~(WS_VISIBLE | WS_DISABLED);
        w->enabled = !(dwStyle & WS_DISABLED);
        w->exStyle = dwExStyle;
        w->messageOnly = messageOnly;
        w->instance = hInstance;
        // The extra bytes are rounded up to whole LONG_PTR slots. For example, 30 bytes with an
        // 8-byte LONG_PTR give (30+7)/8 = 4 slots, all zero.
        w->extra.assign((cls->windowExtra + sizeof(LONG_PTR) - 1) / sizeof(LONG_PTR), 0);
        // For a child, hMenu is its id and hWndParent its parent. Otherwise hWndParent becomes the
        // owner, taken as that window's top-level ancestor, and hMenu becomes the menu.
        if (dwStyle & WS_CHILD) {
            w->parent = parent->handle;
            w->id = reinterpret_cast<LONG_PTR>(hMenu);
        } else {
            w->owner = parent ? topLevelOf(parent->handle) : nullptr;
            w->menu = hMenu;
        }
        applyDefaults(dwStyle, X, Y, nWidth, nHeight);
        POINT origin{0, 0};
        // Rects are kept in screen coordinates, so a child's X and Y are offset by the parent's
        // client origin. With the client area at (100,50) and X=10, Y=5, the left edge is 110 and
        // the top 55.
        if (w->parent) origin = clientOrigin(parent);
        w->rect = RECT{origin.x + X, origin.y + Y, origin.x + X + nWidth, origin.y + Y + nHeight};
        w->normalRect = w->rect;
        ++cls->windows;
        // A new child goes to the front of its parent's children, which is the top of its
        // siblings.
        if (w->parent)
            parent->children.insert(parent->children.begin(), w->handle);
        else if (messageOnly)
            s.messageOnly.push_back(w->handle);
        else
            insertTopLevel(s, w);
        s.windows.emplace(w->handle, std::move(owned));
    }
    // Every message from here on is sent without the state lock held.
    HWND hwnd = w->handle;
    // X, Y, nWidth and nHeight were already resolved by applyDefaults, so the CREATESTRUCTW
    // carries the real, parent-relative values rather than CW_USEDEFAULT.
    CREATESTRUCTW cs{lpParam, hInstance, hMenu, hWndParent, nHeight, nWidth, Y, X, static_cast<LONG>(dwStyle),
                     lpWindowName, lpClassName, dwExStyle};

    // Size limits first, for the windows whose size the system keeps within them.
    if (!w->messageOnly && ((dwStyle & WS_THICKFRAME) || !(dwStyle & (WS_POPUP | WS_CHILD)))) {
        MINMAXINFO mmi = defaultMinMaxInfo(w);
        send(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
        // Any send can run code that destroys the window, so w is looked up again after each one,
        // and creation returns null if the window is gone.
        if (!(w = findWindow(hwnd))) return nullptr;
        // The size is clamped to the track limits the window returned. For example, a width of 100
        // with ptMinTrackSize.x = 120 becomes 120, and right becomes left + 120.
        const int cx = std::clamp<int>(w->rect.right - w->rect.left, mmi.ptMinTrackSize.x, mmi.ptMaxTrackSize.x);
        const int cy = std::clamp<int>(w->rect.bottom - w->rect.top, mmi.ptMinTrackSize.y, mmi.ptMaxTrackSize.y);
        w->rect.right = w->rect.left + cx;
        w->rect.bottom = w->rect.top + cy;
        w->normalRect = w->rect;
    }
    // A zero result from WM_NCCREATE aborts creation before WM_CREATE is ever sent.
    if (!send(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) return failCreation(hwnd, false);
    if (!(w = findWindow(hwnd))) return nullptr;
    w->created = true;
    // With creation true, the client area is computed through the single-rect (FALSE) form of
    // WM_NCCALCSIZE.
    recomputeClient(w, true);
    if (send(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) return failCreation(hwnd, true);
    if (!(w = findWindow(hwnd))) return nullptr;
    // WM_SIZE carries the client size, and WM_MOVE the client's top-left corner relative to the
    // parent's client area.
    send(hwnd, WM_SIZE, SIZE_RESTORED,
         MAKELPARAM(w->client.right - w->client.left, w->client.bottom - w->client.top));
    if (!(w = findWindow(hwnd))) return nullptr;
    POINT pos = clientPositionInParent(w);
    send(hwnd, WM_MOVE, 0, MAKELPARAM(pos.x, pos.y));
    // The window is shown only when WS_VISIBLE was asked for, and only after WM_SIZE and WM_MOVE.
    if ((dwStyle & WS_VISIBLE) && findWindow(hwnd)) ShowWindow(hwnd, SW_SHOW);
    if (!findWindow(hwnd)) return nullptr;
    // The presenter and the desktop hear of the window only once creation has fully succeeded.
    windowChanged(hwnd);
    return hwnd;
}

BOOL WINAPI DestroyWindow(HWND hWnd) {
    Window* w = windowOrError(hWnd);
    if (!w) return FALSE;
    // Only the thread that owns the window's queue may destroy it.
    if (w->queue != &currentQueue()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // The destroying flag makes nested calls return TRUE without a second destruction. Such calls
    // come from handlers, from the owned-window loop below, and from sendDestroy marking children.
    if (w->destroying) return TRUE;
    w->destroying = true;

    // Owned windows go first.
    std::vector<HWND> owned;
    {
        std::lock_guard<std::recursive_mutex> g(state().mutex);
        // Owned windows are collected under the lock but destroyed after it is released, because
        // DestroyWindow sends messages.
        for (auto& entry : state().windows)
            if (entry.second->owner == hWnd) owned.push_back(entry.first);
    }
    for (HWND o : owned) DestroyWindow(o);

    // The window is hidden and the activation moved away before any WM_DESTROY is sent.
    if (w->visible)
        SetWindowPos(hWnd, nullptr, 0, 0, 0, 0,
                     SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ThreadQueue& q = currentQueue();
    if (q.active == hWnd) activateNextAfter(hWnd);
    if (contains(hWnd, q.focus)) {
        // The focus field is cleared before WM_KILLFOCUS is sent, so the receiving window is no
        // longer the focus while it handles the message.
        HWND focus = q.focus;
        q.focus = nullptr;
        send(focus, WM_KILLFOCUS, 0, 0);
    }
    if (contains(hWnd, q.capture)) ReleaseCapture();

    sendDestroy(hWnd);
    sendNcDestroy(hWnd);
    return TRUE;
}

LONG_PTR WINAPI GetWindowLongPtrW(HWND hWnd, int nIndex) {
    Window* w = windowOrError(hWnd);
    if (!w) return 0;
    switch (nIndex) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_USERDATA: return w->userData;
    case GWLP_ID: return w->id;
    // The style is rebuilt from the stored bits plus the visible, enabled and show-state fields,
    // which are kept apart from style.
    case GWL_STYLE: return static_cast<LONG>(w->style | (w->visible ? WS_VISIBLE : 0) | (w->enabled ? 0 : WS_DISABLED) |
                                             (w->state == ShowState::Minimized ? WS_MINIMIZE : 0) |
                                             (w->state == ShowState::Maximized ? WS_MAXIMIZE : 0));
    case GWL_EXSTYLE: return static_cast<LONG>(w->exStyle);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    // Returns the parent for a child window and the owner for any other window.
    case GWLP_HWNDPARENT: return reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
    }
    // A non-negative index is a byte offset into the extra slots. With an 8-byte LONG_PTR, index 8
    // reads slot 1. An index past the slots sets ERROR_INVALID_INDEX and returns 0.
    if (nIndex >= 0 && size_t(nIndex) / sizeof(LONG_PTR) < w->extra.size()) return w->extra[nIndex / sizeof(LONG_PTR)];
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
}

LONG_PTR WINAPI SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
    Window* w = windowOrError(hWnd);
    if (!w) return 0;
    // The old value is read through the getter, so for GWL_STYLE it includes the visible and
    // show-state bits.
    LONG_PTR old = GetWindowLongPtrW(hWnd, nIndex);
    switch (nIndex) {
    case GWLP_WNDPROC: w->proc = reinterpret_cast<WNDPROC>(dwNewLong); break;
    case GWLP_USERDATA: w->userData = dwNewLong; break;
    case GWLP_ID: w->id = dwNewLong; break;
    case GWL_STYLE:
        // The disabled bit is the window's enabled state: setting it disables, silently.
        w->style = static_cast<DWORD>(dwNewLong) & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE | WS_DISABLED);
        w->enabled = !(dwNewLong & WS_DISABLED);
        break;
    case GWL_EXSTYLE: w->exStyle = static_cast<DWORD>(dwNewLong); break;
    case GWLP_HINSTANCE: w->instance = reinterpret_cast<HINSTANCE>(dwNewLong); break;
    default:
        if (nIndex >= 0 && size_t(nIndex) / sizeof(LONG_PTR) < w->extra.size()) {
            w->extra[nIndex / sizeof(LONG_PTR)] = dwNewLong;
            break;
        }
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    // Clearing the last error lets a caller tell an old value of 0 from a failure.
    SetLastError(ERROR_SUCCESS);
    return old;
}

// Truncates the pointer-sized value to LONG.
LONG WINAPI GetWindowLongW(HWND hWnd, int nIndex) { return static_cast<LONG>(GetWindowLongPtrW(hWnd, nIndex)); }

LONG WINAPI SetWindowLongW(HWND hWnd, int nIndex, LONG dwNewLong) {
    return static_cast<LONG>(SetWindowLongPtrW(hWnd, nIndex, dwNewLong));
}

int WINAPI GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount) {
    if (!lpString || nMaxCount <= 0) return 0;
    // The buffer is emptied first, so every failure path below leaves an empty string.
    lpString[0] = 0;
    platform::desktop::WindowEntry remote;
    if (!findWindow(hWnd) && remoteWindow(hWnd, remote)) {
        // A window of another process answers with the title it keeps, as the system does.
        const int n = std::min<int>(static_cast<int>(remote.title.size()), nMaxCount - 1);
        std::copy(remote.title.begin(), remote.title.begin() + n, lpString);
        lpString[n] = 0;
        return n;
    }
    if (!windowOrError(hWnd)) return 0;
    // A local window's text comes from its own procedure through WM_GETTEXT, not from a stored
    // field.
    return static_cast<int>(send(hWnd, WM_GETTEXT, nMaxCount, reinterpret_cast<LPARAM>(lpString)));
}

int WINAPI GetWindowTextLengthW(HWND hWnd) {
    if (!windowOrError(hWnd)) return 0;
    return static_cast<int>(send(hWnd, WM_GETTEXTLENGTH, 0, 0));
}

BOOL WINAPI SetWindowTextW(HWND hWnd, LPCWSTR lpString) {
    if (!windowOrError(hWnd)) return FALSE;
    return static_cast<BOOL>(send(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString)));
}

namespace {

// The class of a window of this process, read under the state's lock: another thread (a signal
// watcher looking for the main window) may ask while the window's own thread destroys it.
bool localClassName(HWND hWnd, std::u16string& name) {
    std::lock_guard<std::recursive_mutex> g(state().mutex);
    Window* w = findWindow(hWnd);
    if (w) name = w->cls->name;
    return w != nullptr;
}

}  // namespace

int WINAPI GetClassNameW(HWND hWnd, LPWSTR lpClassName, int nMaxCount) {
    std::u16string name;
    if (!localClassName(hWnd, name)) {
        // A window of another process answers with the class it was made with.
        DesktopClient* desktop = DesktopClient::get();
        if (!desktop || !desktop->className(hWnd, name)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
    }
    // The class is looked up before the buffer is checked, so an unknown handle sets
    // ERROR_INVALID_WINDOW_HANDLE. A valid one with no buffer returns 0 without setting an error.
    if (!lpClassName || nMaxCount <= 0) return 0;
    // The name is cut to nMaxCount-1 characters plus a terminator.
    int n = std::min<int>(static_cast<int>(name.size()), nMaxCount - 1);
    std::copy(name.begin(), name.begin() + n, lpClassName);
    lpClassName[n] = 0;
    return n;
}
