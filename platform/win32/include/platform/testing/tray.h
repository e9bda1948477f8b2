#pragma once
// Test controls of the notification area: the icons the shell shows, clicks on them, a failing
// add, and a restart of the shell.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

namespace platform::testing {

// One icon as the shell keeps it; flags are the NIF_* fields given so far.
struct tTrayIcon {
    HWND window;
    UINT id;
    UINT flags;
    UINT callbackMessage;
    HICON icon;
    std::u16string tip;
};
// In the order they were added.
std::vector<tTrayIcon> trayIcons();

// The user clicks the icon (hwnd, id) with the cursor at `at`: the cursor moves there and each
// mouse message (WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_RBUTTONUP ...) is posted in order as the
// icon's callback message, with the id as wParam and the mouse message as lParam. False when
// the icon does not exist or asked for no callback (NIF_MESSAGE).
bool clickTrayIcon(HWND hwnd, UINT id, const std::vector<UINT>& mouseMessages, POINT at = {1800, 1060});

// The next `count` NIM_ADD calls fail.
void failTrayAdds(int count = 1);

// The shell restarts: every icon is gone, then the registered message "TaskbarCreated" is posted
// to every top-level window (message-only windows hear no broadcast).
void restartNotificationArea();

// Forgets every icon and pending failure.
void resetTray();

}  // namespace platform::testing
