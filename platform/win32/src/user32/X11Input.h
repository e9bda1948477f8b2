#pragma once
// The user's input on the display, turned into the stand-in's: keys (by keysym), the pointer's
// buttons, moves and wheel, and the close button on a top-level window, entering through the
// same path tests inject through (the pointer's to the thread of the window it is over, the keys'
// to the foreground's); while a menu loop runs, the pointer goes to the loop instead, in screen
// coordinates, and keys to the queue the loop reads. Runs on the presenter's thread; what must happen on a window's
// own thread is sent there.
#include "user32/X11Windows.h"

namespace platform::user32 {

class X11Focus;
class X11Menus;

UINT vkOfKeysym(KeySym k);

// The stand-in's window follows a move made on the display, and a new client size when one is
// given, on its own thread; the frame keeps its size around the client area.
void followOnWindowThread(HWND hwnd, int dx, int dy, const SIZE* clientSize);

class X11Input {
public:
    X11Input(X11Connection& x, X11Windows& windows, X11Menus& menus, X11Focus& focus)
        : x_(x), windows_(windows), menus_(menus), focus_(focus) {}

    // Pointer, wheel, keys and the window manager's close on a top-level window.
    void topLevel(tShown& s, XEvent& e);
    // Pointer and key events while a menu loop runs are the loop's: true when it took the event.
    bool toMenu(XEvent& e);
    // A pointer button went down somewhere on the display, on a window of the program or not.
    void buttonPressedAnywhere();

private:
    // Where the X window's corner is on the screen, for events given in its coordinates.
    bool originOf(::Window xwin, POINT& origin);

    X11Connection& x_;
    X11Windows& windows_;
    X11Menus& menus_;
    X11Focus& focus_;
    HWND keyed_ = nullptr;  // the window the last key was typed into
};

}  // namespace platform::user32
