#pragma once
// Test controls of the notification area: the icons the shell shows, clicks on them, a failing
// add, and a restart of the shell.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

namespace platform::testing {

// One icon as the shell keeps it; flags are the NIF_* fields given so far, version the last
// NIM_SETVERSION's.
struct tTrayIcon {
    HWND window;
    UINT id;
    UINT flags;
    UINT callbackMessage;
    HICON icon;
    std::u16string tip;
    UINT version = 0;
};
// In the order they were added. On a desktop of several processes these are the icons of every
// process there, as the desktop broker holds them.
std::vector<tTrayIcon> trayIcons();

// The user clicks the icon (hwnd, id) with the cursor at `at`: the cursor moves there and each
// mouse message (WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_RBUTTONUP ...) is posted in order as the
// icon's callback message, with the id as wParam and the mouse message as lParam. False when
// the icon does not exist or asked for no callback (NIF_MESSAGE).
bool clickTrayIcon(HWND hwnd, UINT id, const std::vector<UINT>& mouseMessages, POINT at = {1800, 1060});

// The next `count` NIM_ADD calls fail.
void failTrayAdds(int count = 1);

// The shell of a process alone restarts: every icon is gone, then the registered message
// "TaskbarCreated" is posted to every top-level window (message-only windows hear no broadcast).
// On a desktop of several processes the shell restarts with its broker (zt-desktop).
void restartNotificationArea();

// Forgets every icon of a process alone and every pending failure.
void resetTray();

}  // namespace platform::testing
