// Window classes, creation and destruction with the system's message order, window data and the
// relations between windows.
#include "user32/UserState.h"
#include "user32/DesktopClient.h"

#include "platform/Dispatcher.h"
#include "platform/Text.h"

#include <algorithm>
#include <unistd.h>

namespace platform::user32 {
namespace {

HWND const kDesktop = reinterpret_cast<HWND>(std::uintptr_t(0x10000));

LRESULT CALLBACK staticProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

void ensureSystemClasses(UserState& s) {
    for (auto& c : s.classes)
        if (c->system) return;
    auto c = std::make_unique<WindowClass>();
    c->name = u"STATIC";
    c->atom = s.nextAtom++;
    c->proc = staticProc;
    c->system = true;
    s.classes.push_back(std::move(c));
    // The dialog class: its procedure is the dialog manager's, its window bytes hold the
    // DWLP_* slots and the manager's own record (Dialog.cpp).
    auto dialog = std::make_unique<WindowClass>();
    dialog->name = u"#32770";
    dialog->atom = 0x8002;
    dialog->proc = DefDlgProcW;
    dialog->system = true;
    dialog->windowExtra = DLGWINDOWEXTRA;
    s.classes.push_back(std::move(dialog));
}

// The class named by a string or an atom: the instance's own first, then the system's.
WindowClass* findClass(LPCWSTR name, HINSTANCE instance, bool includeSystem) {
    UserState& s = state();
    ensureSystemClasses(s);
    WindowClass* systemMatch = nullptr;
    for (auto& c : s.classes) {
        bool match = IS_INTRESOURCE(name) ? c->atom == static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name))
                                          : platform::equalsIgnoringCase(c->name, name);
        if (!match) continue;
        if (c->system) {
            systemMatch = c.get();
            continue;
        }
        if (c->instance == instance || !instance || !includeSystem) return c.get();
    }
    return includeSystem ? systemMatch : nullptr;
}

ATOM registerClass(const WNDCLASSEXW& wc) {
    if (failNow(testing::eUserCall::RegisterClass)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    if (!wc.lpszClassName || !wc.lpfnWndProc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    UserState& s = state();
    std::lock_guard<std::recursive_mutex> g(s.mutex);
    WindowClass* existing = findClass(wc.lpszClassName, wc.hInstance, false);
    if (existing && existing->instance == wc.hInstance) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    auto c = std::make_unique<WindowClass>();
    c->name = wc.lpszClassName;
    c->atom = s.nextAtom++;
    c->style = wc.style;
    c->proc = wc.lpfnWndProc;
    c->instance = wc.hInstance;
    c->icon = wc.hIcon;
    c->cursor = wc.hCursor;
    c->background = wc.hbrBackground;
    c->windowExtra = std::max(0, wc.cbWndExtra);
    ATOM atom = c->atom;
    s.classes.push_back(std::move(c));
    return atom;
}

void insertTopLevel(UserState& s, Window* w) {
    auto& list = s.topLevel;
    auto pos = list.begin();
    if (!(w->exStyle & WS_EX_TOPMOST)) {
        while (pos != list.end() && (findWindow(*pos)->exStyle & WS_EX_TOPMOST)) ++pos;
    }
    list.insert(pos, w->handle);
}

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
    dropMessagesOf(q, w->handle);
    dropTimersOf(q, w->handle);
    if (q.leaveTracked == w->handle) q.leaveTracked = nullptr;
    if (q.active == w->handle) q.active = nullptr;
    if (q.focus == w->handle) q.focus = nullptr;
    if (q.capture == w->handle) q.capture = nullptr;
    if (q.lastClickWindow == w->handle) q.lastClickWindow = nullptr;
    if (w->menu && !(w->style & WS_CHILD)) destroyMenuTree(w->menu);
    if (w->systemMenu) destroyMenuTree(w->systemMenu);
    std::lock_guard<std::recursive_mutex> g(s.mutex);
    if (s.foreground == w->handle) s.foreground = nullptr;
    const HWND hwnd = w->handle;
    const HWND parent = w->parent;
    unlink(s, w);
    if (w->cls) --w->cls->windows;
    s.windows.erase(hwnd);
    windowGone(hwnd, parent);
}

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

void sendNcDestroy(HWND hwnd) {
    Window* w = findWindow(hwnd);
    if (!w) return;
    std::vector<HWND> children = w->children;
    for (HWND c : children) sendNcDestroy(c);
    if (!(w = findWindow(hwnd))) return;
    send(hwnd, WM_NCDESTROY, 0, 0);
    if ((w = findWindow(hwnd))) forget(w);
}

bool contains(HWND ancestor, HWND hwnd) { return hwnd && (hwnd == ancestor || IsChild(ancestor, hwnd)); }

// The size and position the system picks for CW_USEDEFAULT: fixed, so that runs repeat.
void applyDefaults(DWORD style, int& x, int& y, int& cx, int& cy) {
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

bool isDesktop(HWND hwnd) { return hwnd == kDesktop; }

bool remoteWindow(HWND hwnd, platform::desktop::WindowEntry& entry) {
    DesktopClient* desktop = DesktopClient::get();
    return desktop && !findWindow(hwnd) && desktop->lookup(hwnd, entry);
}

void endThread() {
    UserState& s = state();
    std::lock_guard<std::recursive_mutex> g(s.mutex);
    auto it = s.queues.find(std::this_thread::get_id());
    if (it == s.queues.end()) return;
    ThreadQueue* q = it->second.get();
    std::vector<Window*> windows;
    for (auto& entry : s.windows)
        if (entry.second->queue == q) windows.push_back(entry.second.get());
    for (Window* w : windows) forget(w);
    std::vector<std::shared_ptr<SentMessage>> failed;
    {
        auto lock = Dispatcher::lock();
        q->ended = true;
        failed = failWaiting(*q);
    }
    tellFailed(failed);
    s.endedQueues.push_back(std::move(it->second));
    s.queues.erase(it);
}

}  // namespace platform::user32

using namespace platform;
using namespace platform::user32;

ATOM WINAPI RegisterClassW(const WNDCLASSW* lpWndClass) {
    if (!lpWndClass) return 0;
    WNDCLASSEXW wc{sizeof(WNDCLASSEXW), lpWndClass->style, lpWndClass->lpfnWndProc, lpWndClass->cbClsExtra,
                   lpWndClass->cbWndExtra, lpWndClass->hInstance, lpWndClass->hIcon, lpWndClass->hCursor,
                   lpWndClass->hbrBackground, lpWndClass->lpszMenuName, lpWndClass->lpszClassName, nullptr};
    return registerClass(wc);
}

ATOM WINAPI RegisterClassExW(const WNDCLASSEXW* lpWndClass) {
    if (!lpWndClass || lpWndClass->cbSize != sizeof(WNDCLASSEXW)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return registerClass(*lpWndClass);
}

BOOL WINAPI UnregisterClassW(LPCWSTR lpClassName, HINSTANCE hInstance) {
    UserState& s = state();
    std::lock_guard<std::recursive_mutex> g(s.mutex);
    WindowClass* c = lpClassName ? findClass(lpClassName, hInstance, false) : nullptr;
    if (!c || c->system || c->instance != hInstance) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    if (c->windows > 0) {
        SetLastError(ERROR_CLASS_HAS_WINDOWS);
        return FALSE;
    }
    s.classes.erase(std::find_if(s.classes.begin(), s.classes.end(), [c](auto& p) { return p.get() == c; }));
    return TRUE;
}

BOOL WINAPI GetClassInfoExW(HINSTANCE hInstance, LPCWSTR lpszClass, LPWNDCLASSEXW lpwcx) {
    std::lock_guard<std::recursive_mutex> g(state().mutex);
    WindowClass* c = lpszClass ? findClass(lpszClass, hInstance, true) : nullptr;
    if (!c || !lpwcx) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    *lpwcx = WNDCLASSEXW{sizeof(WNDCLASSEXW), c->style, c->proc, 0, c->windowExtra, c->instance, c->icon,
                         c->cursor, c->background, nullptr, lpszClass, nullptr};
    return static_cast<BOOL>(c->atom);
}

HWND WINAPI CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int X,
                            int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                            LPVOID lpParam) {
    if (failNow(testing::eUserCall::CreateWindow)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // A process joins the desktop before its first window takes a handle, so that the window's
    // handle is one of the process's range and the other processes can reach it.
    DesktopClient::get();
    UserState& s = state();
    std::unique_ptr<Window> owned = std::make_unique<Window>();
    Window* w = owned.get();
    {
        std::lock_guard<std::recursive_mutex> g(s.mutex);
        WindowClass* cls = lpClassName ? findClass(lpClassName, hInstance, true) : nullptr;
        if (!cls) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        const bool messageOnly = hWndParent == HWND_MESSAGE;
        Window* parent = nullptr;
        if (hWndParent && !messageOnly && !isDesktop(hWndParent)) {
            parent = windowOrError(hWndParent);
            if (!parent) return nullptr;
        }
        if ((dwStyle & WS_CHILD) && !parent) {
            SetLastError(ERROR_TLW_WITH_WSCHILD);
            return nullptr;
        }
        w->handle = reinterpret_cast<HWND>(s.nextWindow);
        s.nextWindow += 4;
        w->queue = &currentQueue();
        w->processId = static_cast<DWORD>(::getpid());
        w->cls = cls;
        w->proc = cls->proc;
        w->style = dwStyle & ~(WS_VISIBLE | WS_DISABLED);
        w->enabled = !(dwStyle & WS_DISABLED);
        w->exStyle = dwExStyle;
        w->messageOnly = messageOnly;
        w->instance = hInstance;
        w->extra.assign((cls->windowExtra + sizeof(LONG_PTR) - 1) / sizeof(LONG_PTR), 0);
        if (dwStyle & WS_CHILD) {
            w->parent = parent->handle;
            w->id = reinterpret_cast<LONG_PTR>(hMenu);
        } else {
            w->owner = parent ? topLevelOf(parent->handle) : nullptr;
            w->menu = hMenu;
        }
        applyDefaults(dwStyle, X, Y, nWidth, nHeight);
        POINT origin{0, 0};
        if (w->parent) origin = clientOrigin(parent);
        w->rect = RECT{origin.x + X, origin.y + Y, origin.x + X + nWidth, origin.y + Y + nHeight};
        w->normalRect = w->rect;
        ++cls->windows;
        if (w->parent)
            parent->children.insert(parent->children.begin(), w->handle);
        else if (messageOnly)
            s.messageOnly.push_back(w->handle);
        else
            insertTopLevel(s, w);
        s.windows.emplace(w->handle, std::move(owned));
    }
    HWND hwnd = w->handle;
    CREATESTRUCTW cs{lpParam, hInstance, hMenu, hWndParent, nHeight, nWidth, Y, X, static_cast<LONG>(dwStyle),
                     lpWindowName, lpClassName, dwExStyle};

    // Size limits first, for the windows whose size the system keeps within them.
    if (!w->messageOnly && ((dwStyle & WS_THICKFRAME) || !(dwStyle & (WS_POPUP | WS_CHILD)))) {
        MINMAXINFO mmi = defaultMinMaxInfo(w);
        send(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
        if (!(w = findWindow(hwnd))) return nullptr;
        const int cx = std::clamp<int>(w->rect.right - w->rect.left, mmi.ptMinTrackSize.x, mmi.ptMaxTrackSize.x);
        const int cy = std::clamp<int>(w->rect.bottom - w->rect.top, mmi.ptMinTrackSize.y, mmi.ptMaxTrackSize.y);
        w->rect.right = w->rect.left + cx;
        w->rect.bottom = w->rect.top + cy;
        w->normalRect = w->rect;
    }
    if (!send(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) return failCreation(hwnd, false);
    if (!(w = findWindow(hwnd))) return nullptr;
    w->created = true;
    recomputeClient(w, true);
    if (send(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) return failCreation(hwnd, true);
    if (!(w = findWindow(hwnd))) return nullptr;
    send(hwnd, WM_SIZE, SIZE_RESTORED,
         MAKELPARAM(w->client.right - w->client.left, w->client.bottom - w->client.top));
    if (!(w = findWindow(hwnd))) return nullptr;
    POINT pos = clientPositionInParent(w);
    send(hwnd, WM_MOVE, 0, MAKELPARAM(pos.x, pos.y));
    if ((dwStyle & WS_VISIBLE) && findWindow(hwnd)) ShowWindow(hwnd, SW_SHOW);
    if (!findWindow(hwnd)) return nullptr;
    windowChanged(hwnd);
    return hwnd;
}

BOOL WINAPI DestroyWindow(HWND hWnd) {
    Window* w = windowOrError(hWnd);
    if (!w) return FALSE;
    if (w->queue != &currentQueue()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (w->destroying) return TRUE;
    w->destroying = true;

    // Owned windows go first.
    std::vector<HWND> owned;
    {
        std::lock_guard<std::recursive_mutex> g(state().mutex);
        for (auto& entry : state().windows)
            if (entry.second->owner == hWnd) owned.push_back(entry.first);
    }
    for (HWND o : owned) DestroyWindow(o);

    if (w->visible)
        SetWindowPos(hWnd, nullptr, 0, 0, 0, 0,
                     SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ThreadQueue& q = currentQueue();
    if (q.active == hWnd) activateNextAfter(hWnd);
    if (contains(hWnd, q.focus)) {
        HWND focus = q.focus;
        q.focus = nullptr;
        send(focus, WM_KILLFOCUS, 0, 0);
    }
    if (contains(hWnd, q.capture)) ReleaseCapture();

    sendDestroy(hWnd);
    sendNcDestroy(hWnd);
    return TRUE;
}

BOOL WINAPI IsWindow(HWND hWnd) {
    platform::desktop::WindowEntry remote;
    return isDesktop(hWnd) || findWindow(hWnd) != nullptr || remoteWindow(hWnd, remote);
}

BOOL WINAPI IsChild(HWND hWndParent, HWND hWnd) {
    Window* w = findWindow(hWnd);
    while (w && w->parent) {
        if (w->parent == hWndParent) return TRUE;
        w = findWindow(w->parent);
    }
    return FALSE;
}

LONG_PTR WINAPI GetWindowLongPtrW(HWND hWnd, int nIndex) {
    Window* w = windowOrError(hWnd);
    if (!w) return 0;
    switch (nIndex) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_USERDATA: return w->userData;
    case GWLP_ID: return w->id;
    case GWL_STYLE: return static_cast<LONG>(w->style | (w->visible ? WS_VISIBLE : 0) | (w->enabled ? 0 : WS_DISABLED) |
                                             (w->state == ShowState::Minimized ? WS_MINIMIZE : 0) |
                                             (w->state == ShowState::Maximized ? WS_MAXIMIZE : 0));
    case GWL_EXSTYLE: return static_cast<LONG>(w->exStyle);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT: return reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
    }
    if (nIndex >= 0 && size_t(nIndex) / sizeof(LONG_PTR) < w->extra.size()) return w->extra[nIndex / sizeof(LONG_PTR)];
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
}

LONG_PTR WINAPI SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
    Window* w = windowOrError(hWnd);
    if (!w) return 0;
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
    SetLastError(ERROR_SUCCESS);
    return old;
}

LONG WINAPI GetWindowLongW(HWND hWnd, int nIndex) { return static_cast<LONG>(GetWindowLongPtrW(hWnd, nIndex)); }

LONG WINAPI SetWindowLongW(HWND hWnd, int nIndex, LONG dwNewLong) {
    return static_cast<LONG>(SetWindowLongPtrW(hWnd, nIndex, dwNewLong));
}

int WINAPI GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount) {
    if (!lpString || nMaxCount <= 0) return 0;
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

int WINAPI GetClassNameW(HWND hWnd, LPWSTR lpClassName, int nMaxCount) {
    Window* w = windowOrError(hWnd);
    if (!w || !lpClassName || nMaxCount <= 0) return 0;
    const std::u16string& name = w->cls->name;
    int n = std::min<int>(static_cast<int>(name.size()), nMaxCount - 1);
    std::copy(name.begin(), name.begin() + n, lpClassName);
    lpClassName[n] = 0;
    return n;
}

HWND WINAPI GetParent(HWND hWnd) {
    Window* w = windowOrError(hWnd);
    if (!w) return nullptr;
    if (w->parent) return w->parent;
    return (w->style & WS_POPUP) ? w->owner : nullptr;
}

HWND WINAPI GetAncestor(HWND hwnd, UINT gaFlags) {
    Window* w = windowOrError(hwnd);
    if (!w) return nullptr;
    switch (gaFlags) {
    case GA_PARENT: return w->parent ? w->parent : kDesktop;
    case GA_ROOT: return topLevelOf(hwnd);
    case GA_ROOTOWNER: {
        HWND root = topLevelOf(hwnd);
        while (Window* r = findWindow(root)) {
            if (!r->owner) break;
            root = r->owner;
        }
        return root;
    }
    }
    return nullptr;
}

HWND WINAPI GetWindow(HWND hWnd, UINT uCmd) {
    Window* w = windowOrError(hWnd);
    if (!w) return nullptr;
    if (uCmd == GW_OWNER) return w->owner;
    if (uCmd == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
    std::vector<HWND>& list = siblingsOf(w);
    auto it = std::find(list.begin(), list.end(), hWnd);
    if (it == list.end()) return nullptr;
    switch (uCmd) {
    case GW_HWNDFIRST: return list.front();
    case GW_HWNDLAST: return list.back();
    case GW_HWNDNEXT: return it + 1 == list.end() ? nullptr : *(it + 1);
    case GW_HWNDPREV: return it == list.begin() ? nullptr : *(it - 1);
    }
    return nullptr;
}

HWND WINAPI GetDlgItem(HWND hDlg, int nIDDlgItem) {
    Window* w = windowOrError(hDlg);
    if (!w) return nullptr;
    for (HWND c : w->children) {
        Window* cw = findWindow(c);
        if (cw && cw->id == nIDDlgItem) return c;
    }
    SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
    return nullptr;
}

HWND WINAPI GetDesktopWindow() { return kDesktop; }

// Decision of the stand-in: a search without a parent also finds message-only windows (after
// the top-level ones), so that a program can find the hidden window of its running instance.
HWND WINAPI FindWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName) {
    UserState& s = state();
    std::vector<HWND> candidates;
    {
        std::lock_guard<std::recursive_mutex> g(s.mutex);
        candidates = s.topLevel;
        candidates.insert(candidates.end(), s.messageOnly.begin(), s.messageOnly.end());
    }
    for (HWND h : candidates) {
        Window* w = findWindow(h);
        if (!w) continue;
        if (lpClassName) {
            bool match = IS_INTRESOURCE(lpClassName)
                             ? w->cls->atom == static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(lpClassName))
                             : platform::equalsIgnoringCase(w->cls->name, lpClassName);
            if (!match) continue;
        }
        if (lpWindowName && !platform::equalsIgnoringCase(w->text, lpWindowName)) continue;
        return h;
    }
    // Then the windows of the other processes of the desktop; a class atom names nothing there.
    DesktopClient* desktop = DesktopClient::get();
    if (desktop && !(lpClassName && IS_INTRESOURCE(lpClassName))) {
        const std::uint32_t by = (lpClassName ? platform::desktop::kFindByClass : 0) |
                                 (lpWindowName ? platform::desktop::kFindByName : 0);
        const auto found = desktop->find(by, lpClassName ? lpClassName : u"", lpWindowName ? lpWindowName : u"");
        if (!found.empty()) return reinterpret_cast<HWND>(found.front().hwnd);
    }
    SetLastError(ERROR_SUCCESS);
    return nullptr;
}

BOOL WINAPI EnumWindows(WNDENUMPROC lpEnumFunc, LPARAM lParam) {
    std::vector<HWND> list;
    {
        std::lock_guard<std::recursive_mutex> g(state().mutex);
        list = state().topLevel;
    }
    for (HWND h : list)
        if (findWindow(h) && !lpEnumFunc(h, lParam)) return FALSE;
    // Then the top-level windows of the other processes of the desktop.
    if (DesktopClient* desktop = DesktopClient::get())
        for (const auto& w : desktop->find(0, {}, {}))
            if (!(w.state & platform::desktop::kWindowMessageOnly) && !lpEnumFunc(reinterpret_cast<HWND>(w.hwnd), lParam))
                return FALSE;
    return TRUE;
}

BOOL WINAPI EnumThreadWindows(DWORD dwThreadId, WNDENUMPROC lpfn, LPARAM lParam) {
    std::vector<HWND> list;
    {
        std::lock_guard<std::recursive_mutex> g(state().mutex);
        for (HWND h : state().topLevel)
            if (findWindow(h)->queue->threadId == dwThreadId) list.push_back(h);
    }
    for (HWND h : list)
        if (findWindow(h) && !lpfn(h, lParam)) return FALSE;
    return TRUE;
}

BOOL WINAPI EnumChildWindows(HWND hWndParent, WNDENUMPROC lpEnumFunc, LPARAM lParam) {
    Window* w = windowOrError(hWndParent);
    if (!w) return FALSE;
    std::vector<HWND> children = w->children;
    for (HWND c : children) {
        if (!findWindow(c)) continue;
        if (!lpEnumFunc(c, lParam)) return FALSE;
        if (!EnumChildWindows(c, lpEnumFunc, lParam)) return FALSE;
    }
    return TRUE;
}

DWORD WINAPI GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId) {
    Window* w = windowOrError(hWnd);
    platform::desktop::WindowEntry remote;
    if (!w && remoteWindow(hWnd, remote)) {
        if (lpdwProcessId) *lpdwProcessId = remote.processId;
        return remote.threadId;
    }
    if (!w) return 0;
    if (lpdwProcessId) *lpdwProcessId = w->processId;
    return w->queue->threadId;
}
