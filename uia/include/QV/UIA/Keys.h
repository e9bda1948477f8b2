#pragma once
// Layout-independent key codes: navigation and editing keys have small fixed codes, function
// keys codes from 0x10001, printable keys the upper-case character the current layout gives
// them; keypad keys carry eModifier::Keypad and the modifier bits are ORed in.
#include <cstdint>

namespace QV::UIA {

enum class eKey : std::uint32_t {
    Escape = 1,
    Backspace = 2,
    Tab = 3,
    CapsLock = 4,
    Enter = 5,
    Shift = 6,
    Control = 7,
    Insert = 8,
    Delete = 9,
    Home = 10,
    End = 11,
    PageUp = 12,
    PageDown = 13,
    Up = 14,
    Down = 15,
    Left = 16,
    Right = 17,
    NumLock = 18,
    Space = 0x20,
    F1 = 0x10001,
    F12 = 0x1000C,
};
constexpr std::uint32_t operator+(eKey k) { return static_cast<std::uint32_t>(k); }

// The bits of a key code that name the key; the bits above it are eModifier flags.
constexpr std::uint32_t kKeyCodeMask = 0x1FFFF;

// Builds the virtual-key and physical tables (once; a second call changes nothing): true.
bool initKeyTables();
// Refills the printable keys for the current keyboard layout.
void refillKeyTables();
// The code of a virtual key without modifiers; with remember set the layout's character is
// stored as the key's table entry.
std::uint32_t keyCodeOf(std::uint32_t virtualKey, std::uint32_t scanCode, bool remember);

}  // namespace QV::UIA
