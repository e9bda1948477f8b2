#include "DETAIL/KeyInput.h"

#include "QV/GP/String.h"
#include "QV/UIA/Application.h"
#include "QV/UIA/Events.h"
#include "QV/UIA/Keys.h"

#include <windows.h>

namespace QV::UIA::DETAIL {
namespace {

constexpr LPARAM kExtended = LPARAM(1) << 24;
constexpr LPARAM kRepeated = LPARAM(1) << 30;

std::uint32_t scanOf(LPARAM lParam) { return static_cast<std::uint32_t>((lParam >> 16) & 0xFF); }

KeyEventData keyData(WPARAM virtualKey, LPARAM lParam, bool remember) {
    const bool keypad = isKeypadKey(virtualKey, lParam);
    KeyEventData data;
    data.keyCode = keyCodeOf(static_cast<std::uint32_t>(virtualKey), scanOf(lParam), remember) |
                   (keypad ? +eModifier::Keypad : 0u) | getModifierState();
    data.physicalKeyCode = physicalKeyCode(scanOf(lParam), keypad);
    return data;
}

bool isKeyCommandHost() {
    Application* app = Application::getInstance();
    return app && app->hostKind == 1;
}

// The accelerator command of a key (host kind 1 only): zoom, or a Command event.
bool runAccelerator(WindowImpl& impl, std::uint32_t& pendingKey, std::uint32_t key) {
    Application* app = Application::getInstance();
    std::uint32_t command = app ? app->findAcceleratorCommand(key) : 0;
    if (command == +eCommand::ZoomWindow) {
        pendingKey = 0;
        if (!impl.isZoomed() && !impl.isIconic()) impl.zoom();
        return true;
    }
    if (command > 0) {
        pendingKey = 0;
        return impl.sendEvent(+eEvent::Command, &command, true);
    }
    return false;
}

}  // namespace

bool isKeypadKey(WPARAM virtualKey, LPARAM lParam) {
    const bool extended = (lParam & kExtended) != 0;
    if (virtualKey == VK_RETURN) return extended;
    if ((virtualKey >= VK_PRIOR && virtualKey <= VK_DOWN) || virtualKey == VK_INSERT || virtualKey == VK_DELETE)
        return !extended;
    return virtualKey >= VK_NUMPAD0 && virtualKey <= VK_DIVIDE;
}

bool handleKeyDown(WindowImpl& impl, HWND window, std::uint32_t& pendingKey, WPARAM virtualKey, LPARAM lParam,
                   bool fromSystemKey) {
    KeyEventData data = keyData(virtualKey, lParam, false);
    data.firstPress = (lParam & kRepeated) == 0;
    if (impl.sendEvent(+eEvent::KeyDown, &data, true)) return true;
    if (!isKeyCommandHost()) return false;
    if (!fromSystemKey) {
        pendingKey = data.keyCode;
        const MSG msg{window, WM_KEYDOWN, virtualKey, lParam, 0, {}};
        TranslateMessage(&msg);
    }
    if (lParam & kRepeated) return false;
    return runAccelerator(impl, pendingKey, data.keyCode);
}

bool handleKeyUp(WindowImpl& impl, WPARAM virtualKey, LPARAM lParam) {
    KeyEventData data = keyData(virtualKey, lParam, true);
    return impl.sendEvent(+eEvent::KeyUp, &data, true);
}

bool handleChar(WindowImpl& impl, std::uint32_t& pendingKey, WPARAM character) {
    const std::uint32_t key = pendingKey;
    pendingKey = 0;
    const bool commandHost = isKeyCommandHost();
    if (commandHost && !key) return false;
    GP::String text(1, static_cast<char16_t>(character));
    if (impl.sendEvent(+eEvent::Char, &text, true)) return true;
    return commandHost && runAccelerator(impl, pendingKey, key);
}

}  // namespace QV::UIA::DETAIL
