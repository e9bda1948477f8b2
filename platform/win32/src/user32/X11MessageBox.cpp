// The message boxes the presenter draws itself.
#include "user32/X11MessageBox.h"

#include "user32/ChromePaint.h"
#include "user32/MenuFace.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>

namespace platform::user32 {

// Any box already open is closed with -1 first, so only one exists at a time. The box is sized to
// fit its widest text line, or its row of buttons if that is wider, with a margin on every side
// and never below the minimum width. It is then centred on the screen.
void X11MessageBox::open(tMessageBoxView view, std::function<void(int)> done) {
    close(-1);
    Display* d = x_.display();
    auto b = std::make_unique<tBox>();
    b->view = std::move(view);
    b->done = std::move(done);
    b->focus = b->view.defaultButton;
    std::u16string line;
    // Lines split at each newline and carriage returns are dropped, so "a\r\nb" gives "a" and "b".
    // A trailing newline leaves an empty last line, and empty text still gives one line.
    for (char16_t c : b->view.text) {
        if (c == u'\n') {
            b->lines.push_back(line);
            line.clear();
        } else if (c != u'\r') {
            line.push_back(c);
        }
    }
    b->lines.push_back(line);
    int widest = 0;
    for (const auto& l : b->lines) widest = std::max(widest, MenuFace::get().textWidth(l));
    const int buttons = static_cast<int>(b->view.buttons.size());
    // With two buttons the row is two button widths plus one gap.
    const int row = buttons * kBoxButtonWidth + (buttons - 1) * kBoxGap;
    b->width = std::max({kBoxMinWidth, widest + 2 * kBoxMargin, row + 2 * kBoxMargin});
    b->height = kBoxMargin + static_cast<int>(b->lines.size()) * kBoxLineHeight + kBoxMargin + kBoxButtonHeight +
                kBoxMargin;
    const int x = (x_.screenSize().cx - b->width) / 2;
    const int y = (x_.screenSize().cy - b->height) / 2;
    b->xwin = XCreateSimpleWindow(d, x_.root(), x, y, b->width, b->height, 0, 0, kMenuBackground);
    XSelectInput(d, b->xwin, ExposureMask | ButtonPressMask | ButtonReleaseMask | KeyPressMask);
    Atom deleteWindow = x_.atoms().deleteWindow;
    XSetWMProtocols(d, b->xwin, &deleteWindow, 1);
    x_.setClass(b->xwin, "ZtMessageBox");
    x_.fixSize(b->xwin, b->width, b->height, PPosition);
    x_.nameWindow(b->xwin, b->view.caption);
    b->gc = XCreateGC(d, b->xwin, 0, nullptr);
    b->image = x_.plainImage(b->width, b->height);
    XMapRaised(d, b->xwin);
    box_ = std::move(b);
    x_.askActivation(box_->xwin);
    draw(*box_);
    XSync(d, False);  // others may look at it once it is published, so it is drawn first
    std::lock_guard<std::mutex> g(mutex_);
    boxX_ = box_->xwin;
}

void X11MessageBox::close(int answer) {
    if (!box_) return;
    // The box leaves box_ before its resources go, so handle no longer routes events to it. done
    // runs last, after boxX_ is cleared; a done that opens another box finds none open and nothing
    // closes twice.
    std::unique_ptr<tBox> b = std::move(box_);
    XDestroyImage(b->image);
    XFreeGC(x_.display(), b->gc);
    XDestroyWindow(x_.display(), b->xwin);
    // The window is gone on the server before other threads can read boxX_ as zero.
    XSync(x_.display(), False);
    {
        std::lock_guard<std::mutex> g(mutex_);
        boxX_ = 0;
    }
    b->done(answer);
}

unsigned long X11MessageBox::xWindow() {
    std::lock_guard<std::mutex> g(mutex_);
    return boxX_;
}

// Buttons line up leftwards from the right margin: button i sits count-1-i slots left of the last.
// With three buttons, button 0 ends at width minus margin minus two button widths and two gaps.
RECT X11MessageBox::button(const tBox& b, int i) const {
    const int count = static_cast<int>(b.view.buttons.size());
    const int right = b.width - kBoxMargin - (count - 1 - i) * (kBoxButtonWidth + kBoxGap);
    const int top = b.height - kBoxMargin - kBoxButtonHeight;
    return RECT{right - kBoxButtonWidth, top, right, top + kBoxButtonHeight};
}

void X11MessageBox::draw(tBox& b) {
    fillPixels(b.image, b.width, b.height, RECT{0, 0, b.width, b.height}, kMenuBackground);
    for (size_t i = 0; i < b.lines.size(); ++i)
        drawText(b.image, b.width, b.height, kBoxMargin,
                 kBoxMargin + static_cast<int>(i) * kBoxLineHeight + kBoxTextBaseline, b.lines[i], kMenuText);
    for (int i = 0; i < static_cast<int>(b.view.buttons.size()); ++i) {
        const RECT r = button(b, i);
        // The focused button gets a 2-pixel edge in the hot colour; the others get a 1-pixel edge
        // in the border colour.
        const int edge = i == b.focus ? 2 : 1;
        fillPixels(b.image, b.width, b.height, r, i == b.focus ? kMenuHot : kMenuBorder);
        fillPixels(b.image, b.width, b.height, RECT{r.left + edge, r.top + edge, r.right - edge, r.bottom - edge},
                   kBoxButtonFace);
        const std::u16string& label = b.view.buttons[i];
        const int w = MenuFace::get().textWidth(label);
        // The label is centred: its left edge is the button's midpoint minus half the text width.
        drawText(b.image, b.width, b.height, (r.left + r.right - w) / 2, r.top + kBoxButtonBaseline, label, kMenuText);
    }
    XPutImage(x_.display(), b.xwin, b.gc, b.image, 0, 0, 0, 0, b.width, b.height);
}

bool X11MessageBox::handle(XEvent& e, bool& sent) {
    if (!box_ || e.xany.window != box_->xwin) return false;
    sent = event(*box_, e);
    return true;
}

// Returns true when requests went to the server for the event: a repaint, a click that closed the
// box, or any key press.
bool X11MessageBox::event(tBox& b, XEvent& e) {
    switch (e.type) {
    case Expose:
        XPutImage(x_.display(), b.xwin, b.gc, b.image, 0, 0, 0, 0, b.width, b.height);
        return true;
    case ButtonRelease:
        if (e.xbutton.button != Button1) return false;
        for (int i = 0; i < static_cast<int>(b.view.buttons.size()); ++i) {
            const RECT r = button(b, i);
            if (e.xbutton.x >= r.left && e.xbutton.x < r.right && e.xbutton.y >= r.top && e.xbutton.y < r.bottom) {
                close(i);
                return true;
            }
        }
        return false;
    case KeyPress: {
        const int count = static_cast<int>(b.view.buttons.size());
        switch (XLookupKeysym(&e.xkey, 0)) {
        // Return, keypad Enter and space all answer the focused button.
        case XK_Return: case XK_KP_Enter: case XK_space: close(b.focus); break;
        case XK_Escape:
            // Without a cancel button, Escape leaves the box open.
            if (b.view.cancelButton >= 0) close(b.view.cancelButton);
            break;
        case XK_Right: case XK_Tab:
            // Focus wraps around. With three buttons, Right from 2 goes to 0, and Left from 0 goes
            // to 2, because count is added before the modulo so the result never goes negative.
            b.focus = (b.focus + 1) % count;
            draw(b);
            break;
        case XK_Left:
            b.focus = (b.focus + count - 1) % count;
            draw(b);
            break;
        }
        return true;
    }
    case ClientMessage:
        // The window manager's close button answers the cancel button. Without one, the request is
        // ignored and the box stays open.
        if (e.xclient.message_type == x_.atoms().protocols &&
            static_cast<Atom>(e.xclient.data.l[0]) == x_.atoms().deleteWindow && b.view.cancelButton >= 0)
            close(b.view.cancelButton);
        return false;
    }
    return false;
}

}  // namespace platform::user32
