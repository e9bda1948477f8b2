#pragma once
// What the window manager and the desktop link tell the notification area of this process.
#include <windows.h>

namespace platform::shell32 {

// A window is destroyed: no icon of it outlives it.
void trayOwnerGone(HWND owner);
// The shell that held the icons ended: this process shows none until their owners add them again.
void trayShellLost();

}  // namespace platform::shell32
