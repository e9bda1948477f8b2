#pragma once
// Test controls of the window manager stand-in: the message loop in stepped mode, input,
// message traces, menus, monitors, keyboard layouts, device broadcasts and failures.
#include <windows.h>

#include "platform/Clock.h"
#include "platform/Guid.h"

#include <functional>
#include <string>
#include <vector>

namespace platform::testing {

// Forgets every window, class, menu, timer and queued message, and restores the defaults: one
// 1920 by 1080 monitor with a 40-pixel task bar at the bottom, the US layout, no key down, no
// failures, no trace. Call it with the clock in stepped mode at the start of a test.
void resetUser();

// ---- Driving the loop
// Dispatches every message that is ready now (posted, input, paint, due timers) without moving
// the clock; returns how many were dispatched. A WM_QUIT stays in the queue.
int pumpUntilIdle();
// Moves the clock by ms, stopping at each timer due on the way to dispatch what is ready.
void runFor(unsigned ms);
// GetMessageW with nothing ready moves the clock to the next due timer or scheduled event, or
// calls the idle hook (platform::Dispatcher::setIdleHook). It stops the process with a message
// once it would move the clock more than ms past the call to this function (default: 10 min).
void setLoopTimeLimit(unsigned ms);

// ---- Message trace
struct tTraceEntry {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
// Records every message a window procedure receives, per window, from now on.
void traceMessages(bool on);
std::vector<tTraceEntry> messageTrace(HWND hwnd);
// Only the message numbers, leaving out those in `ignore`.
std::vector<UINT> messageNumbers(HWND hwnd, const std::vector<UINT>& ignore = {});
void clearMessageTrace();

// ---- Input (queued for the thread of the active window, or the calling thread)
void mouseMove(int x, int y);
// button: VK_LBUTTON, VK_RBUTTON or VK_MBUTTON.
void mouseButton(UINT button, bool down, int x, int y);
void mouseClick(UINT button, int x, int y);
void mouseWheel(int delta, int x, int y);
// A key by virtual key, with the scan code of the current layout.
void keyDown(UINT vk);
void keyUp(UINT vk);
void pressKey(UINT vk);
// A key by scan code; the virtual key follows the layout and, for the keypad, NumLock.
void scanKey(UINT scan, bool extended, bool down);
// Sets a toggle (VK_NUMLOCK, VK_CAPITAL) in both key states without a message.
void setToggle(UINT vk, bool on);
// Sets the asynchronous state of a key alone, so that it differs from GetKeyState.
void setAsyncKey(UINT vk, bool down);

// ---- Activation
// Another program becomes the foreground one: this program's active window loses activation.
void activateOtherApplication();
// Sends WM_CANCELMODE to the active window, as the system does when a modal loop starts.
void cancelMode();

// ---- Keyboard layouts
enum class eKeyboardLayout { US, German };
// Switches the layout and sends WM_INPUTLANGCHANGE to the top-level windows.
void setKeyboardLayout(eKeyboardLayout layout);

// ---- Monitors (in enumeration order)
struct tMonitor {
    RECT monitor;
    RECT work;
    bool primary;
};
// An empty list is the zero-monitor mode: EnumDisplayMonitors enumerates nothing.
void setMonitors(const std::vector<tMonitor>& monitors);
// Sends WM_DISPLAYCHANGE to the top-level windows.
void displayChanged();
void failWorkArea(bool fail);

// ---- Menus
// The next answers of TrackPopupMenu, in order; without one it is cancelled (0). whileOpen runs
// while the menu is open (to pump messages or move the clock).
struct tMenuAnswer {
    UINT command;  // 0 cancels
    std::function<void()> whileOpen;
};
void answerNextPopupMenu(UINT command, std::function<void()> whileOpen = nullptr);
struct tPopupMenuCall {
    HMENU menu;
    UINT flags;
    int x;
    int y;
    HWND owner;
};
std::vector<tPopupMenuCall> popupMenuCalls();
// Chooses an item of a window's menu bar (or system menu) the way a user does: the popup that
// holds it is opened (WM_INITMENUPOPUP) and, when the item is enabled, WM_COMMAND (WM_SYSCOMMAND
// for the system menu) is posted. False when the item does not exist or is greyed.
bool chooseMenuCommand(HWND window, UINT command);
bool chooseSystemMenuCommand(HWND window, UINT command);

// ---- Device broadcasts
// A device interface arrived or was removed: WM_DEVICECHANGE is sent to every window registered
// for its class (or for all classes).
void deviceInterfaceChange(bool arrived, const Guid& classGuid, const std::u16string& path);
// Volumes arrived or were removed: sent to every top-level window but message-only ones.
void volumeChange(bool arrived, DWORD unitMask);
// Any other broadcast record, sent like a volume broadcast.
void deviceChange(WPARAM event, const void* record);

// ---- Icons
// What an icon handle of LoadIconW or LoadImageW stands for: a system icon's id, or the module
// resource's name (or id) and the size asked for (0 for the default size).
struct tIconIdentity {
    bool system;
    std::u16string name;
    unsigned id;
    int cx;
    int cy;
};
bool iconIdentity(HICON icon, tIconIdentity& identity);

// ---- Windows of other processes
// Makes a window stand for one of another process: GetWindowThreadProcessId answers that
// process id. False when the window does not exist.
bool setWindowProcess(HWND hwnd, DWORD processId);

// ---- Failures
enum class eUserCall { RegisterClass, CreateWindow, SetTimer, RegisterDeviceNotification, GetMessage,
                       GetWindowPlacement };
// The nth call from now (1 = the next) fails.
void failCall(eUserCall call, int nth = 1);

}  // namespace platform::testing
