#include "DisplayAnswers.h"

#include <X11/Xlib.h>

namespace run {

bool displayAnswers(const std::string& display) {
    ::Display* connection = ::XOpenDisplay(display.c_str());
    if (!connection) return false;
    ::XCloseDisplay(connection);
    return true;
}

}  // namespace run
