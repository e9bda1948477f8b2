#pragma once
// Single instance: the first instance owns a hidden message-only window titled with a name unique
// to the program; a later one finds it, hands its document over by WM_COPYDATA, brings the
// running instance's main window to the front and ends.
#include "QV/GP/String.h"

#include <windef.h>

#include <cstdint>

namespace QV::UIA {

class Application;

// The hand-over message's identifier (dwData): the OpenDocument event code.
constexpr ULONG_PTR kHandOverDataId = 10003;
// The most a hand-over may carry: the longest path Windows takes, 32767 characters, with its
// terminating zero.
constexpr DWORD kMaxHandOverBytes = 2 * 32768;
// How long a second instance waits for the running one to take its document.
constexpr UINT kHandOverTimeout = 5000;  // ms

// True when this process owns the hand-over window afterwards; false with runningWindow set when
// another process owns it.
bool createHandOverWindow(Application* application, const char16_t* uniqueName, HWND& runningWindow);

LRESULT CALLBACK handOverWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// What findRunningInstance looks for: a top-level window of the given process whose title
// begins with the name (letter case counting).
struct tInstanceSearch {
    GP::String name;
    DWORD processId = 0;
    HWND found = nullptr;
};
// EnumWindows callback; lParam is a tInstanceSearch.
BOOL CALLBACK findRunningInstance(HWND window, LPARAM lParam);

// Whether a hand-over text names something that must not be touched: a path on another host
// (\\host\share) or a device path (\\.\, \\?\, \??\), which even an existence test would open.
bool isRemoteOrDevicePath(const GP::String& text);

}  // namespace QV::UIA
