#pragma once
// The event codes that the UI abstraction and its users share, and their payloads.
#include <cstdint>

namespace QV::UIA {

class WindowBase;

enum class eEvent : int {
    Timer = 2,
    MouseButton = 1000,
    MouseDrag = 1001,
    MouseMove = 1002,
    MouseWheel = 1003,
    MouseEnter = 1004,
    MouseLeave = 1005,
    KeyDown = 1100,
    KeyUp = 1101,
    Char = 1102,
    Command = 1200,
    CommandState = 1201,
    MenuOpening = 1202,
    DragOver = 1300,
    Drop = 1301,
    DragLeave = 1303,
    AppActivated = 10000,
    AppDeactivated = 10001,
    QueryClose = 10002,
    OpenDocument = 10003,
    DisplayChanged = 10005,
    WindowCreated = 1000000,
    WindowDestroyed = 1000001,
    WindowPaint = 1000002,
    WindowResized = 1000003,
    WindowRaised = 1000004,
    WindowActivated = 1000005,
    WindowDeactivated = 1000006,
    WindowCaptureLost = 1000007,
    WindowFocusLost = 1000008,
    WindowMinMaxSize = 1000009,
    WindowZoomSize = 1000010,
    WindowCloseRequest = 1000011,
    DialogCancel = 1000012,
};
constexpr int operator+(eEvent e) { return static_cast<int>(e); }

// Bits ORed into key codes and mouse data. Win is never reported alone.
enum class eModifier : std::uint32_t {
    Shift = 0x10000000,
    Control = 0x20000000,
    Alt = 0x40000000,
    Win = 0x01000000,
    Keypad = 0x00800000,
};
constexpr std::uint32_t operator+(eModifier m) { return static_cast<std::uint32_t>(m); }

enum class eMouseButton : std::int32_t { Left = 1, Right = 2, Middle = 4 };
enum class eMouseAction : std::int32_t { Press = 1, Release = 2, DoubleClick = 3 };
constexpr std::int32_t operator+(eMouseButton b) { return static_cast<std::int32_t>(b); }
constexpr std::int32_t operator+(eMouseAction a) { return static_cast<std::int32_t>(a); }

// Client coordinates. For MouseWheel the button field holds the signed delta (120 a notch) and
// the action field 1 for the vertical wheel, 0 while Shift is held.
struct MouseEventData {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t modifiers = 0;
    std::int32_t button = 0;
    std::int32_t action = 0;
};

struct KeyEventData {
    std::uint32_t keyCode = 0;          // eKey with modifier and keypad bits
    std::uint32_t physicalKeyCode = 0;  // the key's meaning on the US layout
    bool firstPress = false;            // KeyDown only
};

// Client sizes; flags: 1 minimum given, 2 maximum given.
struct tMinMaxSize {
    std::uint32_t flags = 0;
    std::int32_t minWidth = 0;
    std::int32_t minHeight = 0;
    std::int32_t maxWidth = 0;
    std::int32_t maxHeight = 0;
};

// Names the window an event came from; passed as the extra value.
struct tWindowRef {
    WindowBase* window = nullptr;
};

}  // namespace QV::UIA
