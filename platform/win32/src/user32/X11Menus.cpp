// The menu bar and the pop-up menus on the display.
#include "user32/X11Menus.h"

#include "user32/ChromePaint.h"

#include <X11/Xutil.h>

namespace platform::user32 {
namespace {

bool sameWindow(const tMenuLevel& a, const tMenuLevel& b) {
    return a.at.x == b.at.x && a.at.y == b.at.y && a.width == b.width && a.height == b.height &&
           a.rows.size() == b.rows.size();
}

}  // namespace

void X11Menus::drawBar(tShown& s) {
    if (!s.bar || !s.image) return;
    fillPixels(s.image, s.width, s.height, RECT{0, 0, s.width, s.bar}, kMenuBackground);
    const std::vector<RECT> items = menuBarItemRects(s.view.menuBar);
    const int hot = bar_ == s.view.hwnd ? barHot_ : -1;
    for (size_t i = 0; i < items.size(); ++i) {
        const tMenuBarItem& item = s.view.menuBar[i];
        const bool lit = static_cast<int>(i) == hot;
        if (lit) fillPixels(s.image, s.width, s.height, items[i], kMenuHot);
        const std::uint32_t ink = !item.enabled ? kMenuGrey : lit ? kMenuHotText : kMenuText;
        drawMenuText(s.image, s.width, s.height, items[i].left + kMenuBarItemPadding, kMenuBarBaseline, item.text, ink);
    }
}

void X11Menus::presentBar(HWND hwnd) {
    tShown* s = windows_.find(hwnd);
    if (!s || !s->bar || !s->mapped) return;
    drawBar(*s);
    windows_.put(*s, RECT{0, 0, s->width, s->bar});
    redrawnBars_.push_back(hwnd);
}

std::vector<HWND> X11Menus::takeRedrawnBars() {
    std::vector<HWND> out;
    out.swap(redrawnBars_);
    return out;
}

void X11Menus::draw(tMenuWindow& m) {
    const tMenuLevel& l = m.level;
    fillPixels(m.image, l.width, l.height, RECT{0, 0, l.width, l.height}, kMenuBorder);
    fillPixels(m.image, l.width, l.height, RECT{1, 1, l.width - 1, l.height - 1}, kMenuBackground);
    for (size_t i = 0; i < l.rows.size(); ++i) {
        const tMenuRow& row = l.rows[i];
        const int top = l.tops[i];
        if (row.separator) {
            const int y = top + kMenuSeparatorHeight / 2;
            fillPixels(m.image, l.width, l.height,
                       RECT{kMenuSeparatorInset, y, l.width - kMenuSeparatorInset, y + 1}, kMenuBorder);
            continue;
        }
        const bool lit = static_cast<int>(i) == l.hot;
        if (lit) fillPixels(m.image, l.width, l.height, RECT{1, top, l.width - 1, top + kMenuRowHeight}, kMenuHot);
        const std::uint32_t ink = !row.enabled ? kMenuGrey : lit ? kMenuHotText : kMenuText;
        drawMenuText(m.image, l.width, l.height, kMenuTextInset, top + kMenuRowBaseline, row.text, ink, weightOf(row));
        if (row.checked) drawCheck(m, top, ink);
        if (row.subMenu) drawArrow(m, top, ink);
    }
    XPutImage(x_.display(), m.xwin, m.gc, m.image, 0, 0, 0, 0, l.width, l.height);
}

// A check mark in the row's left inset: a short stroke down and a long one up, 2 pixels thick.
void X11Menus::drawCheck(tMenuWindow& m, int top, std::uint32_t ink) {
    const int x0 = kMenuCheckLeft, y0 = top + kMenuCheckTop;
    for (int i = 0; i < 3; ++i)
        fillPixels(m.image, m.level.width, m.level.height, RECT{x0 + i, y0 + i, x0 + i + 1, y0 + i + 2}, ink);
    for (int i = 0; i < 6; ++i)
        fillPixels(m.image, m.level.width, m.level.height, RECT{x0 + 3 + i, y0 + 1 - i, x0 + 4 + i, y0 + 3 - i}, ink);
}

// A sub-menu's arrow in the right inset: a triangle pointing right, 7 pixels high.
void X11Menus::drawArrow(tMenuWindow& m, int top, std::uint32_t ink) {
    const int x0 = m.level.width - kMenuArrowFromRight, mid = top + kMenuRowHeight / 2;
    for (int i = 0; i < 4; ++i)
        fillPixels(m.image, m.level.width, m.level.height, RECT{x0 + i, mid - 3 + i, x0 + i + 1, mid + 4 - i}, ink);
}

void X11Menus::create(tMenuWindow& m) {
    Display* d = x_.display();
    const tMenuLevel& l = m.level;
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.save_under = True;
    m.xwin = XCreateWindow(d, x_.root(), l.at.x, l.at.y, l.width, l.height, 0, CopyFromParent, InputOutput,
                           CopyFromParent, CWOverrideRedirect | CWSaveUnder, &attributes);
    XSelectInput(d, m.xwin, ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask);
    x_.setClass(m.xwin, "ZtPopupMenu");
    XStoreName(d, m.xwin, "Menu");
    m.gc = XCreateGC(d, m.xwin, 0, nullptr);
    m.image = x_.plainImage(l.width, l.height);
    XMapRaised(d, m.xwin);
}

void X11Menus::raiseOpen() {
    for (const tMenuWindow& m : open_) XRaiseWindow(x_.display(), m.xwin);
}

// A window manager that ends has the server give the window back to the root, unmapping it on
// the way: the pointer and the keyboard would go where the user points, and a key or a click
// outside the menus would not reach the loop any more.
void X11Menus::mappedAgain(::Window xwin) {
    if (!grabbed_ || grabbed_ != xwin) return;
    grabbed_ = 0;
    grab();
}

void X11Menus::destroy(tMenuWindow& m) {
    XDestroyImage(m.image);
    XFreeGC(x_.display(), m.gc);
    XDestroyWindow(x_.display(), m.xwin);
}

void X11Menus::publish(unsigned long xwin) {
    std::lock_guard<std::mutex> g(mutex_);
    popupX_ = xwin;
}

unsigned long X11Menus::popupWindow() {
    std::lock_guard<std::mutex> g(mutex_);
    return popupX_;
}

void X11Menus::show(tMenuPicture picture, std::function<void(const tMenuInput&)> input) {
    if (picture.empty()) {
        close();
        return;
    }
    const HWND oldBar = bar_;
    const int oldHot = barHot_;
    bar_ = picture.bar;
    barHot_ = picture.barHot;
    input_ = std::move(input);
    if (oldBar != bar_ || oldHot != barHot_) {
        if (oldBar && oldBar != bar_) presentBar(oldBar);
        if (bar_) presentBar(bar_);
    }
    // Menus that stay where they were are drawn again; from the first that moved on, they are
    // opened anew.
    std::vector<tMenuLevel>& levels = picture.levels;
    size_t keep = 0;
    while (keep < open_.size() && keep < levels.size() && sameWindow(open_[keep].level, levels[keep])) ++keep;
    // A menu is unpublished before its window goes.
    if (keep < open_.size()) publish(keep ? open_[keep - 1].xwin : 0);
    for (size_t i = keep; i < open_.size(); ++i) destroy(open_[i]);
    open_.resize(keep);
    for (size_t i = 0; i < levels.size(); ++i) {
        if (i < keep) {
            open_[i].level = std::move(levels[i]);
        } else {
            open_.push_back(tMenuWindow{std::move(levels[i]), 0, nullptr, nullptr});
            create(open_.back());
        }
        draw(open_[i]);
    }
    grab();
    XSync(x_.display(), False);  // others may look at a menu once it is published, so it is drawn first
    publish(open_.empty() ? 0 : open_.back().xwin);
}

// The loop holds the pointer and the keyboard on its first menu, or on the bar's window while no
// menu is open; events over its own windows still go to them.
void X11Menus::grab() {
    ::Window target = 0;
    if (!open_.empty() && !bar_) {
        target = open_.front().xwin;
    } else if (bar_) {
        const tShown* s = windows_.find(bar_);
        if (s && s->mapped) target = s->xwin;
    }
    if (!target || target == grabbed_) return;
    Display* d = x_.display();
    XSync(d, False);  // the window is mapped before it is grabbed
    XGrabPointer(d, target, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync, GrabModeAsync,
                 None, None, CurrentTime);
    XGrabKeyboard(d, target, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    grabbed_ = target;
}

void X11Menus::close() {
    publish(0);  // unpublished before the windows go
    for (tMenuWindow& m : open_) destroy(m);
    open_.clear();
    if (grabbed_) {
        XUngrabPointer(x_.display(), CurrentTime);
        XUngrabKeyboard(x_.display(), CurrentTime);
        grabbed_ = 0;
    }
    input_ = nullptr;
    const HWND bar = bar_;
    bar_ = nullptr;
    barHot_ = -1;
    if (bar) presentBar(bar);
    // A connection that broke answers nothing: waiting for it would never end.
    if (!x_.lost()) XSync(x_.display(), False);
}

bool X11Menus::originOf(::Window xwin, POINT& origin) const {
    for (const tMenuWindow& m : open_)
        if (m.xwin == xwin) {
            origin = m.level.at;
            return true;
        }
    return false;
}

bool X11Menus::handle(XEvent& e, bool& sent) {
    for (tMenuWindow& m : open_)
        if (e.xany.window == m.xwin) {
            if (e.type == Expose)
                XPutImage(x_.display(), m.xwin, m.gc, m.image, 0, 0, 0, 0, m.level.width, m.level.height);
            sent = e.type == Expose;
            return true;
        }
    return false;
}

}  // namespace platform::user32
