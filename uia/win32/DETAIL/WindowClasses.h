#pragma once
// The five Win32 window classes of the library and their window procedures.
#include <windows.h>

namespace QV::UIA::DETAIL {

class WindowImplBaseWin32;

enum class eWindowClass : int { Normal = 0, Frameless = 1, Child = 2, RTASChild = 3, VSTChild = 4 };

// The registered name of a class ("QVNormalWindow" and the module's instance handle); empty
// while the classes are not registered.
const char16_t* windowClassName(eWindowClass kind);

// The implementation whose Win32 window is being created: the first message to a new window
// attaches it. Only one creation can be in progress.
WindowImplBaseWin32*& creationPointer();

// The common procedure: the implementation from the window's user data (or the creation
// pointer), then its message table; fallback handles what belongs to no implementation.
LRESULT dispatchWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, WNDPROC fallback);

}  // namespace QV::UIA::DETAIL
