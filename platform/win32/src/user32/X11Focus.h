#pragma once
// The display's focus and the stand-in's activation, kept alike: another program may take the
// focus (the user clicks its window, a window manager switches to it), and the program's window
// then stops being the active one, as on Win32 when another program comes to the foreground; the
// focus given back to a window of the program makes it the active one again. A window the
// stand-in activates that does not have the focus on the display is asked for there: through
// the window manager, which may refuse a program the user has not worked in since, or, where
// none runs, by raising it and giving it the keyboard. Runs on the presenter's thread.
#include "user32/X11Connection.h"

namespace platform::user32 {

struct tShown;
class X11Windows;

class X11Focus {
public:
    explicit X11Focus(X11Connection& x) : x_(x) {}

    // FocusIn and FocusOut of a top-level window.
    void handle(X11Windows& windows, const tShown& s, const XEvent& e);
    // The window manager named another active window (_NET_ACTIVE_WINDOW on the root): a focus
    // that went from the program's window to nobody's may have gone on to another program's.
    void activeWindowNamed(X11Windows& windows, const XEvent& e);
    // The display gave the window the keyboard (its focus, or a key typed into it): it becomes the
    // active window, or the one that a window it disabled keeps above it does.
    void follow(const tShown& s);
    // A pointer button went down somewhere on the display, with no menu loop holding the pointer.
    void pressedAnywhere(X11Windows& windows);
    // Whether the window has the display's focus, as its focus events last said.
    bool focused(const tShown& s) const;
    // Asks the display to bring the window to the front with the focus.
    void bringForward(const tShown& s, eForegroundAsker asker);
    // The window manager ended: it passes the focus on no more, nor gives a window the keyboard.
    void managerEnded(X11Windows& windows);
    // The window was mapped again (the server gave it back to the root): where no manager runs,
    // the active window takes back the keyboard nobody has.
    void mappedAgain(const tShown& s);
    // The focus went back to the root or to nobody (the window that had it went, as the frame of
    // a manager that ends goes after the server gave the window back): once a manager's end was
    // heard and while none runs, the active window takes back the keyboard, as when mapped again.
    void wentToNobody(X11Windows& windows, const XEvent& e);

private:
    void lostUnlessOurs(X11Windows& windows, HWND hwnd);
    void takeKeysFromNobody(const tShown& s);
    bool lostToTheManager(const tShown& s) const;

    X11Connection& x_;
    ::Window focused_ = 0;  // the top-level X window of the program that has the focus; 0: none
    HWND undecided_ = nullptr;  // the window that lost the focus to nobody's window (the root)
    HWND lostToAnother_ = nullptr;  // the window whose focus last went to another program's window
    bool endHeard_ = false;  // a manager's end was heard, and none was seen to run since
};

}  // namespace platform::user32
