#pragma once
// Message boxes on the display, one at a time: a small fixed window with the text's lines and a
// row of buttons at the bottom right; Return presses the focused button (the default at first),
// Escape and the close button answer the cancel button. Runs on the presenter's thread, but for
// xWindow, which any thread may ask.
#include "user32/X11Connection.h"
#include "user32/Presenter.h"

#include <functional>
#include <memory>
#include <mutex>

namespace platform::user32 {

class X11MessageBox {
public:
    explicit X11MessageBox(X11Connection& x) : x_(x) {}
    ~X11MessageBox() { close(-1); }

    // Closes the box open (answering -1) and opens this one.
    void open(tMessageBoxView view, std::function<void(int)> done);
    // Closes the box, if one is open, and gives done the answer.
    void close(int answer);
    // Expose, clicks and keys on the box; false: the event is not the box's.
    bool handle(XEvent& e, bool& sent);
    unsigned long xWindow();

private:
    struct tBox {
        tMessageBoxView view;
        std::function<void(int)> done;
        std::vector<std::u16string> lines;
        ::Window xwin = 0;
        GC gc = nullptr;
        XImage* image = nullptr;
        int width = 0;
        int height = 0;
        int focus = 0;  // the button Return presses
    };

    RECT button(const tBox& b, int i) const;
    void draw(tBox& b);
    bool event(tBox& b, XEvent& e);

    X11Connection& x_;
    std::unique_ptr<tBox> box_;
    std::mutex mutex_;  // boxX_, which other threads read
    unsigned long boxX_ = 0;
};

}  // namespace platform::user32
