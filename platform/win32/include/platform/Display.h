#pragma once
// A desktop program and the X display. The stand-in shows no window unless asked: by the
// environment (ZT_PRESENT=1 with DISPLAY set) for any program, or by a desktop program itself,
// which asks at its start, before it makes a window, and is then headless only when the user
// asks for that (ZT_PRESENT=0).
#include <windows.h>

#include <string>

namespace platform {

enum class eDisplay {
    Shown,     // the windows show on the display, and the process is on its user's desktop
    Headless,  // ZT_PRESENT=0 asked for no window
    Missing,   // no display is set, or the one set cannot be used
};

// Shows the program's windows on the X display $DISPLAY and joins the process to the desktop of
// its user's programs, unless ZT_PRESENT=0 asks it to run headless. Missing, with one line for the
// user in error (the display tried, or that none is set, and how to run headless on purpose),
// when there is no display it can use.
eDisplay showWindowsOnDisplay(std::string& error);

// The X display this process shows its windows on; empty when it shows none.
std::string shownDisplay();

// The X display the windows of the process that owns the window show on (empty: that process runs
// headless). One desktop serves all the displays of its user, so a window another process found
// or messaged may be on another display. False when no process of the desktop has the window.
bool displayOfWindow(HWND window, std::string& display);

}  // namespace platform
