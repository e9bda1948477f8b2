// The captions the presenter draws where no window manager does.
#include "user32/X11Captions.h"

#include "user32/ChromePaint.h"
#include "user32/X11Input.h"

#include <X11/Xutil.h>

namespace platform::user32 {
namespace {

bool sameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

bool inside(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// The close box: a square at the right end, kCloseBoxInset in from the caption's edges.
RECT closeBoxIn(int width, int height) {
    const int side = std::max(0, height - 2 * kCloseBoxInset);
    return RECT{width - kCloseBoxInset - side, kCloseBoxInset, width - kCloseBoxInset, kCloseBoxInset + side};
}

}  // namespace

void X11Captions::sync(tShown& s, const tWindowView& old) {
    tCaptionShown& c = s.caption;
    watch();
    if (!s.view.visible || gdi32::isEmptyRect(s.view.caption)) {
        drop(s);
        return;
    }
    // Kept while the window is minimized, to come back as it was. Minimized on the display, that
    // is: one iconified or mapped again from outside goes or comes with its window, also while
    // the window's thread has not yet taken the minimize or the restore that this asked for.
    if (s.iconified) {
        hide(s);
        return;
    }
    const RECT& r = s.view.caption;
    const int w = r.right - r.left;
    const int h = r.bottom - r.top;
    if (!c.xwin) {
        // A manager as last heard of (followManager keeps it) is not asked for again: a round
        // trip at each change of a window is felt on a display far away. Only a caption about to
        // be made asks the server, for a sign that tells no event (the root's redirection held).
        if (!managed_ && !x_.hasWindowManager()) create(s);
        return;
    } else if (!c.mapped) {
        if (!sameRect(r, c.at)) {
            XMoveResizeWindow(x_.display(), c.xwin, r.left, r.top, static_cast<unsigned>(w), static_cast<unsigned>(h));
            if (w != c.at.right - c.at.left || h != c.at.bottom - c.at.top) makeImage(s);
            c.at = r;
        }
        if (old.title != s.view.title) x_.nameWindow(c.xwin, s.view.title);
        draw(s);
        show(s);
        return;
    } else if (!sameRect(r, c.at)) {
        const bool sized = w != c.at.right - c.at.left || h != c.at.bottom - c.at.top;
        XMoveResizeWindow(x_.display(), c.xwin, r.left, r.top, static_cast<unsigned>(w), static_cast<unsigned>(h));
        if (sized) makeImage(s);
        c.at = r;
        if (!sized) return;
    } else if (old.title == s.view.title && old.active == s.view.active && old.closeBox == s.view.closeBox) {
        return;
    }
    if (old.title != s.view.title) x_.nameWindow(c.xwin, s.view.title);
    draw(s);
}

void X11Captions::watch() {
    if (watching_) return;
    watchManager();
    managed_ = x_.hasWindowManager();
}

// Whether a manager runs is asked again only when something says it may have changed: it takes
// the manager selection (and says so on the root), names its check window on the root, or frames
// a window of the presenter's (one that holds the root's redirection and nothing else); it ends,
// and the windows that said it ran go with it, or gives a window back to the root (a manager
// killed: the server does).
bool X11Captions::followManager(X11Windows& windows, const XEvent& e) {
    if (!watching_ || !tellsOfManager(windows, e)) return false;
    watchManager();
    const bool managed = x_.hasWindowManager();
    const bool ended = managed_ && !managed;
    managed_ = managed;
    bool changed = false;
    windows.forEachShown([&](tShown& s) {
        if (managed && s.caption.xwin) {
            drop(s);
            changed = true;
        } else if (!managed && !s.caption.xwin && wanted(s)) {
            create(s);
            changed = true;
        }
    });
    if (ended) windows.managerEnded();
    return changed;
}

bool X11Captions::tellsOfManager(X11Windows& windows, const XEvent& e) const {
    switch (e.type) {
    case ClientMessage:
        return e.xclient.window == x_.root() && e.xclient.message_type == x_.atoms().manager &&
               static_cast<Atom>(e.xclient.data.l[1]) == x_.atoms().windowManager;
    case PropertyNotify:
        return e.xproperty.window == x_.root() && e.xproperty.atom == x_.atoms().supportingCheck;
    case DestroyNotify:
        return e.xdestroywindow.window != None &&
               (e.xdestroywindow.window == managerOwner_ || e.xdestroywindow.window == managerCheck_);
    case ReparentNotify:
        return windows.byX(e.xreparent.window) != nullptr;
    }
    return false;
}

// The manager's windows are watched from the moment they are known, so that its end is heard
// of; one gone before the watch began is no sign of a manager any more when it is asked for. They
// are taken as they are now, never by the numbers kept: a manager started again gets the same
// window numbers from the server as the one that ended, whose check window stays named on the
// root after it. Each is watched before it is asked whether it still lives, so that its end comes
// either before the answer or as an event after it. The root keeps the events the connection
// chose for it.
void X11Captions::watchManager() {
    Display* d = x_.display();
    const ::Window owner = XGetSelectionOwner(d, x_.atoms().windowManager);
    ::Window check = x_.checkWindowOf(x_.root());
    for (const ::Window w : {owner, check})
        if (w != None && w != x_.root()) XSelectInput(d, w, StructureNotifyMask);
    if (check != None && x_.checkWindowOf(check) != check) check = None;  // a dead manager's, left behind
    managerOwner_ = owner;
    managerCheck_ = check;
    watching_ = true;
}

// A caption as sync makes it: for a window shown, not minimized, with a caption.
bool X11Captions::wanted(const tShown& s) {
    return s.mapped && !s.iconified && !s.closedFromOutside && s.view.visible && !s.view.minimized &&
           !gdi32::isEmptyRect(s.view.caption);
}

void X11Captions::create(tShown& s) {
    Display* d = x_.display();
    tCaptionShown& c = s.caption;
    const RECT& r = s.view.caption;
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    c.xwin = XCreateWindow(d, x_.root(), r.left, r.top, static_cast<unsigned>(r.right - r.left),
                           static_cast<unsigned>(r.bottom - r.top), 0, CopyFromParent, InputOutput, CopyFromParent,
                           CWOverrideRedirect, &attributes);
    XSelectInput(d, c.xwin, ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask);
    x_.setClass(c.xwin, "ZtCaption");
    x_.nameWindow(c.xwin, s.view.title);
    c.gc = XCreateGC(d, c.xwin, 0, nullptr);
    c.at = r;
    makeImage(s);
    byX_[c.xwin] = s.view.hwnd;
    // Mapped once its picture is there (sync draws it next).
    draw(s);
    show(s);
}

void X11Captions::hide(tShown& s) {
    tCaptionShown& c = s.caption;
    if (!c.xwin || !c.mapped) return;
    XUnmapWindow(x_.display(), c.xwin);
    c.mapped = false;
}

// Just above its own window, and so below the windows it owns: the window may come up anywhere
// in the stacking order (mapped again by another program where it was), and whoever raised it
// raises its owned windows after it.
void X11Captions::show(tShown& s) {
    tCaptionShown& c = s.caption;
    if (!c.xwin || c.mapped) return;
    XWindowChanges above{};
    above.sibling = s.xwin;
    above.stack_mode = Above;
    if (!s.framed) XConfigureWindow(x_.display(), c.xwin, CWSibling | CWStackMode, &above);
    XMapWindow(x_.display(), c.xwin);
    c.mapped = true;
}

void X11Captions::makeImage(tShown& s) {
    tCaptionShown& c = s.caption;
    dropImage(c);
    const int w = std::max<int>(1, s.view.caption.right - s.view.caption.left);
    const int h = std::max<int>(1, s.view.caption.bottom - s.view.caption.top);
    c.image = x_.plainImage(w, h);
    c.picture = XCreatePixmap(x_.display(), c.xwin, static_cast<unsigned>(w), static_cast<unsigned>(h),
                              static_cast<unsigned>(DefaultDepth(x_.display(), x_.screen())));
    XSetWindowBackgroundPixmap(x_.display(), c.xwin, c.picture);
}

void X11Captions::dropImage(tCaptionShown& c) {
    if (c.image) XDestroyImage(c.image);
    c.image = nullptr;
    if (c.picture) XFreePixmap(x_.display(), c.picture);  // the window keeps its own reference
    c.picture = 0;
}

void X11Captions::drop(tShown& s) {
    tCaptionShown& c = s.caption;
    if (!c.xwin) return;
    dropImage(c);
    XFreeGC(x_.display(), c.gc);
    byX_.erase(c.xwin);  // events still queued for it are dropped
    XDestroyWindow(x_.display(), c.xwin);
    c = tCaptionShown{};
}

void X11Captions::draw(tShown& s) {
    XImage* image = s.caption.image;
    const int w = image->width;
    const int h = image->height;
    const std::uint32_t back = s.view.active ? kMenuHot : kCaptionInactive;
    const std::uint32_t ink = s.view.active ? kMenuHotText : kMenuText;
    fillPixels(image, w, h, RECT{0, 0, w, h}, back);
    int textRight = w - kCaptionTextGap;
    if (s.view.closeBox) {
        const RECT box = closeBoxIn(w, h);
        textRight = box.left - kCaptionTextGap;
        fillPixels(image, w, h, box, kMenuBorder);
        fillPixels(image, w, h, RECT{box.left + 1, box.top + 1, box.right - 1, box.bottom - 1}, kBoxButtonFace);
        // A cross, one diagonal row at a time.
        const int in = kCloseCrossInset;
        const int n = box.right - box.left - 2 * in;
        for (int i = 0; i < n; ++i) {
            const int y = box.top + in + i;
            fillPixels(image, w, h, RECT{box.left + in + i, y, box.left + in + kCloseCrossThickness + i, y + 1},
                       kMenuText);
            fillPixels(image, w, h, RECT{box.right - in - kCloseCrossThickness - i, y, box.right - in - i, y + 1},
                       kMenuText);
        }
    }
    // The title stops short of the close box.
    drawText(image, std::max(0, textRight), h, kCaptionTextLeft, h / 2 + kCaptionBaselineBelowMiddle, s.view.title,
             ink);
    // Into the background first, then the window shows its background anew.
    XPutImage(x_.display(), s.caption.picture, s.caption.gc, image, 0, 0, 0, 0, static_cast<unsigned>(w),
              static_cast<unsigned>(h));
    XClearWindow(x_.display(), s.caption.xwin);
}

bool X11Captions::handle(X11Windows& windows, XEvent& e, bool& sent) {
    auto it = byX_.find(e.xany.window);
    if (it == byX_.end()) return false;
    const HWND hwnd = it->second;
    tShown& s = *windows.find(hwnd);
    tCaptionShown& c = s.caption;
    switch (e.type) {
    case Expose:
        // The server painted the picture already: it is the window's background.
        sent = false;
        break;
    case ButtonPress: {
        // A disabled window takes no clicks, on its caption neither.
        windows.takeFocusOnClick(s);
        if (!s.view.enabled) windows.bringForwardWhatDisabled(s);
        if (e.xbutton.button != Button1 || !s.view.enabled) break;
        const RECT box = closeBoxIn(c.image->width, c.image->height);
        c.closePressed = s.view.closeBox && inside(box, POINT{e.xbutton.x, e.xbutton.y});
        c.dragging = !c.closePressed;
        c.dragFrom = POINT{e.xbutton.x_root, e.xbutton.y_root};
        break;
    }
    case MotionNotify: {
        if (!c.dragging) break;
        const int dx = e.xmotion.x_root - c.dragFrom.x;
        const int dy = e.xmotion.y_root - c.dragFrom.y;
        c.dragFrom = POINT{e.xmotion.x_root, e.xmotion.y_root};
        if (dx || dy) followOnWindowThread(hwnd, dx, dy, nullptr);
        break;
    }
    case ButtonRelease: {
        if (e.xbutton.button != Button1) break;
        const RECT box = closeBoxIn(c.image->width, c.image->height);
        if (c.closePressed && s.view.enabled && inside(box, POINT{e.xbutton.x, e.xbutton.y}))
            PostMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        c.closePressed = c.dragging = false;
        break;
    }
    }
    return true;
}

}  // namespace platform::user32
