// The display's focus and the stand-in's activation.
#include "user32/X11Focus.h"

#include "user32/UserState.h"
#include "user32/X11Windows.h"

namespace platform::user32 {
namespace {

// Whether the event tells of the focus itself moving: not of a keyboard grab beginning or ending
// (a window manager's key binding, a menu), nor of the window under the pointer while the focus
// follows the pointer.
bool focusMoved(const XFocusChangeEvent& f) {
    if (f.mode != NotifyNormal && f.mode != NotifyWhileGrabbed) return false;
    return f.detail == NotifyAncestor || f.detail == NotifyVirtual || f.detail == NotifyNonlinear ||
           f.detail == NotifyNonlinearVirtual;
}

// The stand-in's active window, on the screen: the one that has the keyboard where no window
// manager gives it.
bool onScreen(const tShown& s) {
    return s.view.visible && !s.view.minimized && s.mapped && !s.iconified && !s.closedFromOutside;
}
bool keepsKeys(const tShown& s) { return s.view.active && onScreen(s); }

}  // namespace

void X11Focus::handle(X11Windows& windows, const tShown& s, const XEvent& e) {
    if (!focusMoved(e.xfocus)) return;
    const HWND hwnd = s.view.hwnd;
    if (e.type == FocusIn) {
        // The window manager gave the window the focus (the user clicked its frame, switched to
        // it with the keys, or chose it in a task bar), or the presenter did where none runs.
        focused_ = s.xwin;
        // Kept for the window itself until its activation is seen: a focus that falls to nobody
        // meanwhile comes back to it all the same.
        if (lostToAnother_ != hwnd) lostToAnother_ = nullptr;
        follow(s);
        // A disabled window takes no activation, as on Win32: one the manager focused of its own
        // accord (xfwm4 may focus a window mapped just before the box that disabled it) passes the
        // focus on to that box.
        if (!s.view.enabled) windows.passFocusFromDisabled(s);
        return;
    }
    if (focused_ == s.xwin) focused_ = 0;
    undecided_ = nullptr;
    lostUnlessOurs(windows, hwnd);
}

void X11Focus::activeWindowNamed(X11Windows& windows, const XEvent& e) {
    if (e.type != PropertyNotify || e.xproperty.window != x_.root() || e.xproperty.atom != x_.atoms().netActive ||
        !undecided_)
        return;
    const HWND hwnd = undecided_;
    undecided_ = nullptr;
    lostUnlessOurs(windows, hwnd);
}

// Another window of the program takes the focus (its FocusIn follows), or it went back to the root
// with the window gone from the screen, which no other program chose; a window manager may pass
// it on from there, and names the window it passed it to. Only the focus on a window of another
// program takes the activation from the program.
void X11Focus::lostUnlessOurs(X11Windows& windows, HWND hwnd) {
    ::Window to = None;
    int revert = 0;
    XGetInputFocus(x_.display(), &to, &revert);
    if (windows.byX(to)) return;
    if (to == None || to == PointerRoot) {
        undecided_ = hwnd;
        return;
    }
    lostToAnother_ = hwnd;
    followDisplayFocus(hwnd, false);
}

void X11Focus::follow(const tShown& s) {
    // Even a window its thread last said was active: the thread may have been told since to let
    // the activation go, and follows in order.
    followDisplayFocus(s.view.hwnd, true);
}

// On Win32 a click on the desktop activates the desktop, and the program's active window loses
// the activation as it does to another program; most window managers move no focus for it, so
// the stand-in takes it from the window itself. The display's focus stays where it is, so a press
// on the window that still has it (on the window or its frame) gives the activation back, as a key
// typed into it does: the manager, focusing a window that has the focus already, tells nothing,
// and may keep the click for itself.
void X11Focus::pressedAnywhere(X11Windows& windows) {
    const ::Window under = x_.topLevelUnderPointer();
    if (under == None) {
        HWND active;
        {
            std::lock_guard<std::recursive_mutex> g(state().mutex);
            active = state().foreground;
        }
        if (active) followDisplayFocus(active, false);
        return;
    }
    tShown* s = focused_ ? windows.byX(focused_) : nullptr;
    if (!s) return;
    // The frame holding the window, looked up once for each frame it is put in.
    if (!s->topLevel) s->topLevel = x_.topLevelOf(s->xwin);
    if (s->topLevel == under) follow(*s);
}

bool X11Focus::focused(const tShown& s) const { return s.xwin != 0 && s.xwin == focused_; }

void X11Focus::bringForward(const tShown& s, eForegroundAsker asker) {
    Display* d = x_.display();
    x_.askActivation(s.xwin, asker);
    const bool managed = x_.hasWindowManager();
    XRaiseWindow(d, s.xwin);
    if (s.caption.xwin) XRaiseWindow(d, s.caption.xwin);
    // Without a window manager nobody gives the active window the keyboard, and the keys go to
    // whatever window is under the pointer; the active window keeps them wherever it is.
    if (!managed && s.mapped && !s.iconified) XSetInputFocus(d, s.xwin, RevertToPointerRoot, CurrentTime);
}

// A focus lost to the root waits no more for the manager to name the window it passed it on to:
// none will, and no other program took it. A manager killed leaves the focus to the pointer, or to
// nobody; the stand-in's active window, on the screen, takes the keyboard, as wherever none runs.
// A manager ending in order may first have put the focus on a window of its own, which took the
// activation from the window: that window takes back a keyboard nobody has.
void X11Focus::managerEnded(X11Windows& windows) {
    undecided_ = nullptr;
    endHeard_ = true;
    windows.forEachShown([&](const tShown& s) {
        if (keepsKeys(s))
            XSetInputFocus(x_.display(), s.xwin, RevertToPointerRoot, CurrentTime);
        else if (lostToTheManager(s))
            takeKeysFromNobody(s);
    });
}

// The window whose focus went to another program's window, which may have been the manager's own
// on its way out (a frame, a window of its own that held the focus for a moment).
bool X11Focus::lostToTheManager(const tShown& s) const {
    return s.view.hwnd == lostToAnother_ && s.view.enabled && onScreen(s);
}

// A manager's end may be heard of before the server gives its windows back to the root (it ends
// in steps, or lets go of the windows last): the unmapping on the way takes the focus from the
// active window, and it takes back the keyboard once mapped again, as it did when the end was
// heard of. Only a keyboard nobody has: a window of another program keeps it.
void X11Focus::mappedAgain(const tShown& s) {
    if (keepsKeys(s)) takeKeysFromNobody(s);
}

// Only a keyboard nobody has, and only where no manager gives it: a window of another program
// keeps it.
void X11Focus::takeKeysFromNobody(const tShown& s) {
    ::Window to = None;
    int revert = 0;
    XGetInputFocus(x_.display(), &to, &revert);
    if (to == s.xwin || (to != None && to != PointerRoot && to != x_.root()) || x_.hasWindowManager()) return;
    XSetInputFocus(x_.display(), s.xwin, RevertToPointerRoot, CurrentTime);
}

// Only after a manager's end was heard, and until one runs again: a manager that has just started
// may still be on its way to giving the focus to a window, which the presenter, knowing of no
// manager yet, must not take from it. A manager on its way out may have put the focus on its frame
// for a moment, which took the activation from the window as another program's window does; with
// the frame gone and nobody's window chosen instead, that window takes it back, as Win32 activates
// the next window when the foreground one goes.
void X11Focus::wentToNobody(X11Windows& windows, const XEvent& e) {
    if (!endHeard_ || e.type != FocusIn || e.xfocus.window != x_.root() || e.xfocus.mode == NotifyGrab ||
        e.xfocus.mode == NotifyUngrab)
        return;
    const int detail = e.xfocus.detail;
    if (detail != NotifyPointerRoot && detail != NotifyDetailNone && detail != NotifyInferior) return;
    if (x_.hasWindowManager()) {
        endHeard_ = false;
        return;
    }
    windows.forEachShown([&](const tShown& s) {
        if (keepsKeys(s) || lostToTheManager(s)) takeKeysFromNobody(s);
    });
}

}  // namespace platform::user32
