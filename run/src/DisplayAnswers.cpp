#include "DisplayAnswers.h"

#include <X11/Xlib.h>

namespace run {

// The panel draws in 24-bit RGB, and refuses a display whose default visual is not that.
std::string displayFault(const std::string& display) {
    ::Display* connection = ::XOpenDisplay(display.c_str());
    if (!connection) return "does not answer";
    const int screen = DefaultScreen(connection);
    const int depth = DefaultDepth(connection, screen);
    const Visual* v = DefaultVisual(connection, screen);
    std::string fault;
    if (depth < 24)
        fault = "shows no 24-bit colour (its default depth is " + std::to_string(depth) + " bits)";
    else if (v->red_mask != 0xFF0000 || v->green_mask != 0xFF00 || v->blue_mask != 0xFF)
        fault = "shows no 24-bit colour (its default visual is not red, green and blue in that order)";
    ::XCloseDisplay(connection);
    return fault;
}

}  // namespace run
