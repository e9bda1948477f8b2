// The display's input entering the stand-in.
#include "user32/X11Input.h"

#include "user32/Input.h"
#include "user32/UserState.h"
#include "user32/X11Focus.h"
#include "user32/X11Menus.h"

#include "platform/testing/user.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace platform::user32 {

UINT vkOfKeysym(KeySym k) {
    if (k >= XK_a && k <= XK_z) return static_cast<UINT>('A' + (k - XK_a));
    if (k >= XK_A && k <= XK_Z) return static_cast<UINT>('A' + (k - XK_A));
    if (k >= XK_0 && k <= XK_9) return static_cast<UINT>('0' + (k - XK_0));
    if (k >= XK_F1 && k <= XK_F12) return static_cast<UINT>(VK_F1 + (k - XK_F1));
    switch (k) {
    case XK_Return: case XK_KP_Enter: return VK_RETURN;
    case XK_Escape: return VK_ESCAPE;
    case XK_Tab: case XK_ISO_Left_Tab: return VK_TAB;
    case XK_BackSpace: return VK_BACK;
    case XK_space: return VK_SPACE;
    case XK_Delete: return VK_DELETE;
    case XK_Insert: return VK_INSERT;
    case XK_Home: return VK_HOME;
    case XK_End: return VK_END;
    case XK_Prior: return VK_PRIOR;
    case XK_Next: return VK_NEXT;
    case XK_Left: return VK_LEFT;
    case XK_Right: return VK_RIGHT;
    case XK_Up: return VK_UP;
    case XK_Down: return VK_DOWN;
    case XK_Shift_L: return VK_LSHIFT;
    case XK_Shift_R: return VK_RSHIFT;
    case XK_Control_L: return VK_LCONTROL;
    case XK_Control_R: return VK_RCONTROL;
    case XK_Alt_L: return VK_LMENU;
    case XK_Alt_R: return VK_RMENU;
    case XK_Caps_Lock: return VK_CAPITAL;
    case XK_Num_Lock: return VK_NUMLOCK;
    case XK_minus: return VK_OEM_MINUS;
    case XK_equal: return VK_OEM_PLUS;
    case XK_comma: return VK_OEM_COMMA;
    case XK_period: return VK_OEM_PERIOD;
    }
    return 0;
}

void followOnWindowThread(HWND hwnd, int dx, int dy, const SIZE* clientSize) {
    const bool sized = clientSize != nullptr;
    const SIZE size = sized ? *clientSize : SIZE{};
    runOnWindowThread(hwnd, [hwnd, dx, dy, size, sized] {
        RECT r, c;
        if (!GetWindowRect(hwnd, &r) || !GetClientRect(hwnd, &c)) return;
        UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
        if (!sized) flags |= SWP_NOSIZE;
        SetWindowPos(hwnd, nullptr, r.left + dx, r.top + dy, size.cx + (r.right - r.left) - c.right,
                     size.cy + (r.bottom - r.top) - c.bottom, flags);
    });
}

void X11Input::topLevel(tShown& s, XEvent& e) {
    const HWND hwnd = s.view.hwnd;
    const POINT origin = s.origin();
    switch (e.type) {
    case ButtonPress:
    case ButtonRelease: {
        const bool down = e.type == ButtonPress;
        if (down) windows_.takeFocusOnClick(s);
        if (down && !s.view.enabled) windows_.bringForwardWhatDisabled(s);
        const POINT at{origin.x + e.xbutton.x, origin.y + e.xbutton.y};
        switch (e.xbutton.button) {
        case Button1: pointerButton(hwnd, VK_LBUTTON, down, at); break;
        case Button2: pointerButton(hwnd, VK_MBUTTON, down, at); break;
        case Button3: pointerButton(hwnd, VK_RBUTTON, down, at); break;
        case Button4: if (down) pointerWheel(hwnd, WHEEL_DELTA, at); break;
        case Button5: if (down) pointerWheel(hwnd, -WHEEL_DELTA, at); break;
        }
        break;
    }
    case MotionNotify:
        pointerMove(hwnd, POINT{origin.x + e.xmotion.x, origin.y + e.xmotion.y});
        break;
    case LeaveNotify:
        // A grab (another program's, or a menu's of this one) only moves where the pointer's
        // events go; a leave into a window inside this one is no leave. The leave at the end of
        // the window's own grab (a button released off the window) is the pointer leaving.
        if (e.xcrossing.mode != NotifyGrab && e.xcrossing.detail != NotifyInferior)
            pointerLeft(hwnd, POINT{origin.x + e.xcrossing.x, origin.y + e.xcrossing.y});
        break;
    case KeyPress:
    case KeyRelease: {
        // The key says the window has the keyboard on the display, which its thread may not have
        // heard of yet: it is activated first, and the key waits there for it.
        focus_.follow(s);
        keyed_ = hwnd;
        const UINT vk = vkOfKeysym(XLookupKeysym(&e.xkey, 0));
        if (vk) keyFromDisplay(hwnd, vk, e.type == KeyPress);
        break;
    }
    case FocusOut:
        // Another client grabbed the keyboard while the window had it: a window manager's key
        // binding (Alt+F4, Alt+Tab) takes its key so, and the key never comes here.
        if (e.xfocus.mode == NotifyGrab) keyTakenElsewhere(hwnd);
        break;
    case ClientMessage:
        if (e.xclient.message_type == x_.atoms().protocols &&
            static_cast<Atom>(e.xclient.data.l[0]) == x_.atoms().deleteWindow && s.view.enabled)
            PostMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);  // none to a disabled window
        break;
    }
}

// Alt or F10 released after a button went down meanwhile, wherever it went down (on another
// program's window, the desktop, the tray icon dragged with Alt held through the window
// manager), does not select the menu bar: the press counts as a key pressed with it.
void X11Input::buttonPressedAnywhere() {
    if (GetAsyncKeyState(VK_MENU) || GetAsyncKeyState(VK_F10)) keyTakenElsewhere(keyed_);
}

bool X11Input::originOf(::Window xwin, POINT& origin) {
    if (menus_.originOf(xwin, origin)) return true;
    const tShown* s = windows_.byX(xwin);
    if (!s) return false;
    origin = s->origin();
    return true;
}

bool X11Input::toMenu(XEvent& e) {
    tMenuInput in;
    int x, y;
    switch (e.type) {
    case MotionNotify:
        in.kind = tMenuInput::eKind::Move;
        x = e.xmotion.x, y = e.xmotion.y;
        break;
    case ButtonPress:
    case ButtonRelease:
        if (e.xbutton.button > Button3) return true;
        in.kind = e.type == ButtonPress ? tMenuInput::eKind::Press : tMenuInput::eKind::Release;
        x = e.xbutton.x, y = e.xbutton.y;
        break;
    case KeyPress:
    case KeyRelease: {
        // Keys enter the thread's queue as they do for windows: the loop reads them there.
        const UINT vk = vkOfKeysym(XLookupKeysym(&e.xkey, 0));
        if (vk) e.type == KeyPress ? testing::keyDown(vk) : testing::keyUp(vk);
        return true;
    }
    default: return false;
    }
    if (e.type == ButtonRelease)
        testing::setAsyncKey(e.xbutton.button == Button1   ? VK_LBUTTON
                             : e.xbutton.button == Button2 ? VK_MBUTTON
                                                           : VK_RBUTTON,
                             false);
    POINT origin;
    if (originOf(e.xany.window, origin)) {
        in.at = POINT{origin.x + x, origin.y + y};
    } else {
        const int rootX = e.type == MotionNotify ? e.xmotion.x_root : e.xbutton.x_root;
        const int rootY = e.type == MotionNotify ? e.xmotion.y_root : e.xbutton.y_root;
        in.at = POINT{rootX, rootY};
    }
    menus_.input(in);
    return true;
}

}  // namespace platform::user32
