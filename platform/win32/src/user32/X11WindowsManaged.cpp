// What the window manager and the screen do to the top-level windows, as the presenter hears of
// it: a manager framing a window and giving it back, moving, sizing, iconifying and mapping it
// again, a manager's end, another client destroying a window, the screen changing its size. The
// window's own life (made, shown, drawn, hidden, destroyed by the program) is in X11Windows.cpp.
#include "user32/X11Windows.h"

#include "user32/X11Captions.h"
#include "user32/X11Focus.h"
#include "user32/X11Input.h"
#include "user32/X11Menus.h"

#include <X11/Xutil.h>

#include <algorithm>

namespace platform::user32 {

using gdi32::intersectRects;
using gdi32::isEmptyRect;

bool X11Windows::handle(XEvent& e, bool& sent) {
    switch (e.type) {
    case Expose: case UnmapNotify: case ConfigureNotify: case MapNotify: case DestroyNotify: case ReparentNotify:
    case PropertyNotify: break;
    default: return false;
    }
    tShown* s = byX(e.xany.window);
    if (!s) return false;
    if (e.type == DestroyNotify) {
        destroyedFromOutside(*s);
        sent = true;
        return true;
    }
    sent = structure(s->view.hwnd, *s, e);
    return true;
}

// Only a window the presenter still shows can be destroyed from outside (its own are forgotten
// before they go): the user closed it through the window manager, or another client destroyed it.
// It is closed as by its close button; hidden and shown again, it gets a new X window.
void X11Windows::destroyedFromOutside(tShown& s) {
    forget(s);
    s.closedFromOutside = true;
    s.mapped = false;
    PostMessageW(s.view.hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
}

// The window manager iconified a window the program shows (or another program unmapped it where
// none runs): its caption goes at once, and the window is minimized on its thread.
void X11Windows::iconifiedFromOutside(tShown& s) {
    if (!s.mapped || s.iconified || !s.view.visible) return;
    s.iconified = true;
    captions_.hide(s);
    PostMessageW(s.view.hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
}

bool X11Windows::structure(HWND hwnd, tShown& s, XEvent& e) {
    const POINT origin = s.origin();
    switch (e.type) {
    case Expose: {
        const RECT r{e.xexpose.x, e.xexpose.y, e.xexpose.x + e.xexpose.width, e.xexpose.y + e.xexpose.height};
        put(s, r);
        const RECT client = intersectRects(RECT{r.left, r.top - s.bar, r.right, r.bottom - s.bar},
                                           RECT{0, 0, s.width, s.height - s.bar});
        if (!isEmptyRect(client)) InvalidateRect(hwnd, &client, FALSE);
        return true;
    }
    case UnmapNotify: {
        // The window manager iconified a window the program shows, or it is being destroyed from
        // outside (its unmapping comes first), which must not leave it minimized.
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(x_.display(), s.xwin, &attributes)) {
            destroyedFromOutside(s);
            return true;
        }
        // An unmapping from before the program mapped the window again is its own hiding, read late.
        if (e.xunmap.serial < s.mapSerial) return false;
        // A window reparented while mapped is unmapped and mapped again by the server at once (a
        // window manager that starts frames the window so, and one that ends gives it back to the
        // root), and a manager that ends may unmap the window itself before it gives it back and
        // maps it again. Neither is minimizing, and taking it for one would set the manager and
        // the program minimizing and restoring the window in turn: a manager that minimizes a
        // window says so in its WM_STATE. Where none runs, another program unmapped it.
        if (attributes.map_state != IsUnmapped) return false;
        if (x_.hasWindowManager() && x_.wmStateOf(s.xwin) != IconicState) return false;
        iconifiedFromOutside(s);
        return false;
    }
    case PropertyNotify: {
        // A window manager may mark the window iconic only after it unmapped it (openbox does):
        // the window is minimized then, if it is still unmapped. A marking from before the program
        // mapped the window again tells of an iconifying that the mapping undid.
        if (e.xproperty.atom != x_.atoms().wmState || e.xproperty.serial < s.mapSerial) return false;
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(x_.display(), s.xwin, &attributes) || attributes.map_state != IsUnmapped ||
            x_.wmStateOf(s.xwin) != IconicState)
            return false;
        iconifiedFromOutside(s);
        return false;
    }
    case ConfigureNotify: {
        // The window manager (or the user through it) moved or resized the window: the
        // stand-in's window follows, on its own thread; a window of fixed size keeps its size.
        if (e.xconfigure.serial < s.configureSerial) return false;
        s.configuredWidth = e.xconfigure.width;
        s.configuredHeight = e.xconfigure.height;
        // Where the window is on the screen: a window manager that framed the window tells it in
        // an event of its own (sent, in root coordinates), as it moves the frame; the server's
        // events then tell the place in the frame. The window's place read from the server
        // instead would be wherever the window manager's frame is for the moment, on its way in
        // or out of the icon, say.
        if (e.xconfigure.send_event || !s.framed) {
            const POINT told{e.xconfigure.x, e.xconfigure.y};
            // A window manager may tell of a place asked for earlier after the program asked for
            // the next one: that place is not where the window is going, and following it would
            // move the window back.
            const auto asked = std::find_if(s.movesAsked.begin(), s.movesAsked.end(),
                                            [&](POINT p) { return p.x == told.x && p.y == told.y; });
            const bool stale = asked != s.movesAsked.end() && asked + 1 != s.movesAsked.end();
            s.movesAsked.erase(s.movesAsked.begin(), asked == s.movesAsked.end() ? asked : asked + 1);
            if (stale) return false;
            s.at = told;
        }
        // A window the program hid stays where the program has it: the window manager letting go
        // of it puts it where it likes (metacity where its frame was, the title bar's height
        // higher), and it is put back before it shows again.
        if (s.view.minimized || !s.view.visible || s.awaitingRelease) return false;
        const bool sized = e.xconfigure.width != s.width || e.xconfigure.height != s.height;
        if (sized && s.view.fixedSize) {
            sizeXWindow(s);
            return true;
        }
        const int x = s.at.x;
        const int y = s.at.y;
        const int dx = x - origin.x;
        const int dy = y - origin.y;
        if (dx == 0 && dy == 0 && !sized) return false;
        // The menu bar keeps its height above the client area.
        const int cw = e.xconfigure.width;
        const int ch = std::max(0, e.xconfigure.height - s.bar);
        s.view.client = RECT{x, y + s.bar, x + cw, y + s.bar + ch};
        const SIZE client{cw, ch};
        followOnWindowThread(hwnd, dx, dy, sized ? &client : nullptr);
        return false;
    }
    case ReparentNotify: {
        s.framed = e.xreparent.parent != x_.root();
        s.topLevel = 0;
        // Framed by a manager that starts, the window sits in a frame made just now, on top of
        // the root's windows and over the open menus; back on the root (the manager let go of it,
        // or ended) it lands on top as well, and, shown again, it is mapped on top.
        if (s.framed) {
            menus_.raiseOpen();
            return false;
        }
        // Given back where the manager likes (metacity where its frame was, the title bar's height
        // higher), the window goes back to where the program has it, under its own caption.
        s.at = POINT{e.xreparent.x, e.xreparent.y};
        const bool shown = s.awaitingRelease;
        if (shown)
            released(s);
        else if (s.view.visible && !s.view.minimized)
            moveToProgramsPlace(s);
        menus_.raiseOpen();
        return shown;
    }
    case MapNotify:
        // Mapped again from outside (the window manager, or another program where none runs),
        // also before the window's thread took the minimize its unmapping asked for: it comes
        // back with its caption at once, and restored. A mapping from before the program hid or
        // minimized the window again is the program's own, read late.
        if (e.xmap.serial < s.unmapSerial) return false;
        focus_.mappedAgain(s);
        menus_.mappedAgain(s.xwin);
        if (s.view.minimized || s.iconified) {
            s.iconified = false;
            captions_.show(s);
            PostMessageW(hwnd, WM_SYSCOMMAND, SC_RESTORE, 0);
        }
        return false;
    }
    return false;
}

// The window manager let go of a window the program hid (it put it back on the root, or ended):
// one the program shows again meanwhile is shown now, moved first from where the manager left it
// to where the program has it, and activated as the program asked.
void X11Windows::released(tShown& s) {
    s.awaitingRelease = false;
    if (!s.view.visible) return;
    tWindowView view = s.view;
    s.view.visible = false;
    s.view.active = false;
    apply(view.hwnd, std::move(view), false);
}

// A manager that starts later takes a window it finds mapped in the state the one before marked it
// with (WM_STATE, and _NET_WM_STATE hidden): one that dead manager iconified, given back mapped by
// the server and restored, would be iconified again. The marks go with the manager that made them
// (the program sets neither on its windows): no manager runs to say what state a window is in.
void X11Windows::managerEnded() {
    const Atom netState = XInternAtom(x_.display(), "_NET_WM_STATE", False);
    for (auto& entry : shown_) {
        if (entry.second.closedFromOutside) continue;
        XDeleteProperty(x_.display(), entry.second.xwin, x_.atoms().wmState);
        XDeleteProperty(x_.display(), entry.second.xwin, netState);
    }
    focus_.managerEnded(*this);
}

void X11Windows::followScreen(SIZE screen) {
    for (auto& entry : shown_) bringOnScreen(entry.second, screen);
}

// A window the screen does not show enough of to reach (its caption, say) is moved, on its own
// thread, to the nearest place where it shows whole, or from the screen's top left corner where it
// is bigger than the screen: as Win32 does with the windows a change of display leaves off it.
void X11Windows::bringOnScreen(tShown& s, SIZE screen) {
    if (!s.view.visible || s.view.minimized || s.closedFromOutside) return;
    const RECT& r = s.view.window;
    const RECT seen = intersectRects(r, RECT{0, 0, screen.cx, screen.cy});
    constexpr int kReachable = 32;  // of the window on the screen, each way, to take hold of it
    const int width = r.right - r.left, height = r.bottom - r.top;
    if (seen.right - seen.left >= std::min(kReachable, width) && seen.bottom - seen.top >= std::min(kReachable, height))
        return;
    const int left = std::max(0, std::min<int>(r.left, screen.cx - width));
    const int top = std::max(0, std::min<int>(r.top, screen.cy - height));
    followOnWindowThread(s.view.hwnd, left - r.left, top - r.top, nullptr);
}

}  // namespace platform::user32
