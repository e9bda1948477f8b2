#pragma once
#include "user32/UserState.h"

namespace platform::user32 {

// Turns a queued input event into the message its window gets: the window under the pointer
// (or the capture) for the mouse, the focus for keys. With remove set, the side effects of
// taking it happen too: hit test, cursor, mouse activation, double-click, key state.
bool routeInput(ThreadQueue& q, const MSG& raw, MSG& out, bool remove);
// The window that a queued input event goes to if it is taken now, as routeInput picks it, with
// none of the side effects; null when it goes to none. For the raw leave of pointerLeft: the
// window whose WM_MOUSELEAVE it makes, else the top-level window the pointer left.
HWND inputTarget(const ThreadQueue& q, const MSG& raw);

// Mouse input at a point of the screen (button: VK_LBUTTON, VK_RBUTTON or VK_MBUTTON). Input that
// arrives over a top-level window (the display's, over the window's X window) goes to that
// window's thread, which need not hold the foreground yet, as just after the window first shows;
// without one (over null) it goes to the thread of the foreground window.
void pointerMove(HWND over, POINT at);
void pointerButton(HWND over, UINT button, bool down, POINT at);
void pointerWheel(HWND over, int delta, POINT at);
// The pointer left the top-level window on the display (for another program's window, the root,
// or another window of the program): the leave tracked in it ends, as a move onto another window
// of the program ends it.
void pointerLeft(HWND top, POINT at);
// A key typed on the display into the top-level window: it goes to the foreground window's
// thread, or, while the program has none (the display gave the window the keyboard, and its
// thread has not taken the activation yet), to the window's own.
void keyFromDisplay(HWND over, UINT vk, bool down);
// A key went to another program while this one had the keyboard (a window manager's binding such
// as Alt+F4 or Alt+Tab grabbed it): no window here gets it, but it was pressed after a menu key
// held meanwhile, whose release then selects no menu bar. It counts on the thread of the window
// that had the keys (over), else on the foreground's.
void keyTakenElsewhere(HWND over);

}  // namespace platform::user32
