#pragma once
// The key and character messages of a window, turned into KeyDown, KeyUp and Char events. Each
// answers true when the message was handled (0 to the system), false for default processing.
#include "QV/UIA/Window.h"

#include <windef.h>

#include <cstdint>

namespace QV::UIA::DETAIL {

// The keypad keys: keypad Enter (extended), the navigation keys of the keypad (not extended)
// and the number-pad keys.
bool isKeypadKey(WPARAM virtualKey, LPARAM lParam);
std::uint32_t physicalKeyCode(std::uint32_t scanCode, bool keypad);

bool handleKeyDown(WindowImpl& impl, HWND window, std::uint32_t& pendingKey, WPARAM virtualKey, LPARAM lParam,
                   bool fromSystemKey);
bool handleKeyUp(WindowImpl& impl, WPARAM virtualKey, LPARAM lParam);
bool handleChar(WindowImpl& impl, std::uint32_t& pendingKey, WPARAM character);

}  // namespace QV::UIA::DETAIL
