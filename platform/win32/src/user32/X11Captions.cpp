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
    if (!s.view.visible || s.view.minimized || gdi32::isEmptyRect(s.view.caption)) {
        drop(s);
        return;
    }
    const RECT& r = s.view.caption;
    const int w = r.right - r.left;
    const int h = r.bottom - r.top;
    if (!c.xwin) {
        if (x_.hasWindowManager()) return;
        create(s);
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
    XMapRaised(d, c.xwin);
}

void X11Captions::makeImage(tShown& s) {
    if (s.caption.image) XDestroyImage(s.caption.image);
    const int w = std::max<int>(1, s.view.caption.right - s.view.caption.left);
    const int h = std::max<int>(1, s.view.caption.bottom - s.view.caption.top);
    s.caption.image = x_.plainImage(w, h);
}

void X11Captions::drop(tShown& s) {
    tCaptionShown& c = s.caption;
    if (!c.xwin) return;
    XDestroyImage(c.image);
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
    XPutImage(x_.display(), s.caption.xwin, s.caption.gc, image, 0, 0, 0, 0, static_cast<unsigned>(w),
              static_cast<unsigned>(h));
}

bool X11Captions::handle(X11Windows& windows, XEvent& e, bool& sent) {
    auto it = byX_.find(e.xany.window);
    if (it == byX_.end()) return false;
    const HWND hwnd = it->second;
    tShown& s = *windows.find(hwnd);
    tCaptionShown& c = s.caption;
    switch (e.type) {
    case Expose:
        XPutImage(x_.display(), c.xwin, c.gc, c.image, 0, 0, 0, 0, static_cast<unsigned>(c.image->width),
                  static_cast<unsigned>(c.image->height));
        sent = true;
        break;
    case ButtonPress: {
        // A disabled window takes no clicks, on its caption neither.
        windows.takeFocusOnClick(s);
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
