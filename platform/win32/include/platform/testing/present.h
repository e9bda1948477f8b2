#pragma once
// Test controls of the presenter, for tests that run their own X server (Xvfb).
#include <windows.h>

#include <string>

namespace platform::testing {

// Starts the presenter on an X display (":99"): the visible top-level windows appear there.
// False when the display cannot be opened.
bool startPresenter(const std::string& display);
// Closes the presented windows and the connection.
void stopPresenter();
// Returns once every change and every drawing so far is on the display.
void flushPresenter();
// The X window that shows a top-level window; 0 when there is none.
unsigned long presentedWindow(HWND hwnd);
// The X window that shows the notification-area icon (owner, id); 0 when there is none.
unsigned long presentedTrayIcon(HWND owner, UINT id);
// The X window of the open pop-up menu; 0 when none is open.
unsigned long presentedPopupMenu();
// The number of requests the presenter has sent to the X server.
unsigned long presenterRequests();

}  // namespace platform::testing
