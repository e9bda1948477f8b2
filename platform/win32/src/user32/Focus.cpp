// Activation, keyboard focus and mouse capture, with their messages.
//
// Activating a window: the old active window gets WM_NCACTIVATE(FALSE) and
// WM_ACTIVATE(WA_INACTIVE); when the program was not active before, every top-level window of
// the thread gets WM_ACTIVATEAPP(TRUE); the new window gets WM_NCACTIVATE(TRUE) and WM_ACTIVATE,
// whose default processing gives it the focus (WM_KILLFOCUS to the old focus, WM_SETFOCUS).
#include "user32/UserState.h"
#include "user32/DesktopClient.h"
#include "user32/Presenter.h"

namespace platform::user32 {
namespace {

void broadcastActivateApp(ThreadQueue& q, bool active) {
    std::vector<HWND> list;
    {
        std::lock_guard<std::recursive_mutex> g(state().mutex);
        for (HWND h : state().topLevel)
            if (findWindow(h)->queue == &q) list.push_back(h);
    }
    for (HWND h : list)
        if (findWindow(h)) send(h, WM_ACTIVATEAPP, active ? TRUE : FALSE, 0);
}

// The presenter's thread reads the foreground window to route input.
void setForeground(HWND hwnd) {
    std::lock_guard<std::recursive_mutex> g(state().mutex);
    auto& s = state();
    if (hwnd != s.foregroundFromDisplay) s.foregroundFromDisplay = nullptr;
    if (hwnd && hwnd != s.foreground && hwnd != s.foregroundFromDisplay) ++s.foregroundsAsked;
    s.foreground = hwnd;
}

}  // namespace

void activate(HWND hwnd, WORD how) {
    ThreadQueue& q = currentQueue();
    const HWND old = q.active;
    if (old == hwnd) {
        if (hwnd) setForeground(hwnd);
        return;
    }
    const bool wasActive = old != nullptr;
    if (old && findWindow(old)) {
        send(old, WM_NCACTIVATE, FALSE, reinterpret_cast<LPARAM>(hwnd));
        send(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, IsIconic(old)), reinterpret_cast<LPARAM>(hwnd));
    }
    q.active = hwnd;
    setForeground(hwnd);
    // The window that lost the activation shows it (its caption turns inactive).
    if (old && findWindow(old)) windowChanged(old);
    if (!hwnd) {
        if (HWND focus = q.focus) {
            q.focus = nullptr;
            send(focus, WM_KILLFOCUS, 0, 0);
        }
        broadcastActivateApp(q, false);
        return;
    }
    if (!wasActive) broadcastActivateApp(q, true);
    if (!findWindow(hwnd) || q.active != hwnd) return;
    send(hwnd, WM_NCACTIVATE, TRUE, reinterpret_cast<LPARAM>(old));
    send(hwnd, WM_ACTIVATE, MAKEWPARAM(how, IsIconic(hwnd)), reinterpret_cast<LPARAM>(old));
    windowChanged(hwnd);
}

// The window comes to the top and is activated, and the display is asked for it as well: the
// stand-in's activation follows the display's focus, so the window may be active here and yet
// covered there by another program's window that the user clicked since.
BOOL bringToForeground(HWND hwnd, eForegroundAsker asker) {
    Window* w = windowOrError(hwnd);
    if (!w) return FALSE;
    if (w->messageOnly) {
        activate(hwnd, WA_ACTIVE);
        return TRUE;
    }
    const HWND top = topLevelOf(hwnd);
    {
        // Counted even where the window is the foreground already: a follow of the display's
        // focus decided before must not take the activation from it.
        std::lock_guard<std::recursive_mutex> g(state().mutex);
        ++state().foregroundsAsked;
    }
    // Told before the activation, which the display then asks for as the asker asked it (a
    // disabled window's goes to the box that disabled it).
    if (Window* t = findWindow(top))
        if (HWND target = activationTarget(t)) presentForeground(target, asker);
    return SetWindowPos(top, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void followDisplayFocus(HWND hwnd, bool gained) {
    unsigned asked;
    {
        std::lock_guard<std::recursive_mutex> g(state().mutex);
        asked = state().foregroundsAsked;
    }
    runOnWindowThread(hwnd, [hwnd, gained, asked] {
        {
            std::lock_guard<std::recursive_mutex> g(state().mutex);
            // The program brought a window forward since: the display is being asked for it.
            if (state().foregroundsAsked != asked) return;
            if (gained) state().foregroundFromDisplay = hwnd;
        }
        if (!gained) {
            if (GetActiveWindow() == hwnd) activate(nullptr, WA_INACTIVE);
        } else if (GetActiveWindow() != hwnd && IsWindowVisible(hwnd) && !IsIconic(hwnd)) {
            SetActiveWindow(hwnd);
        }
    });
}

void activateNextAfter(HWND leaving) {
    ThreadQueue& q = currentQueue();
    std::vector<HWND> list;
    {
        std::lock_guard<std::recursive_mutex> g(state().mutex);
        list = state().topLevel;
    }
    for (HWND h : list) {
        Window* w = findWindow(h);
        if (h == leaving || !w || w->queue != &q || !w->visible || !w->enabled || w->destroying ||
            w->state == ShowState::Minimized)
            continue;
        activate(h, WA_ACTIVE);
        return;
    }
    activate(nullptr, WA_INACTIVE);
}

}  // namespace platform::user32

using namespace platform::user32;

BOOL WINAPI SetForegroundWindow(HWND hWnd) {
    Window* w = windowOrError(hWnd);
    platform::desktop::WindowEntry remote;
    if (!w && remoteWindow(hWnd, remote)) {
        DesktopClient::get()->show(hWnd, platform::desktop::kShowForeground);
        return TRUE;
    }
    if (!w) return FALSE;
    return bringToForeground(hWnd, eForegroundAsker::Program);
}

// Any thread may ask while the window's thread changes it.
HWND WINAPI GetForegroundWindow() {
    std::lock_guard<std::recursive_mutex> g(state().mutex);
    return state().foreground;
}

HWND WINAPI SetActiveWindow(HWND hWnd) {
    Window* w = windowOrError(hWnd);
    if (!w) return nullptr;
    const HWND old = currentQueue().active;
    SetWindowPos(topLevelOf(hWnd), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    return old;
}

HWND WINAPI GetActiveWindow() { return currentQueue().active; }

HWND WINAPI SetFocus(HWND hWnd) {
    ThreadQueue& q = currentQueue();
    if (hWnd) {
        Window* w = windowOrError(hWnd);
        if (!w) return nullptr;
        if (w->queue != &q) {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        const HWND top = topLevelOf(hWnd);
        if (q.active != top) activate(top, WA_ACTIVE);
        if (q.focus == hWnd) return hWnd;
    }
    const HWND old = q.focus;
    q.focus = hWnd;
    if (old && findWindow(old)) send(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hWnd), 0);
    if (hWnd && q.focus == hWnd && findWindow(hWnd)) send(hWnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    return old;
}

HWND WINAPI GetFocus() { return currentQueue().focus; }

HWND WINAPI SetCapture(HWND hWnd) {
    if (!windowOrError(hWnd)) return nullptr;
    ThreadQueue& q = currentQueue();
    const HWND old = q.capture;
    q.capture = hWnd;
    if (old && old != hWnd && findWindow(old))
        send(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hWnd));
    return old;
}

BOOL WINAPI ReleaseCapture() {
    ThreadQueue& q = currentQueue();
    const HWND old = q.capture;
    q.capture = nullptr;
    if (old && findWindow(old)) send(old, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND WINAPI GetCapture() { return currentQueue().capture; }
