// A desktop program's choice of display: $DISPLAY unless the user asked for no window.
#include "platform/Display.h"

#include "user32/DesktopClient.h"
#include "user32/Presenter.h"
#include "user32/UserState.h"

#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

// Appended to the error whenever no display could be used for a reason other than colour depth; it
// names both ways out, a display or the headless switch.
constexpr const char* kHeadlessHint = "; set DISPLAY to an X display, or ZT_PRESENT=0 to run without a window";
// DISPLAY names a display already: what it lacks is said, and how to get it.
constexpr const char* kColourHint =
    "; start its X server at 24-bit depth or set DISPLAY to one that is, or ZT_PRESENT=0 to run without a window";

}  // namespace

// The headless switch is read before DISPLAY, so with it set DISPLAY is never looked at. On
// Missing, error holds the reason plus a hint. On Shown, the presenter is running and the desktop
// client has been asked to join.
eDisplay showWindowsOnDisplay(std::string& error) {
    const char* present = std::getenv("ZT_PRESENT");
    // Only the exact value "0" selects headless; any other value, or an empty one, still tries to
    // show windows.
    if (present && std::strcmp(present, "0") == 0) return eDisplay::Headless;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        error = std::string("no X display to show the window on (DISPLAY is ") + (display ? "empty)" : "not set)") +
                kHeadlessHint;
        return eDisplay::Missing;
    }
    std::string reason;
    // Starts as Usable so that a failure which leaves it unset gets the general hint rather than
    // the colour one.
    user32::eDisplayFault fault = user32::eDisplayFault::Usable;
    if (!user32::startPresenter(display, reason, &fault)) {
        error = reason + (fault == user32::eDisplayFault::NoTrueColour ? kColourHint : kHeadlessHint);
        return eDisplay::Missing;
    }
    // Asked only after the presenter has started, never on a failed start.
    user32::DesktopClient::askToJoin();
    return eDisplay::Shown;
}

std::string shownDisplay() {
    user32::Presenter* p = user32::presenter();
    return p ? p->displayName() : std::string();
}

// Windows of this program are found under the state lock; any other handle is asked of the desktop
// client, and with no client the answer is false.
bool displayOfWindow(HWND window, std::string& display) {
    {
        std::lock_guard<std::recursive_mutex> g(user32::state().mutex);
        if (user32::findWindow(window)) {
            display = shownDisplay();
            return true;
        }
    }
    // The lock is already released here, so the desktop client is queried without holding the
    // program's state mutex.
    user32::DesktopClient* desktop = user32::DesktopClient::get();
    return desktop && desktop->displayOf(window, display);
}

}  // namespace platform
