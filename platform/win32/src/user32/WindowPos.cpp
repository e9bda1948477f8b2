// Window geometry: the non-client metrics shared by AdjustWindowRectEx and WM_NCCALCSIZE, moves
// and sizes with their messages, z-order, show states and the window placement.
//
// Metrics (fixed, at 96 dpi): a sizing frame is 8 pixels (SM_CXSIZEFRAME, padding included), a
// dialog frame 3, a thin border 1, a client edge 2 more; the caption is 23 pixels high
// (SM_CYCAPTION) and a menu bar 20 (SM_CYMENU, one line). A minimised window is 160 by 28 at
// (-32000, -32000); a maximised one covers its monitor's work area grown by its frame width.
#include "user32/Presenter.h"
#include "user32/StaysAbove.h"
#include "user32/UserState.h"
#include "user32/DesktopClient.h"

#include <algorithm>

namespace platform::user32 {

namespace {

int width(const RECT& r) { return r.right - r.left; }
int height(const RECT& r) { return r.bottom - r.top; }

RECT offsetRect(RECT r, int dx, int dy) { return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

// The screen position of the parent's client area, or (0,0) for a top-level window or a parent
// that is gone. Parent-relative coordinates plus this origin give the screen coordinates in which
// rects are stored.
POINT parentOrigin(const Window* w) {
    if (!w->parent) return POINT{0, 0};
    Window* p = findWindow(w->parent);
    return p ? clientOrigin(p) : POINT{0, 0};
}

// An owned window is always above its owner: a window placed below its owner goes directly
// above it, and the windows a window owns (or a task-modal box keeps itself above) follow it,
// in their order, directly above it. A topmost window owned by one that is not stays among the
// topmost ones, above it anyway.
void keepOwnedAbove(std::vector<HWND>& list, Window* w) {
    const auto at = [&list](HWND h) { return std::find(list.begin(), list.end(), h); };
    const auto topmost = [](const Window* x) { return (x->exStyle & WS_EX_TOPMOST) != 0; };
    Window* owner = w->owner ? findWindow(w->owner) : nullptr;
    // The front of the list is the top. If the owner sits before w, w is above it, so w is moved
    // to just before the owner.
    if (owner && at(owner->handle) != list.end() && at(owner->handle) < at(w->handle)) {
        list.erase(at(w->handle));
        list.insert(at(owner->handle), w->handle);
    }
    std::vector<Window*> owned;
    for (HWND h : list) {
        Window* x = findWindow(h);
        if (x && staysAbove(*x, w->handle) && (topmost(w) || !topmost(x))) owned.push_back(x);
    }
    // The owned windows are all removed, then each is inserted directly before w. The second
    // insert goes between the first and w, so the original order is kept: [A, B, w] becomes [w]
    // and then [A, B, w]. Each owned window is then put above its own owned windows in turn.
    for (Window* x : owned) list.erase(at(x->handle));
    for (Window* x : owned) list.insert(at(w->handle), x->handle);
    for (Window* x : owned) keepOwnedAbove(list, x);
}

// The top-level list holds the windows of every thread, which read it under the table's lock.
void insertInZOrder(Window* w, HWND after) {
    std::lock_guard<std::recursive_mutex> g(state().mutex);
    std::vector<HWND>& list = siblingsOf(w);
    // The window is taken out first, so it is never listed twice.
    list.erase(std::remove(list.begin(), list.end(), w->handle), list.end());
    auto isTopmost = [](HWND h) {
        Window* x = findWindow(h);
        return x && (x->exStyle & WS_EX_TOPMOST);
    };
    // The HWND_TOPMOST and HWND_NOTOPMOST pseudo-handles set or clear the window's topmost style
    // before it is placed.
    if (after == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
    if (after == HWND_NOTOPMOST) w->exStyle &= ~WS_EX_TOPMOST;
    auto pos = list.begin();
    if (after == HWND_BOTTOM) {
        pos = list.end();
    } else if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
        // A non-topmost top-level window stops just below the run of topmost windows. Children
        // ignore the topmost bands.
        if (!(w->exStyle & WS_EX_TOPMOST) && !w->parent)
            while (pos != list.end() && isTopmost(*pos)) ++pos;
    } else {
        auto it = std::find(list.begin(), list.end(), after);
        // A real handle places the window directly below it. An unknown handle places it at the
        // top.
        pos = it == list.end() ? list.begin() : it + 1;
    }
    list.insert(pos, w->handle);
    if (!w->parent) keepOwnedAbove(list, w);
}

// The window directly above this one, or HWND_TOP when it is first or not listed. SetWindowPos
// reports this value back in WM_WINDOWPOSCHANGED.
HWND windowAbove(Window* w) {
    std::lock_guard<std::recursive_mutex> g(state().mutex);
    std::vector<HWND>& list = siblingsOf(w);
    auto it = std::find(list.begin(), list.end(), w->handle);
    return it == list.end() || it == list.begin() ? HWND_TOP : *(it - 1);
}

// The side frame width, with no menu. A sizing frame with a client edge gives 8 + 2 = 10.
int frameWidth(const Window* w) { return frameOf(w->style, w->exStyle, false).left; }

// The window may change the maximised position and size through WM_GETMINMAXINFO. With the
// defaults, a work area {0,0,1920,1040} and an 8-pixel frame, the result is {-8,-8,1928,1048}.
RECT maximizedRect(Window* w) {
    MINMAXINFO mmi = defaultMinMaxInfo(w);
    send(w->handle, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    const RECT work = workAreaFor(w->normalRect);
    return RECT{work.left + mmi.ptMaxPosition.x, work.top + mmi.ptMaxPosition.y,
                work.left + mmi.ptMaxPosition.x + mmi.ptMaxSize.x, work.top + mmi.ptMaxPosition.y + mmi.ptMaxSize.y};
}

// Workspace coordinates (placement records of top-level windows) are relative to the primary
// monitor's work area.
POINT workspaceOffset(const Window* w) {
    // A child's workspace coordinates are relative to its parent's client area, and a tool
    // window's are screen coordinates.
    if (w->parent) return parentOrigin(w);
    if (w->exStyle & WS_EX_TOOLWINDOW) return POINT{0, 0};
    const RECT work = primaryWorkArea();
    return POINT{work.left, work.top};
}

// Moves the window to a show state; `activate` also brings it to the top and activates it.
void setState(Window* w, ShowState target, bool show, bool activateIt) {
    HWND hwnd = w->handle;
    if (show && !w->visible) {
        // WM_SHOWWINDOW reaches a hidden window before it becomes visible.
        send(hwnd, WM_SHOWWINDOW, TRUE, 0);
        if (!(w = findWindow(hwnd))) return;
    }
    // SWP_NOACTIVATE is always passed, because any activation happens at the end through
    // activationTarget. The z-order changes only when the window is to be activated.
    UINT flags = SWP_NOACTIVATE | (show ? SWP_SHOWWINDOW : 0) | (activateIt ? 0 : SWP_NOZORDER);
    if (w->state != target) {
        // The normal rect is saved only when leaving the normal state, so minimising a maximised
        // window keeps the earlier normal rect.
        if (w->state == ShowState::Normal) w->normalRect = w->rect;
        if (target == ShowState::Minimized) w->restoreToMaximized = w->state == ShowState::Maximized;
        RECT r = w->normalRect;
        if (target == ShowState::Minimized) r = RECT{-32000, -32000, -32000 + 160, -32000 + 28};
        if (target == ShowState::Maximized) {
            r = maximizedRect(w);
            if (!(w = findWindow(hwnd))) return;
        }
        w->state = target;
        if (target == ShowState::Maximized) {
            const POINT off = workspaceOffset(w);
            // The maximised position is kept in workspace coordinates for GetWindowPlacement.
            w->maxPosition = POINT{r.left - off.x, r.top - off.y};
        }
        const POINT o = parentOrigin(w);
        // SetWindowPos takes parent-relative coordinates, so the parent's origin is subtracted
        // from the screen rect.
        SetWindowPos(hwnd, HWND_TOP, r.left - o.x, r.top - o.y, width(r), height(r), flags | SWP_FRAMECHANGED);
    } else if (show && !w->visible) {
        SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, flags | SWP_NOMOVE | SWP_NOSIZE);
    } else if (activateIt) {
        SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    // Children are never activated here.
    if (!activateIt || !(w = findWindow(hwnd)) || w->parent) return;
    if (HWND target = activationTarget(w)) activate(target, WA_ACTIVE);
}

}  // namespace

// A disabled window cannot be activated: the activation goes to the enabled window that keeps
// itself above it (one it owns, or the task-modal box that disabled it), the top-most first;
// null when there is none, and the activation stays where it is.
HWND activationTarget(Window* w) {
    if (w->enabled) return w->handle;
    std::lock_guard<std::recursive_mutex> g(state().mutex);
    // The top-level list runs from the top down, so the highest qualifying window wins.
    for (HWND h : state().topLevel) {
        Window* x = findWindow(h);
        if (!x || x->queue != w->queue || !x->enabled || !x->visible) continue;  // its own thread's only
        if (staysAbove(*x, w->handle)) return h;
    }
    return nullptr;
}

// With WS_OVERLAPPEDWINDOW the thick frame gives b=8 and the caption adds 23 at the top, so the
// frame is {8,31,8,8}. WS_CAPTION contains the WS_DLGFRAME bit, so a caption without a thick frame
// gives b=3.
RECT frameOf(DWORD style, DWORD exStyle, bool menu) {
    int b = 0;
    if (style & WS_THICKFRAME)
        b = 8;
    else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME))
        b = 3;
    else if (style & WS_BORDER)
        b = 1;
    if (exStyle & WS_EX_CLIENTEDGE) b += 2;
    RECT f{b, b, b, b};
    // WS_CAPTION is two bits, and both must be set.
    if ((style & WS_CAPTION) == WS_CAPTION) f.top += 23;
    if (menu) f.top += kMenuBarHeight;
    return f;
}

POINT clientOrigin(const Window* w) { return POINT{w->client.left, w->client.top}; }

POINT clientPositionInParent(const Window* w) {
    const POINT o = parentOrigin(w);
    return POINT{w->client.left - o.x, w->client.top - o.y};
}

// Recomputes the client area from the window rect through WM_NCCALCSIZE, in parent-relative
// coordinates, and stores the result in screen coordinates. A minimised window gets an empty
// client area at its corner, with no message.
void recomputeClient(Window* w, bool creation) {
    if (w->state == ShowState::Minimized) {
        w->client = RECT{w->rect.left, w->rect.top, w->rect.left, w->rect.top};
        fitSurface(w);
        return;
    }
    const POINT o = parentOrigin(w);
    HWND hwnd = w->handle;
    RECT result;
    if (creation) {
        RECT r = offsetRect(w->rect, -o.x, -o.y);
        send(hwnd, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&r));
        result = r;
    } else {
        // In the TRUE form, rgrc[0] is the new window rect, rgrc[1] the same rect and rgrc[2] the
        // old client area. The client area is read from rgrc[0] after the window procedure
        // answers.
        NCCALCSIZE_PARAMS p{};
        WINDOWPOS pos{hwnd, nullptr, 0, 0, 0, 0, 0};
        p.rgrc[0] = offsetRect(w->rect, -o.x, -o.y);
        p.rgrc[1] = p.rgrc[0];
        p.rgrc[2] = offsetRect(w->client, -o.x, -o.y);
        p.lppos = &pos;
        send(hwnd, WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(&p));
        result = p.rgrc[0];
    }
    // If the handler destroyed the window, nothing is stored.
    if ((w = findWindow(hwnd))) {
        w->client = offsetRect(result, o.x, o.y);
        fitSurface(w);
    }
}

MINMAXINFO defaultMinMaxInfo(const Window* w) {
    const RECT work = workAreaFor(w->normalRect);
    const int b = frameWidth(w);
    MINMAXINFO mmi{};
    // The maximised window overhangs the work area by its frame on every side. With a
    // {0,0,1920,1040} work area and b=8, the size is 1936 by 1056 at (-8,-8).
    mmi.ptMaxSize = POINT{width(work) + 2 * b, height(work) + 2 * b};
    mmi.ptMaxPosition = POINT{-b, -b};
    mmi.ptMinTrackSize = POINT{GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK)};
    mmi.ptMaxTrackSize = POINT{GetSystemMetrics(SM_CXMAXTRACK), GetSystemMetrics(SM_CYMAXTRACK)};
    return mmi;
}

std::vector<HWND>& siblingsOf(Window* w) {
    // A child whose parent is gone falls back to the top-level or message-only list.
    if (w->parent) {
        if (Window* p = findWindow(w->parent)) return p->children;
    }
    return w->messageOnly ? state().messageOnly : state().topLevel;
}

// Every rect is in screen coordinates, so moving a window shifts its client area and every
// descendant's rects by the same delta.
void moveWindowTree(Window* w, int dx, int dy) {
    w->rect = offsetRect(w->rect, dx, dy);
    w->client = offsetRect(w->client, dx, dy);
    for (HWND c : w->children)
        if (Window* cw = findWindow(c)) moveWindowTree(cw, dx, dy);
}

// A window is visible only if it and every ancestor are visible. A missing ancestor makes it count
// as hidden.
bool isVisible(const Window* w) {
    while (w) {
        if (!w->visible) return false;
        if (!w->parent) return true;
        w = findWindow(w->parent);
    }
    return false;
}

HWND topLevelOf(HWND hwnd) {
    Window* w = findWindow(hwnd);
    // The climb stops at the last ancestor that still exists. An unknown handle gives null.
    while (w && w->parent) {
        Window* p = findWindow(w->parent);
        if (!p) break;
        w = p;
    }
    return w ? w->handle : nullptr;
}

namespace {

// The right and bottom edges are outside the rect.
bool contains(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// Children are scanned from the top of their z-order down. The first visible child that holds the
// point is searched in turn, so the result is the deepest such window.
HWND deepest(Window* w, POINT p) {
    for (HWND c : w->children) {
        Window* cw = findWindow(c);
        if (cw && cw->visible && contains(cw->rect, p)) return deepest(cw, p);
    }
    return w->handle;
}

}  // namespace

HWND windowFromPoint(POINT p) {
    std::vector<HWND> list;
    {
        std::lock_guard<std::recursive_mutex> g(state().mutex);
        // The list is copied under the lock and then scanned without it. Hidden windows are
        // skipped; disabled ones are not.
        list = state().topLevel;
    }
    for (HWND h : list) {
        Window* w = findWindow(h);
        if (w && w->visible && contains(w->rect, p)) return deepest(w, p);
    }
    return nullptr;
}

}  // namespace platform::user32

using namespace platform::user32;

BOOL WINAPI AdjustWindowRectEx(LPRECT lpRect, DWORD dwStyle, BOOL bMenu, DWORD dwExStyle) {
    if (!lpRect) return FALSE;
    // Grows the rect by the frame. A client rect {0,0,640,480} with WS_OVERLAPPEDWINDOW and no
    // menu becomes {-8,-31,648,488}.
    const RECT f = frameOf(dwStyle, dwExStyle, bMenu != FALSE);
    lpRect->left -= f.left;
    lpRect->top -= f.top;
    lpRect->right += f.right;
    lpRect->bottom += f.bottom;
    return TRUE;
}

BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect) {
    if (!lpRect) return FALSE;
    if (isDesktop(hWnd)) {
        *lpRect = primaryScreen();
        return TRUE;
    }
    Window* w = windowOrError(hWnd);
    if (!w) return FALSE;
    *lpRect = w->rect;
    return TRUE;
}

BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect) {
    if (!lpRect) return FALSE;
    if (isDesktop(hWnd)) {
        const RECT s = primaryScreen();
        *lpRect = RECT{0, 0, width(s), height(s)};
        return TRUE;
    }
    Window* w = windowOrError(hWnd);
    if (!w) return FALSE;
    *lpRect = RECT{0, 0, width(w->client), height(w->client)};
    return TRUE;
}

BOOL WINAPI ClientToScreen(HWND hWnd, LPPOINT lpPoint) {
    Window* w = windowOrError(hWnd);
    if (!w || !lpPoint) return FALSE;
    // client.left and client.top are already screen coordinates, so one addition converts the
    // point.
    lpPoint->x += w->client.left;
    lpPoint->y += w->client.top;
    return TRUE;
}

BOOL WINAPI ScreenToClient(HWND hWnd, LPPOINT lpPoint) {
    Window* w = windowOrError(hWnd);
    if (!w || !lpPoint) return FALSE;
    lpPoint->x -= w->client.left;
    lpPoint->y -= w->client.top;
    return TRUE;
}

BOOL WINAPI SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags) {
    Window* w = windowOrError(hWnd);
    if (!w) return FALSE;
    // X and Y are relative to the parent's client area. The new rect is built by adding the origin
    // back.
    const POINT o = parentOrigin(w);
    const RECT oldRect = w->rect;
    const RECT oldClient = w->client;
    WINDOWPOS wp{hWnd, hWndInsertAfter, X, Y, cx, cy, uFlags};
    // SWP_NOMOVE and SWP_NOSIZE are resolved to the current values before WM_WINDOWPOSCHANGING, so
    // the handler sees and may change real numbers.
    if (uFlags & SWP_NOMOVE) {
        wp.x = oldRect.left - o.x;
        wp.y = oldRect.top - o.y;
    }
    if (uFlags & SWP_NOSIZE) {
        wp.cx = width(oldRect);
        wp.cy = height(oldRect);
    }
    if (!(uFlags & SWP_NOSENDCHANGING)) {
        send(hWnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
        if (!(w = findWindow(hWnd))) return FALSE;
    }
    // A negative size becomes zero.
    const RECT newRect{o.x + wp.x, o.y + wp.y, o.x + wp.x + std::max(0, wp.cx), o.y + wp.y + std::max(0, wp.cy)};
    const bool moved = newRect.left != oldRect.left || newRect.top != oldRect.top;
    const bool sized = width(newRect) != width(oldRect) || height(newRect) != height(oldRect);
    // The tree is shifted by the move first, then the rect is replaced to apply the new size. A
    // pure move leaves the client area as moveWindowTree shifted it, without WM_NCCALCSIZE.
    if (moved) moveWindowTree(w, newRect.left - oldRect.left, newRect.top - oldRect.top);
    w->rect = newRect;
    if (sized || (uFlags & SWP_FRAMECHANGED)) {
        recomputeClient(w, false);
        if (!(w = findWindow(hWnd))) return FALSE;
    }
    if (w->state == ShowState::Normal) w->normalRect = w->rect;
    // The z-order uses wp.hwndInsertAfter, which a WM_WINDOWPOSCHANGING handler may have changed.
    if (!(uFlags & SWP_NOZORDER)) insertInZOrder(w, wp.hwndInsertAfter);
    if (uFlags & SWP_SHOWWINDOW) w->visible = true;
    if (uFlags & SWP_HIDEWINDOW) w->visible = false;

    // The client flags reflect what actually happened to the client area. A move with no resize
    // sets SWP_NOCLIENTSIZE but not SWP_NOCLIENTMOVE.
    wp.flags &= ~(SWP_NOCLIENTSIZE | SWP_NOCLIENTMOVE);
    if (width(w->client) == width(oldClient) && height(w->client) == height(oldClient) &&
        !(uFlags & SWP_FRAMECHANGED))
        wp.flags |= SWP_NOCLIENTSIZE;
    if (w->client.left == oldClient.left && w->client.top == oldClient.top) wp.flags |= SWP_NOCLIENTMOVE;
    // After a z-order change, the window reported as inserted after is the one now directly above.
    if (!(uFlags & SWP_NOZORDER)) wp.hwndInsertAfter = windowAbove(w);
    if ((uFlags & SWP_SHOWWINDOW) || !(wp.flags & SWP_NOCLIENTSIZE)) invalidateAll(w, true);
    send(hWnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
    // A window destroyed during WM_WINDOWPOSCHANGED still returns TRUE, because the change was
    // already made.
    if (!(w = findWindow(hWnd))) return TRUE;
    windowChanged(hWnd);
    if (!(uFlags & SWP_NOACTIVATE)) {
        // A child gets WM_CHILDACTIVATE. A top-level window's activation may go to the window that
        // activationTarget picks instead.
        if (w->parent)
            send(hWnd, WM_CHILDACTIVATE, 0, 0);
        else if (HWND target = activationTarget(w))
            activate(target, WA_ACTIVE);
    }
    return TRUE;
}

BOOL WINAPI MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL) {
    // The repaint flag is ignored, and the z-order and activation are left alone.
    return SetWindowPos(hWnd, nullptr, X, Y, nWidth, nHeight, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow) {
    Window* w = windowOrError(hWnd);
    platform::desktop::WindowEntry remote;
    // A window of another process is shown by its own thread through the desktop. The result is
    // the visibility that the remote entry held before the call.
    if (!w && remoteWindow(hWnd, remote)) {
        // The window's own thread shows it.
        DesktopClient::get()->show(hWnd, static_cast<std::uint32_t>(nCmdShow));
        return (remote.state & platform::desktop::kWindowVisible) ? TRUE : FALSE;
    }
    if (!w) return FALSE;
    const BOOL wasVisible = w->visible;
    const bool child = w->parent != nullptr;
    switch (nCmdShow) {
    case SW_HIDE: {
        // Hiding a window that is already hidden sends nothing and returns FALSE.
        if (!wasVisible) return FALSE;
        send(hWnd, WM_SHOWWINDOW, FALSE, 0);
        SetWindowPos(hWnd, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        ThreadQueue& q = currentQueue();
        if (q.active == hWnd) activateNextAfter(hWnd);
        if (q.focus && (q.focus == hWnd || IsChild(hWnd, q.focus))) SetFocus(nullptr);
        break;
    }
    // Commands that activate do so only for top-level windows.
    case SW_SHOWMINIMIZED: setState(w, ShowState::Minimized, true, !child); break;
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
        setState(w, ShowState::Minimized, true, false);
        // SW_MINIMIZE also moves the activation away from the window if it held it.
        if (nCmdShow == SW_MINIMIZE && currentQueue().active == hWnd) activateNextAfter(hWnd);
        break;
    case SW_SHOWMAXIMIZED: setState(w, ShowState::Maximized, true, !child); break;
    case SW_SHOWNOACTIVATE: setState(w, ShowState::Normal, true, false); break;
    case SW_SHOW: setState(w, w->state, true, !child); break;
    case SW_SHOWNA: setState(w, w->state, true, false); break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
    case SW_SHOWDEFAULT: {
        ShowState target = ShowState::Normal;
        // A minimised window that had been maximised is restored to maximised by SW_RESTORE only.
        if (nCmdShow == SW_RESTORE && w->state == ShowState::Minimized && w->restoreToMaximized)
            target = ShowState::Maximized;
        setState(w, target, true, !child);
        break;
    }
    default: SetLastError(ERROR_INVALID_PARAMETER); return FALSE;
    }
    // Returns the visibility the window had before the call.
    return wasVisible;
}

BOOL WINAPI IsWindowVisible(HWND hWnd) {
    Window* w = findWindow(hWnd);
    platform::desktop::WindowEntry remote;
    if (!w && remoteWindow(hWnd, remote)) return (remote.state & platform::desktop::kWindowVisible) ? TRUE : FALSE;
    return w && isVisible(w);
}

BOOL WINAPI IsIconic(HWND hWnd) {
    Window* w = findWindow(hWnd);
    platform::desktop::WindowEntry remote;
    if (!w && remoteWindow(hWnd, remote)) return (remote.state & platform::desktop::kWindowMinimized) ? TRUE : FALSE;
    return w && w->state == ShowState::Minimized;
}

BOOL WINAPI IsZoomed(HWND hWnd) {
    Window* w = findWindow(hWnd);
    return w && w->state == ShowState::Maximized;
}

BOOL WINAPI GetWindowPlacement(HWND hWnd, WINDOWPLACEMENT* lpwndpl) {
    Window* w = windowOrError(hWnd);
    if (!w) return FALSE;
    if (!lpwndpl || lpwndpl->length != sizeof(WINDOWPLACEMENT) ||
        failNow(platform::testing::eUserCall::GetWindowPlacement)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const POINT off = workspaceOffset(w);
    // A normal window reports its current rect, and any other window the rect it will restore to.
    const RECT normal = w->state == ShowState::Normal ? w->rect : w->normalRect;
    lpwndpl->flags = 0;
    lpwndpl->showCmd = w->state == ShowState::Minimized   ? SW_SHOWMINIMIZED
                       : w->state == ShowState::Maximized ? SW_SHOWMAXIMIZED
                                                          : SW_SHOWNORMAL;
    if (w->minPositionSet)
        lpwndpl->ptMinPosition = POINT{w->minPosition.x - off.x, w->minPosition.y - off.y};
    else
        lpwndpl->ptMinPosition = w->state == ShowState::Minimized ? POINT{-32000, -32000} : POINT{-1, -1};
    lpwndpl->ptMaxPosition = w->state == ShowState::Maximized ? w->maxPosition : POINT{-1, -1};
    // Workspace coordinates subtract the work area's corner. With a work area whose top is 40, a
    // rect at top 100 reports 60.
    lpwndpl->rcNormalPosition = offsetRect(normal, -off.x, -off.y);
    return TRUE;
}

BOOL WINAPI SetWindowPlacement(HWND hWnd, const WINDOWPLACEMENT* lpwndpl) {
    Window* w = windowOrError(hWnd);
    if (!w) return FALSE;
    if (!lpwndpl || lpwndpl->length != sizeof(WINDOWPLACEMENT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const POINT off = workspaceOffset(w);
    if (lpwndpl->flags & WPF_SETMINPOSITION) {
        w->minPosition = POINT{lpwndpl->ptMinPosition.x + off.x, lpwndpl->ptMinPosition.y + off.y};
        w->minPositionSet = true;
    }
    const RECT r = offsetRect(lpwndpl->rcNormalPosition, off.x, off.y);
    // The normal rect is always stored, but it is applied at once only when the window is normal.
    // Otherwise it waits for a restore.
    w->normalRect = r;
    if (w->state == ShowState::Normal) {
        const POINT o = parentOrigin(w);
        SetWindowPos(hWnd, nullptr, r.left - o.x, r.top - o.y, width(r), height(r), SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // The show command runs only if the window survived the move.
    if (findWindow(hWnd)) ShowWindow(hWnd, static_cast<int>(lpwndpl->showCmd));
    return TRUE;
}

// Activates the window too, since SWP_NOACTIVATE is not passed.
BOOL WINAPI BringWindowToTop(HWND hWnd) { return SetWindowPos(hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

// A window being disabled first gets WM_CANCELMODE (it gives up capture and modes); a change of
// state is told with WM_ENABLE.
BOOL WINAPI EnableWindow(HWND hWnd, BOOL bEnable) {
    Window* w = windowOrError(hWnd);
    if (!w) return FALSE;
    const BOOL wasDisabled = !w->enabled;
    const bool enable = bEnable != FALSE;
    // No change sends no messages. The return value is always the previous disabled state.
    if (enable == w->enabled) return wasDisabled;
    if (!enable) {
        send(hWnd, WM_CANCELMODE, 0, 0);
        if (!(w = findWindow(hWnd))) return wasDisabled;
    }
    w->enabled = enable;
    // Only top-level windows are re-presented on a change of enabled state.
    if (!w->parent) presentWindow(hWnd);
    send(hWnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return wasDisabled;
}

BOOL WINAPI IsWindowEnabled(HWND hWnd) {
    Window* w = findWindow(hWnd);
    return w && w->enabled;
}
