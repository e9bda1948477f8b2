// Who hears of a window's changes besides its own procedure: the presenter, the desktop and the
// notification area.
#include "user32/DesktopClient.h"
#include "user32/Presenter.h"
#include "user32/UserState.h"
#include "shell32/TrayOwners.h"

namespace platform::user32 {

void windowChanged(HWND hwnd) {
    presentWindow(hwnd);
    if (DesktopClient* desktop = DesktopClient::get()) desktop->publish(hwnd);
}

void windowGone(HWND hwnd, HWND parent) {
    shell32::trayOwnerGone(hwnd);
    if (parent) {
        presentWindow(parent);
        return;
    }
    presentGone(hwnd);
    if (DesktopClient* desktop = DesktopClient::get()) desktop->withdraw(hwnd);
}

}  // namespace platform::user32
