// The default processing of the messages that programs leave to the system.
#include "user32/MenuTracker.h"
#include "user32/Presenter.h"
#include "user32/UserState.h"

#include <algorithm>

using namespace platform::user32;

namespace {

LRESULT hitTest(Window* w, POINT p) {
    auto in = [p](const RECT& r) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; };
    if (!in(w->rect)) return HTNOWHERE;
    if (in(w->client)) return HTCLIENT;
    const RECT f = frameOf(w->style, w->exStyle, false);
    if ((w->style & WS_CAPTION) == WS_CAPTION && p.y >= w->rect.top + f.top - 23 && p.y < w->rect.top + f.top)
        return HTCAPTION;
    // The menu bar lies directly above the client area, as wide as it.
    const bool onBar = p.y >= w->client.top - kMenuBarHeight && p.y < w->client.top && p.x >= w->client.left &&
                       p.x < w->client.right;
    if (w->menu && !(w->style & WS_CHILD) && onBar) return HTMENU;
    return HTBORDER;
}

void clampToTrackSize(HWND hwnd, Window* w, WINDOWPOS* wp) {
    if ((wp->flags & SWP_NOSIZE) || w->state != ShowState::Normal) return;
    if (!((w->style & WS_THICKFRAME) || !(w->style & (WS_POPUP | WS_CHILD))) || w->messageOnly) return;
    MINMAXINFO mmi = defaultMinMaxInfo(w);
    send(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    wp->cx = std::clamp<int>(wp->cx, mmi.ptMinTrackSize.x, std::max(mmi.ptMinTrackSize.x, mmi.ptMaxTrackSize.x));
    wp->cy = std::clamp<int>(wp->cy, mmi.ptMinTrackSize.y, std::max(mmi.ptMinTrackSize.y, mmi.ptMaxTrackSize.y));
}

LRESULT copyText(const std::u16string& text, WPARAM capacity, LPARAM buffer) {
    if (!buffer || capacity == 0) return 0;
    auto* out = reinterpret_cast<WCHAR*>(buffer);
    const size_t n = std::min<size_t>(text.size(), capacity - 1);
    std::copy(text.begin(), text.begin() + n, out);
    out[n] = 0;
    return static_cast<LRESULT>(n);
}

// Under the table's lock: FindWindowW, the presenter and the desktop read a window's text from
// other threads; only the window's own thread changes it.
void setText(Window& w, LPCWSTR text) {
    std::lock_guard<std::recursive_mutex> g(state().mutex);
    w.text = text;
}

}  // namespace

LRESULT WINAPI DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    Window* w = findWindow(hWnd);
    if (!w) return 0;
    switch (Msg) {
    case WM_NCCREATE: {
        auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        if (cs && cs->lpszName) setText(*w, cs->lpszName);
        return TRUE;
    }
    case WM_NCCALCSIZE: {
        RECT* r = wParam ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam)->rgrc[0] : reinterpret_cast<RECT*>(lParam);
        const RECT f = frameOf(w->style, w->exStyle, w->menu && !(w->style & WS_CHILD));
        r->left += f.left;
        r->top += f.top;
        r->right = std::max(r->left, r->right - f.right);
        r->bottom = std::max(r->top, r->bottom - f.bottom);
        return 0;
    }
    case WM_NCHITTEST: return hitTest(w, POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))});
    case WM_NCACTIVATE: return TRUE;
    case WM_MOUSEACTIVATE:
        if (w->parent) {
            LRESULT r = send(w->parent, WM_MOUSEACTIVATE, wParam, lParam);
            if (r) return r;
        }
        return MA_ACTIVATE;
    case WM_SETCURSOR:
        if (w->parent && send(w->parent, WM_SETCURSOR, wParam, lParam)) return TRUE;
        if (LOWORD(lParam) == HTCLIENT && w->cls->cursor) {
            SetCursor(w->cls->cursor);
            return TRUE;
        }
        return FALSE;
    case WM_WINDOWPOSCHANGING: clampToTrackSize(hWnd, w, reinterpret_cast<WINDOWPOS*>(lParam)); return 0;
    case WM_WINDOWPOSCHANGED: {
        const auto* wp = reinterpret_cast<const WINDOWPOS*>(lParam);
        if (!(wp->flags & SWP_NOCLIENTMOVE)) {
            POINT p = clientPositionInParent(w);
            send(hWnd, WM_MOVE, 0, MAKELPARAM(p.x, p.y));
        }
        if ((w = findWindow(hWnd)) && !(wp->flags & SWP_NOCLIENTSIZE)) {
            const WPARAM kind = w->state == ShowState::Minimized   ? SIZE_MINIMIZED
                                : w->state == ShowState::Maximized ? SIZE_MAXIMIZED
                                                                   : SIZE_RESTORED;
            send(hWnd, WM_SIZE, kind, MAKELPARAM(w->client.right - w->client.left, w->client.bottom - w->client.top));
        }
        return 0;
    }
    case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam)) SetFocus(hWnd);
        return 0;
    case WM_CANCELMODE:
        // Modes end: a menu loop of this window and the capture.
        MenuTracker::endLoop(hWnd);
        if (GetCapture() == hWnd) ReleaseCapture();
        return 0;
    case WM_CLOSE: DestroyWindow(hWnd); return 0;
    case WM_SYSCOMMAND:
        switch (wParam & 0xFFF0) {
        case SC_CLOSE: send(hWnd, WM_CLOSE, 0, 0); break;
        case SC_MINIMIZE: ShowWindow(hWnd, SW_MINIMIZE); break;
        case SC_MAXIMIZE: ShowWindow(hWnd, SW_MAXIMIZE); break;
        case SC_RESTORE: ShowWindow(hWnd, SW_RESTORE); break;
        case SC_MOUSEMENU:
        case SC_KEYMENU: trackMenuBar(hWnd, wParam, lParam); break;
        }
        return 0;
    case WM_NCLBUTTONDOWN:
        if (wParam == HTMENU) send(hWnd, WM_SYSCOMMAND, SC_MOUSEMENU + HTMENU, lParam);
        return 0;
    case WM_SYSKEYUP: {
        // Alt or F10 pressed and released alone selects the menu bar.
        const bool menuKey = wParam == VK_MENU || wParam == VK_LMENU || wParam == VK_RMENU || wParam == VK_F10;
        if (menuKey && w->queue && w->queue->lastKeyDown == wParam) {
            w->queue->lastKeyDown = 0;
            send(topLevelOf(hWnd), WM_SYSCOMMAND, SC_KEYMENU, 0);
        }
        return 0;
    }
    case WM_SYSCHAR:
        // Alt with a letter opens the menu whose mnemonic it is.
        if (wParam > u' ') send(topLevelOf(hWnd), WM_SYSCOMMAND, SC_KEYMENU, static_cast<LPARAM>(wParam));
        return 0;
    case WM_KEYDOWN:
        if (w->queue) w->queue->lastKeyDown = static_cast<UINT>(wParam);
        return 0;
    case WM_SYSKEYDOWN:
        // Alt or F10 pressed, to be released alone (a posted press counts as a typed one).
        if (w->queue && !(lParam & (1 << 30))) w->queue->lastKeyDown = static_cast<UINT>(wParam);
        // Alt+F4 closes the top-level window.
        if (wParam == VK_F4 && (lParam & (1 << 29))) {
            HWND top = topLevelOf(hWnd);
            send(top, WM_SYSCOMMAND, SC_CLOSE, 0);
        }
        return 0;
    case WM_SETTEXT:
        setText(*w, lParam ? reinterpret_cast<LPCWSTR>(lParam) : u"");
        windowChanged(hWnd);
        return TRUE;
    case WM_GETTEXT: return copyText(w->text, wParam, lParam);
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(w->text.size());
    case WM_SETICON: {
        HICON& slot = wParam == ICON_BIG ? w->iconBig : w->iconSmall;
        HICON old = slot;
        slot = reinterpret_cast<HICON>(lParam);
        windowChanged(hWnd);
        return reinterpret_cast<LRESULT>(old);
    }
    case WM_GETICON: return reinterpret_cast<LRESULT>(wParam == ICON_BIG ? w->iconBig : w->iconSmall);
    case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(hWnd, &ps);
        EndPaint(hWnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND: {
        // The class brush fills what the context may draw: the update region during BeginPaint.
        if (!w->cls->background) return 0;
        RECT box;
        GetClipBox(reinterpret_cast<HDC>(wParam), &box);
        FillRect(reinterpret_cast<HDC>(wParam), &box, w->cls->background);
        return 1;
    }
    case WM_MOUSEWHEEL:
        if (w->parent) return send(w->parent, Msg, wParam, lParam);
        return 0;
    case WM_INPUTLANGCHANGE: {
        std::vector<HWND> children = w->children;
        for (HWND c : children)
            if (findWindow(c)) send(c, Msg, wParam, lParam);
        return 1;
    }
    case WM_DEVICECHANGE: return TRUE;
    }
    return 0;
}
