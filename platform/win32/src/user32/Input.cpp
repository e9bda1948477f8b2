// Mouse and keyboard input: injection by tests, routing to windows, key states and cursors.
#include "user32/Input.h"

#include <cstdlib>

namespace platform::user32 {
namespace {

bool isButtonDown(UINT m) { return m == WM_LBUTTONDOWN || m == WM_RBUTTONDOWN || m == WM_MBUTTONDOWN; }
bool isButtonUp(UINT m) { return m == WM_LBUTTONUP || m == WM_RBUTTONUP || m == WM_MBUTTONUP; }
// Takes every message in the keyboard range, WM_CHAR and the other translated messages included.
bool isKey(UINT m) { return m >= WM_KEYFIRST && m <= WM_KEYLAST; }

// The queued event of a key another program took: a press of no key code with no repeat count,
// which no typed or injected key is (each counts one).
const MSG kTakenKey{nullptr, WM_KEYDOWN, 0, 0, 0, {}};
// injectKey always puts a repeat count of 1 in lParam, so no injected or typed key can match this
// test.
bool isTakenKey(const MSG& m) { return m.message == WM_KEYDOWN && m.wParam == 0 && m.lParam == 0; }

// Any message other than the left and right ones maps to the middle button; callers pass only
// button messages.
UINT buttonVk(UINT m) {
    switch (m) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP: return VK_LBUTTON;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP: return VK_RBUTTON;
    default: return VK_MBUTTON;
    }
}

// Bit 0x80 of a key's state means it is down; only the buttons, Shift and Ctrl are reported.
WPARAM mouseKeys(const std::array<BYTE, 256>& k) {
    WPARAM mk = 0;
    if (k[VK_LBUTTON] & 0x80) mk |= MK_LBUTTON;
    if (k[VK_RBUTTON] & 0x80) mk |= MK_RBUTTON;
    if (k[VK_MBUTTON] & 0x80) mk |= MK_MBUTTON;
    if (k[VK_SHIFT] & 0x80) mk |= MK_SHIFT;
    if (k[VK_CONTROL] & 0x80) mk |= MK_CONTROL;
    return mk;
}

bool isToggleKey(UINT vk) { return vk == VK_NUMLOCK || vk == VK_CAPITAL || vk == VK_SCROLL; }

// The generic key of a left or right one, and the left one of a generic key.
UINT genericOf(UINT vk) {
    switch (vk) {
    case VK_LSHIFT:
    case VK_RSHIFT: return VK_SHIFT;
    case VK_LCONTROL:
    case VK_RCONTROL: return VK_CONTROL;
    case VK_LMENU:
    case VK_RMENU: return VK_MENU;
    }
    return 0;
}
UINT leftOf(UINT vk) {
    switch (vk) {
    case VK_SHIFT: return VK_LSHIFT;
    case VK_CONTROL: return VK_LCONTROL;
    case VK_MENU: return VK_LMENU;
    }
    return 0;
}

// Sets the key itself, then its generic key, then, for a generic key, its left one; a 0 from
// either helper is skipped. A press of VK_RSHIFT sets VK_RSHIFT and VK_SHIFT, and a press of
// VK_SHIFT sets VK_SHIFT and VK_LSHIFT.
void setKey(std::array<BYTE, 256>& keys, UINT vk, bool down) {
    auto set = [&keys, down](UINT k) {
        if (!k) return;
        // The toggle bit flips only when a key goes from up to down, so auto-repeated presses do
        // not flip it again. Caps Lock goes 0x00, press 0x81, release 0x01, press 0x80.
        if (down && isToggleKey(k) && !(keys[k] & 0x80)) keys[k] ^= 0x01;
        keys[k] = static_cast<BYTE>(down ? keys[k] | 0x80 : keys[k] & ~0x80);
    };
    set(vk);
    set(genericOf(vk));
    set(leftOf(vk));
}

void trackLeave(ThreadQueue& q, HWND target, LRESULT hit) {
    // Tracking is one-shot. The leave is posted unless the pointer is still in the tracked
    // window's client area, and tracking is then cleared. A null target always posts.
    if (!q.leaveTracked || (target == q.leaveTracked && hit == HTCLIENT)) return;
    postTo(q, MSG{q.leaveTracked, WM_MOUSELEAVE, 0, 0, tickCount(), {}});
    q.leaveTracked = nullptr;
}

// A disabled window, and every window inside one, gets no mouse or keyboard input.
bool takesInput(const Window* w) {
    // Walks up through the parents; a parent handle that no longer resolves counts as not taking
    // input.
    while (w) {
        if (!w->enabled) return false;
        if (!w->parent) return true;
        w = findWindow(w->parent);
    }
    return false;
}

// The raw leave of pointerLeft. While a window of the thread has the capture the pointer still
// counts as over it, as for a move off the window.
void routeLeave(ThreadQueue& q, HWND top) {
    // Only a leave of the top-level window holding the tracked window ends the tracking.
    if (!q.capture && q.leaveTracked && topLevelOf(q.leaveTracked) == top) trackLeave(q, nullptr, HTNOWHERE);
}

HWND mouseTarget(const ThreadQueue& q, const MSG& raw) {
    // The wheel goes to the focus, else the active window, never to the window under the pointer.
    if (raw.message == WM_MOUSEWHEEL) return q.focus ? q.focus : q.active;
    return q.capture ? q.capture : windowFromPoint(raw.pt);
}

bool routeMouse(ThreadQueue& q, const MSG& raw, MSG& out, bool remove) {
    if (raw.message == WM_MOUSELEAVE) {
        if (remove) routeLeave(q, raw.hwnd);
        return false;
    }
    const HWND target = mouseTarget(q, raw);
    Window* w = findWindow(target);
    // A peek only reports the target and whether it would take the message: no hit test, no sent
    // messages, no state change, and no check of the thread.
    if (!remove) {
        out = MSG{target, raw.message, 0, 0, raw.time, raw.pt};
        return w != nullptr && takesInput(w);
    }
    // Input for another thread's window, for a disabled window or for no window is dropped, and it
    // ends leave tracking.
    if (!w || w->queue != &q || !takesInput(w)) {
        trackLeave(q, nullptr, HTNOWHERE);
        return false;
    }
    if (raw.message == WM_MOUSEWHEEL) {
        // The key flags go in the low word of wParam and the delta in the high word; lParam keeps
        // screen coordinates.
        out = MSG{target, WM_MOUSEWHEEL, MAKEWPARAM(mouseKeys(q.keys), raw.wParam), MAKELPARAM(raw.pt.x, raw.pt.y),
                  raw.time, raw.pt};
        return true;
    }
    const LPARAM screen = MAKELPARAM(raw.pt.x, raw.pt.y);
    // Under capture every message counts as client-area, so neither WM_NCHITTEST nor WM_SETCURSOR
    // is sent.
    const LRESULT hit = q.capture ? HTCLIENT : send(target, WM_NCHITTEST, 0, screen);
    // The window is looked up again because the handler of the sent message may have destroyed it.
    if (!(w = findWindow(target))) return false;
    trackLeave(q, target, hit);
    UINT message = raw.message;
    if (!q.capture) send(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target), MAKELPARAM(hit, message));
    if (isButtonDown(message)) {
        const HWND top = topLevelOf(target);
        // A press in a top-level window that is not active asks WM_MOUSEACTIVATE. Only MA_ACTIVATE
        // raises and activates the window; with any other answer the press still goes on.
        if (q.active != top) {
            const LRESULT how = send(target, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top), MAKELPARAM(hit, message));
            if (how == MA_ACTIVATE && findWindow(top)) {
                SetWindowPos(top, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
                activate(top, WA_CLICKACTIVE);
            }
        }
    }
    if (isButtonDown(message)) q.lastKeyDown = 0;
    if (!(w = findWindow(target))) return false;
    // Of the non-client mouse messages only a press on the menu bar is made: it opens the menu,
    // whose loop takes the release.
    if (hit == HTMENU && message == WM_LBUTTONDOWN) {
        out = MSG{target, WM_NCLBUTTONDOWN, HTMENU, screen, raw.time, raw.pt};
        return true;
    }
    // The button state is recorded for non-client presses too, before the client-area test drops
    // them.
    if (isButtonDown(message) || isButtonUp(message)) setKey(q.keys, buttonVk(message), isButtonDown(message));
    if (hit != HTCLIENT) return false;

    if (isButtonDown(message)) {
        // A double click needs a class with CS_DBLCLKS, the same button and window, at most 500
        // ms, a press that is not already a double click, and half the double-click rectangle.
        // Presses at 1000 and 1400 ms on one spot make a double click; a third at 1700 ms is a
        // plain press.
        const bool twice = (w->cls->style & CS_DBLCLKS) && q.lastButton == message && q.lastClickWindow == target &&
                           raw.time - q.lastClickTime <= GetDoubleClickTime() && !q.lastWasDoubleClick &&
                           std::abs(raw.pt.x - q.lastClickPos.x) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
                           std::abs(raw.pt.y - q.lastClickPos.y) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2;
        q.lastButton = message;
        q.lastClickWindow = target;
        q.lastClickTime = raw.time;
        q.lastClickPos = raw.pt;
        q.lastWasDoubleClick = twice;
        if (twice) message += 2;  // WM_xBUTTONDOWN -> WM_xBUTTONDBLCLK
    }
    POINT p = raw.pt;
    ScreenToClient(target, &p);
    // lParam holds client coordinates, while pt stays in screen coordinates.
    out = MSG{target, message, mouseKeys(q.keys), MAKELPARAM(p.x, p.y), raw.time, raw.pt};
    return true;
}

// The menu loop's owner comes first, then the foreground window; with neither, input goes to the
// caller's queue.
ThreadQueue& inputQueue() {
    // Input comes from the presenter's thread while the window's thread changes the foreground.
    std::lock_guard<std::recursive_mutex> g(state().mutex);
    Window* w = findWindow(state().menuLoopOwner);
    if (!w) w = findWindow(state().foreground);
    return w ? *w->queue : currentQueue();
}

// The thread of the window under the pointer, when that window is this program's; otherwise the
// queue chosen by inputQueue.
ThreadQueue& pointerQueue(HWND over) {
    {
        std::lock_guard<std::recursive_mutex> g(state().mutex);
        if (Window* w = findWindow(over)) return *w->queue;
    }
    return inputQueue();
}

// Mouse input also comes from the presenter's thread while the window's thread reads the cursor.
void moveCursor(int x, int y) {
    std::lock_guard<std::recursive_mutex> g(state().mutex);
    state().cursorPos = POINT{x, y};
    // Clearing the away flag lets TrackMouseEvent treat the cursor as over a window again.
    state().pointerAway = false;
}

// While a menu loop runs, its owner takes the keys of its thread: the loop reads them there.
HWND keyTarget(const ThreadQueue& q) {
    std::lock_guard<std::recursive_mutex> g(state().mutex);
    const Window* owner = findWindow(state().menuLoopOwner);
    if (owner && owner->queue == &q) return owner->handle;
    return q.focus ? q.focus : q.active;
}

bool isExtendedVk(UINT vk) {
    return (vk >= VK_PRIOR && vk <= VK_DOWN) || vk == VK_INSERT || vk == VK_DELETE || vk == VK_DIVIDE ||
           vk == VK_RCONTROL || vk == VK_RMENU || vk == VK_LWIN || vk == VK_RWIN || vk == VK_APPS || vk == VK_NUMLOCK;
}

// The queue of the thread that takes the keys typed into the top-level window, as inputQueue's,
// but the window's own while no window of the program holds the foreground.
ThreadQueue& keyQueue(HWND over) {
    {
        std::lock_guard<std::recursive_mutex> g(state().mutex);
        Window* w = findWindow(over);
        // Only when neither a menu owner nor a foreground window exists.
        if (w && !findWindow(state().menuLoopOwner) && !findWindow(state().foreground)) return *w->queue;
    }
    return inputQueue();
}

void injectKey(UINT vk, UINT scan, bool extended, bool down, HWND over = nullptr) {
    // Keys come from the presenter's thread too, while the window's thread asks for their state.
    bool wasDown, alt, ctrl;
    {
        UserState& s = state();
        std::lock_guard<std::recursive_mutex> g(s.mutex);
        // Read before the update, so that bit 30 marks auto-repeated presses.
        wasDown = (s.asyncKeys[vk] & 0x80) != 0;
        setKey(s.asyncKeys, vk, down);
        alt = (s.asyncKeys[VK_MENU] & 0x80) != 0;
        ctrl = (s.asyncKeys[VK_CONTROL] & 0x80) != 0;
    }
    // Either Alt key is Alt: its release is a system key too, though Alt is no longer down.
    const bool altKey = vk == VK_MENU || genericOf(vk) == VK_MENU;
    // Alt keys, F10, and any key pressed while Alt is held without Ctrl are system keys, so
    // Ctrl+Alt combinations come as plain keys.
    const bool sys = altKey || vk == VK_F10 || (alt && !ctrl);
    const bool context = altKey ? down : alt;
    // Repeat count 1, the scan code in bits 16–23, extended in 24, context in 29, previous state
    // in 30, and release in 31. A press of scan 0x1E with nothing held gives 0x001E0001, and its
    // release gives 0xC01E0001.
    LPARAM lParam = 1 | LPARAM(scan & 0xFF) << 16;
    if (extended) lParam |= LPARAM(1) << 24;
    if (context) lParam |= LPARAM(1) << 29;
    if (wasDown || !down) lParam |= LPARAM(1) << 30;
    if (!down) lParam |= LPARAM(1) << 31;
    const UINT message = sys ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
    // The cast through DWORD keeps bit 31 from sign-extending into a 64-bit LPARAM.
    postInput(keyQueue(over), MSG{nullptr, message, vk, static_cast<LPARAM>(static_cast<DWORD>(lParam)), tickCount(), {}});
}

// A system cursor's handle is a fixed base plus its id, so equal ids give equal handles.
HCURSOR systemCursor(ULONG_PTR id) { return reinterpret_cast<HCURSOR>(std::uintptr_t(0x600000 + id)); }

}  // namespace

HWND inputTarget(const ThreadQueue& q, const MSG& raw) {
    if (isKey(raw.message)) return keyTarget(q);
    if (raw.message != WM_MOUSELEAVE) return mouseTarget(q, raw);
    // A leave carries the top-level window; the tracked window inside it is reported in its place.
    return q.leaveTracked && topLevelOf(q.leaveTracked) == raw.hwnd ? q.leaveTracked : raw.hwnd;
}

bool routeInput(ThreadQueue& q, const MSG& raw, MSG& out, bool remove) {
    if (!isKey(raw.message)) return routeMouse(q, raw, out, remove);
    if (isTakenKey(raw)) {
        // A key taken elsewhere is never delivered; it only clears lastKeyDown.
        if (remove) q.lastKeyDown = 0;
        return false;
    }
    const HWND target = keyTarget(q);
    const Window* w = findWindow(target);
    if (!w || !takesInput(w)) return false;
    out = raw;
    out.hwnd = target;
    // The thread's key state changes only when the message is removed, so peeking leaves
    // GetKeyState unchanged.
    if (remove) {
        const bool down = raw.message == WM_KEYDOWN || raw.message == WM_SYSKEYDOWN;
        setKey(q.keys, static_cast<UINT>(raw.wParam), down);
        if (down) q.lastKeyDown = static_cast<UINT>(raw.wParam);
    }
    return true;
}

}  // namespace platform::user32

using namespace platform::user32;

SHORT WINAPI GetKeyState(int nVirtKey) {
    // The thread's view, updated as messages are removed. A down key sets the high bits, making
    // the result negative, and the low bit is the toggle: 0x81 gives 0xFF81.
    const BYTE k = currentQueue().keys[nVirtKey & 0xFF];
    return static_cast<SHORT>(((k & 0x80) ? 0xFF80 : 0) | (k & 0x01));
}

SHORT WINAPI GetAsyncKeyState(int vKey) {
    std::lock_guard<std::recursive_mutex> g(state().mutex);
    // The global state, updated at injection time; only the down bit is reported.
    return static_cast<SHORT>((state().asyncKeys[vKey & 0xFF] & 0x80) ? 0x8000 : 0);
}

BOOL WINAPI GetKeyboardState(PBYTE lpKeyState) {
    if (!lpKeyState) return FALSE;
    const auto& keys = currentQueue().keys;
    // Copies all 256 bytes, so the caller's buffer must hold that many.
    std::copy(keys.begin(), keys.end(), lpKeyState);
    return TRUE;
}

BOOL WINAPI TrackMouseEvent(LPTRACKMOUSEEVENT lpEventTrack) {
    if (!lpEventTrack || lpEventTrack->cbSize != sizeof(TRACKMOUSEEVENT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ThreadQueue& q = currentQueue();
    // Without TME_LEAVE nothing is changed and success is returned.
    if (!(lpEventTrack->dwFlags & TME_LEAVE)) return TRUE;
    if (lpEventTrack->dwFlags & TME_CANCEL) {
        // A cancel clears tracking only for the window named.
        if (q.leaveTracked == lpEventTrack->hwndTrack) q.leaveTracked = nullptr;
        return TRUE;
    }
    Window* w = windowOrError(lpEventTrack->hwndTrack);
    if (!w) return FALSE;
    POINT p;
    bool away;
    {
        std::lock_guard<std::recursive_mutex> g(state().mutex);
        p = state().cursorPos;
        away = state().pointerAway;
    }
    // Inside means the pointer has not left the display, this window is the one at the point, and
    // the point lies within its client rectangle.
    const bool inside = !away && windowFromPoint(p) == w->handle && p.x >= w->client.left && p.x < w->client.right &&
                        p.y >= w->client.top && p.y < w->client.bottom;
    if (inside)
        q.leaveTracked = w->handle;
    else
        postTo(q, MSG{w->handle, WM_MOUSELEAVE, 0, 0, tickCount(), {}});
    return TRUE;
}

// The limit used by the double-click test in routeMouse.
UINT WINAPI GetDoubleClickTime() { return 500; }

HCURSOR WINAPI LoadCursorW(HINSTANCE hInstance, LPCWSTR lpCursorName) {
    static const ULONG_PTR known[] = {32512, 32513, 32514, 32515, 32516, 32642, 32643, 32644, 32645, 32646, 32648, 32649};
    const ULONG_PTR id = reinterpret_cast<ULONG_PTR>(lpCursorName);
    // Only these ids with a null instance give a cursor; anything else fails.
    if (!hInstance && IS_INTRESOURCE(lpCursorName))
        for (ULONG_PTR k : known)
            if (k == id) return systemCursor(id);
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

HCURSOR WINAPI SetCursor(HCURSOR hCursor) {
    HCURSOR old = state().cursor;
    state().cursor = hCursor;
    return old;
}

HCURSOR WINAPI GetCursor() { return state().cursor; }

// The cursor is shared by every thread, the presenter's included.
BOOL WINAPI GetCursorPos(LPPOINT lpPoint) {
    if (!lpPoint) return FALSE;
    std::lock_guard<std::recursive_mutex> g(state().mutex);
    *lpPoint = state().cursorPos;
    return TRUE;
}

BOOL WINAPI SetCursorPos(int X, int Y) {
    std::lock_guard<std::recursive_mutex> g(state().mutex);
    state().cursorPos = POINT{X, Y};
    return TRUE;
}

namespace platform::user32 {

void pointerMove(HWND over, POINT at) {
    // The cursor moves before the message is posted, so a handler reading the cursor sees the new
    // position.
    moveCursor(at.x, at.y);
    postInput(pointerQueue(over), MSG{nullptr, WM_MOUSEMOVE, 0, 0, tickCount(), at});
}

void pointerButton(HWND over, UINT button, bool down, POINT at) {
    {
        std::lock_guard<std::recursive_mutex> g(state().mutex);
        state().cursorPos = at;
        state().pointerAway = false;
        setKey(state().asyncKeys, button, down);
    }
    // The press message is chosen first; a release is the next message after it.
    UINT message = button == VK_LBUTTON ? WM_LBUTTONDOWN : button == VK_RBUTTON ? WM_RBUTTONDOWN : WM_MBUTTONDOWN;
    if (!down) ++message;
    postInput(pointerQueue(over), MSG{nullptr, message, 0, 0, tickCount(), at});
}

void pointerWheel(HWND over, int delta, POINT at) {
    moveCursor(at.x, at.y);
    // The delta is cut to 16 bits, so a negative delta keeps its two's complement: -120 gives
    // 0xFF88.
    postInput(pointerQueue(over),
              MSG{nullptr, WM_MOUSEWHEEL, static_cast<WPARAM>(static_cast<WORD>(delta)), 0, tickCount(), at});
}

void keyTakenElsewhere(HWND over) { postInput(pointerQueue(over), kTakenKey); }

void keyFromDisplay(HWND over, UINT vk, bool down) {
    injectKey(vk, layoutScanOfVk(vk), isExtendedVk(vk), down, over);
}

void pointerLeft(HWND top, POINT at) {
    {
        std::lock_guard<std::recursive_mutex> g(state().mutex);
        state().cursorPos = at;
        // With the away flag set, TrackMouseEvent posts a leave at once instead of tracking.
        state().pointerAway = true;
    }
    postInput(pointerQueue(top), MSG{top, WM_MOUSELEAVE, 0, 0, tickCount(), at});
}

}  // namespace platform::user32

namespace platform::testing {

// With no window given, the queue comes from inputQueue: the menu owner's, the foreground's, or
// the caller's.
void mouseMove(int x, int y) { pointerMove(nullptr, POINT{x, y}); }

void mouseButton(UINT button, bool down, int x, int y) { pointerButton(nullptr, button, down, POINT{x, y}); }

void mouseClick(UINT button, int x, int y) {
    mouseButton(button, true, x, y);
    mouseButton(button, false, x, y);
}

void mouseWheel(int delta, int x, int y) { pointerWheel(nullptr, delta, POINT{x, y}); }

void keyDown(UINT vk) { injectKey(vk, layoutScanOfVk(vk), isExtendedVk(vk), true); }
void keyUp(UINT vk) { injectKey(vk, layoutScanOfVk(vk), isExtendedVk(vk), false); }
void pressKey(UINT vk) {
    keyDown(vk);
    keyUp(vk);
}

// The virtual key comes from the layout's mapping of the scan code.
void scanKey(UINT scan, bool extended, bool down) { injectKey(layoutVkOfScan(scan, extended), scan, extended, down); }

// Changes only the toggle bit, in both the global and the calling thread's state, and posts no
// message.
void setToggle(UINT vk, bool on) {
    auto apply = [vk, on](std::array<BYTE, 256>& keys) {
        keys[vk] = static_cast<BYTE>(on ? keys[vk] | 0x01 : keys[vk] & ~0x01);
    };
    {
        std::lock_guard<std::recursive_mutex> g(state().mutex);
        apply(state().asyncKeys);
    }
    apply(currentQueue().keys);
}

// Only the global state changes; GetKeyState on any thread is unaffected.
void setAsyncKey(UINT vk, bool down) {
    std::lock_guard<std::recursive_mutex> g(state().mutex);
    setKey(state().asyncKeys, vk, down);
}

}  // namespace platform::testing
