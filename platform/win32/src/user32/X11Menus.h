#pragma once
// Menus on the display: the bar drawn above a window's client area, and each open pop-up menu an
// override-redirect window. While a menu loop runs, the pointer and keyboard are held and what
// the user does goes to the loop (see X11Input). Runs on the presenter's thread, but for
// popupWindow, which any thread may ask.
#include "user32/X11Windows.h"

#include <functional>
#include <mutex>
#include <vector>

namespace platform::user32 {

class X11Menus {
public:
    X11Menus(X11Connection& x, X11Windows& windows) : x_(x), windows_(windows) {}
    ~X11Menus() {
        if (x_.display()) close();
    }

    // Shows what a menu loop shows; an empty picture ends the loop.
    void show(tMenuPicture picture, std::function<void(const tMenuInput&)> input);
    void close();
    bool looping() const { return static_cast<bool>(input_); }
    // Raises the open menus again, the first one lowest: a window that came up over them (one
    // the server gives back to the root when the window manager ends lands on top) must not
    // hide them.
    void raiseOpen();
    // The window was mapped again: a grab the loop held on it, which the server let go of when
    // the window went from the screen, is taken again.
    void mappedAgain(::Window xwin);
    void input(const tMenuInput& in) { input_(in); }
    // Draws the window's menu bar (if it has one) into its image.
    void drawBar(tShown& s);
    // Expose of a menu's window; false: the event is not a menu's.
    bool handle(XEvent& e, bool& sent);
    bool originOf(::Window xwin, POINT& origin) const;
    // The windows whose bar was drawn anew since the last call.
    std::vector<HWND> takeRedrawnBars();
    unsigned long popupWindow();

private:
    struct tMenuWindow {
        tMenuLevel level;
        ::Window xwin = 0;
        GC gc = nullptr;
        XImage* image = nullptr;
    };

    void presentBar(HWND hwnd);
    void draw(tMenuWindow& m);
    void drawCheck(tMenuWindow& m, int top, std::uint32_t ink);
    void drawArrow(tMenuWindow& m, int top, std::uint32_t ink);
    void create(tMenuWindow& m);
    void destroy(tMenuWindow& m);
    void grab();
    void publish(unsigned long xwin);

    X11Connection& x_;
    X11Windows& windows_;
    std::vector<tMenuWindow> open_;  // the open menus, the first one lowest
    HWND bar_ = nullptr;             // the window whose bar the menu loop runs, and its lit item
    int barHot_ = -1;
    std::vector<HWND> redrawnBars_;
    std::function<void(const tMenuInput&)> input_;
    ::Window grabbed_ = 0;
    std::mutex mutex_;  // popupX_, which other threads read
    unsigned long popupX_ = 0;
};

}  // namespace platform::user32
