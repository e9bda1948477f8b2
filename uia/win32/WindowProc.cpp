// The message table of the Win32 window implementations: each Win32 message becomes the event
// the library's windows understand, with its payload.
#include "DETAIL/KeyInput.h"
#include "DETAIL/WindowImplBaseWin32.h"

#include "QV/UIA/Application.h"
#include "QV/UIA/Events.h"
#include "QV/UIA/Keys.h"
#include "QV/UIA/Menu.h"
#include "QV/UIA/Monitors.h"

#include <windowsx.h>

#include <algorithm>

namespace QV::UIA::DETAIL {
namespace {

// Casting to short before widening keeps the sign of coordinates left of or above the client area:
// a low word of 0xFFFB gives -5, not 65531.
std::int32_t lowSigned(LPARAM l) { return static_cast<short>(LOWORD(l)); }
std::int32_t highSigned(LPARAM l) { return static_cast<short>(HIWORD(l)); }

// Goes to the Application rather than to a window, with no payload; gives false when no
// Application instance exists.
bool dispatchToApplication(int event) {
    Application* app = Application::getInstance();
    return app && app->dispatch(event, nullptr, 0);
}

// What the mouse button messages mean: which button and what happened to it.
struct ButtonMessage {
    std::int32_t button;
    std::int32_t action;
};

// Maps each mouse button message to its button and action. The default case stands for
// WM_MBUTTONDBLCLK, the only other message that windowProc passes to mouseButton.
ButtonMessage buttonOf(UINT message) {
    switch (message) {
    case WM_LBUTTONDOWN: return {+eMouseButton::Left, +eMouseAction::Press};
    case WM_LBUTTONUP: return {+eMouseButton::Left, +eMouseAction::Release};
    case WM_LBUTTONDBLCLK: return {+eMouseButton::Left, +eMouseAction::DoubleClick};
    case WM_RBUTTONDOWN: return {+eMouseButton::Right, +eMouseAction::Press};
    case WM_RBUTTONUP: return {+eMouseButton::Right, +eMouseAction::Release};
    case WM_RBUTTONDBLCLK: return {+eMouseButton::Right, +eMouseAction::DoubleClick};
    case WM_MBUTTONDOWN: return {+eMouseButton::Middle, +eMouseAction::Press};
    case WM_MBUTTONUP: return {+eMouseButton::Middle, +eMouseAction::Release};
    default: return {+eMouseButton::Middle, +eMouseAction::DoubleClick};
    }
}

// The system keys the window takes as keys: with Alt held (other than Alt itself), and F10.
bool isSystemKeyForUs(WPARAM key, LPARAM lParam) {
    // Bit 29 of a key message's lParam is set while Alt is held, so Alt+F4 is taken while a bare
    // Alt press is left to the system.
    const bool alt = (lParam & (LPARAM(1) << 29)) != 0;
    return (alt && key != VK_MENU) || key == VK_F10;
}

}  // namespace

LRESULT WindowImplBaseWin32::sendOrDefault(int event, void* data, bool toApplication, UINT message, WPARAM wParam,
                                           LPARAM lParam) {
    // A handled event answers 0; an unhandled one gets the system's default processing.
    if (sendEvent(event, data, toApplication)) return 0;
    return defaultProc(message, wParam, lParam);
}

LRESULT WindowImplBaseWin32::mouseButton(UINT message, LPARAM lParam) {
    // A right-button press also brings the window to the top.
    if (message == WM_RBUTTONDOWN) BringWindowToTop(window_);
    const ButtonMessage b = buttonOf(message);
    // With mouseCapture set, a press or double click takes the capture, so drags keep reporting
    // outside the window. A release gives it back only if this window still holds it.
    if (mouseCapture) {
        if (b.action == +eMouseAction::Release) {
            if (GetCapture() == window_) releaseMouse();
        } else {
            captureMouse();
        }
    }
    MouseEventData data{lowSigned(lParam), highSigned(lParam), getModifierState(), b.button, b.action};
    sendEvent(+eEvent::MouseButton, &data, false);
    return 0;
}

LRESULT WindowImplBaseWin32::mouseMove(LPARAM lParam) {
    MouseEventData data{lowSigned(lParam), highSigned(lParam), getModifierState(), 0, 0};
    // The first move after entering sends MouseEnter and asks once for WM_MOUSELEAVE.
    // WM_MOUSELEAVE clears mouseInside_, so the next entry repeats this.
    if (!mouseInside_) {
        mouseInside_ = true;
        sendEvent(+eEvent::MouseEnter, &data, false);
        TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, window_, 0};
        TrackMouseEvent(&track);
    }
    // A move counts as a drag only while this window holds the capture it took in mouseButton.
    const bool dragging = mouseCapture && GetCapture() == window_;
    sendEvent(dragging ? +eEvent::MouseDrag : +eEvent::MouseMove, &data, false);
    return 0;
}

LRESULT WindowImplBaseWin32::minMaxInfo(WPARAM wParam, LPARAM lParam) {
    tMinMaxSize size;
    auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
    // The handler fills in client sizes. Flag 2 marks a maximum and flag 1 a minimum. Without a
    // handler or a MINMAXINFO, the system's limits stand.
    if (sendEvent(+eEvent::WindowMinMaxSize, &size, false) && info) {
        const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE));
        const DWORD exStyle = static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_EXSTYLE));
        const BOOL hasMenu = GetMenu(window_) != nullptr;
        // Turns a client size into a window size using the window's current style, extended style
        // and menu. The 50 offsets cancel in the subtraction. If the borders add 16 and 39, a
        // 400x300 client becomes 416x339.
        auto frame = [&](std::int32_t w, std::int32_t h) {
            RECT r{50, 50, 50 + w, 50 + h};
            AdjustWindowRectEx(&r, style, hasMenu, exStyle);
            return POINT{r.right - r.left, r.bottom - r.top};
        };
        if (size.flags & 2) {
            const POINT max = frame(size.maxWidth, size.maxHeight);
            // Only narrows the system's limits: the maximum can only drop and the minimum can only
            // rise.
            info->ptMaxTrackSize.x = std::min(info->ptMaxTrackSize.x, max.x);
            info->ptMaxTrackSize.y = std::min(info->ptMaxTrackSize.y, max.y);
        }
        if (size.flags & 1) {
            const POINT min = frame(size.minWidth, size.minHeight);
            info->ptMinTrackSize.x = std::max(info->ptMinTrackSize.x, min.x);
            info->ptMinTrackSize.y = std::max(info->ptMinTrackSize.y, min.y);
        }
    }
    // Default processing still runs, but its result is ignored and the message always answers 0.
    defaultProc(WM_GETMINMAXINFO, wParam, lParam);
    return 0;
}

LRESULT WindowImplBaseWin32::menuPopup(WPARAM wParam, LPARAM) {
    HMenu menu(reinterpret_cast<HMENU>(wParam));
    // The command id of all ones names no item. If the menu as a whole is handled, the per-item
    // queries are skipped.
    tMenuCommand opening{static_cast<std::uint32_t>(-1), menu};
    if (sendEvent(+eEvent::MenuOpening, &opening, true)) return 0;
    const int count = menu.getItemCount();
    for (int position = 0; position < count; ++position) {
        // Separators and submenus get no CommandState query.
        if (menu.getItemKind(position) != eMenuItemKind::Item) continue;
        tMenuCommand query{menu.getItemId(position), menu};
        if (sendEvent(+eEvent::CommandState, &query, true)) continue;
        // An unhandled zoom item is enabled only while the window is neither zoomed nor iconic,
        // the same test WM_SYSCOMMAND applies before zooming.
        if (query.commandId == +eCommand::ZoomWindow) query.enable(!isZoomed() && !isIconic());
    }
    return 0;
}

LRESULT WindowImplBaseWin32::keyMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_KEYDOWN:
        // pendingKey_ carries state from a key-down to the WM_CHAR that follows it. The last
        // argument tells handleKeyDown whether the key came as a system key.
        if (handleKeyDown(*this, window_, pendingKey_, wParam, lParam, false)) return 0;
        break;
    case WM_SYSKEYDOWN:
        if (isSystemKeyForUs(wParam, lParam) && handleKeyDown(*this, window_, pendingKey_, wParam, lParam, true))
            return 0;
        break;
    case WM_KEYUP:
        if (handleKeyUp(*this, wParam, lParam)) return 0;
        break;
    case WM_SYSKEYUP:
        if (isSystemKeyForUs(wParam, lParam) && handleKeyUp(*this, wParam, lParam)) return 0;
        break;
    case WM_CHAR:
        if (handleChar(*this, pendingKey_, wParam)) return 0;
        break;
    }
    // Keys that are filtered out or unhandled reach the default procedure, so Alt-driven menu
    // activation keeps working.
    return defaultProc(message, wParam, lParam);
}

// impl is dereferenced without a check, so it must not be null.
LRESULT WindowImplBaseWin32::windowProc(WindowImplBaseWin32* impl, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowImplBaseWin32& w = *impl;
    switch (message) {
    case WM_CREATE: return w.sendOrDefault(+eEvent::WindowCreated, nullptr, false, message, wParam, lParam);
    case WM_DESTROY: return w.sendOrDefault(+eEvent::WindowDestroyed, nullptr, false, message, wParam, lParam);
    case WM_SIZE: {
        // Minimized gives 2 and maximized gives 1. Every other size type, such as a restore, gives
        // 0.
        std::int32_t kind = wParam == SIZE_MINIMIZED ? 2 : wParam == SIZE_MAXIMIZED ? 1 : 0;
        return w.sendOrDefault(+eEvent::WindowResized, &kind, false, message, wParam, lParam);
    }
    case WM_ACTIVATE:
        // Any nonzero wParam counts as an activation.
        return w.sendOrDefault(wParam ? +eEvent::WindowActivated : +eEvent::WindowDeactivated, nullptr, false, message,
                               wParam, lParam);
    case WM_KILLFOCUS: return w.sendOrDefault(+eEvent::WindowFocusLost, nullptr, false, message, wParam, lParam);
    case WM_PAINT: {
        // The drag image is hidden while the window paints and shown again afterwards.
        w.showDragImage(false);
        const LRESULT result = w.paint();
        w.showDragImage(true);
        return result;
    }
    case WM_CLOSE: {
        bool mayClose = true;
        w.sendEvent(+eEvent::WindowCloseRequest, &mayClose, false);
        // Handlers may clear mayClose to veto the close. The event's return value is not
        // consulted. The default procedure destroys the window.
        return mayClose ? w.defaultProc(message, wParam, lParam) : 0;
    }
    // Returning 1 tells Windows the background is already erased.
    case WM_ERASEBKGND: w.eraseBackground(reinterpret_cast<HDC>(wParam)); return 1;
    case WM_ACTIVATEAPP: dispatchToApplication(wParam ? +eEvent::AppActivated : +eEvent::AppDeactivated); return 0;
    case WM_CANCELMODE: {
        w.captured_ = false;
        // Both events are evaluated before the test, so each is always sent, even when the first
        // one is handled.
        const bool lost = w.sendEvent(+eEvent::WindowCaptureLost, nullptr, false);
        const bool focus = w.sendEvent(+eEvent::WindowFocusLost, nullptr, false);
        return lost || focus ? 0 : w.defaultProc(message, wParam, lParam);
    }
    case WM_ENTERMENULOOP:
        // The menu loop takes the mouse and the keys: the window's own modes end, as they do
        // for WM_CANCELMODE.
        w.sendEvent(+eEvent::WindowCaptureLost, nullptr, false);
        return w.defaultProc(message, wParam, lParam);
    case WM_SETCURSOR:
        // Without a window cursor, the default procedure sets the class cursor. TRUE stops further
        // cursor processing.
        if (!w.cursor_) return w.defaultProc(message, wParam, lParam);
        SetCursor(w.cursor_);
        return TRUE;
    case WM_CHILDACTIVATE: return w.sendOrDefault(+eEvent::WindowActivated, nullptr, false, message, wParam, lParam);
    case WM_GETMINMAXINFO: return w.minMaxInfo(wParam, lParam);
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_DELETEITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_COMPAREITEM: {
        // Treats wParam as a child's control id and forwards the message to that child when it
        // exists.
        HWND child = GetDlgItem(w.window_, static_cast<int>(wParam));
        return child ? SendMessageW(child, message, wParam, lParam) : w.defaultProc(message, wParam, lParam);
    }
    case WM_WINDOWPOSCHANGED: {
        // The default procedure runs first. A z-order change with a null insert-after window
        // (HWND_TOP) means the window went to the top.
        const LRESULT result = w.defaultProc(message, wParam, lParam);
        const auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
        if (pos && !(pos->flags & SWP_NOZORDER) && !pos->hwndInsertAfter)
            w.sendEvent(+eEvent::WindowRaised, nullptr, false);
        return result;
    }
    // The new keyboard layout changes the key mappings, so the tables are refilled.
    case WM_INPUTLANGCHANGE: refillKeyTables(); return w.defaultProc(message, wParam, lParam);
    case WM_DISPLAYCHANGE:
        // The monitor list is rebuilt only if it was built before; otherwise nothing is built and
        // the default procedure runs.
        if (!MonitorList::isBuilt()) return w.defaultProc(message, wParam, lParam);
        MonitorList::build();
        dispatchToApplication(+eEvent::DisplayChanged);
        return 1;
    // Asking for all keys keeps the dialog manager from taking Tab, Enter and the arrow keys.
    case WM_GETDLGCODE: return DLGC_WANTALLKEYS;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP:
    case WM_CHAR: return w.keyMessage(message, wParam, lParam);
    case WM_COMMAND: {
        // The low word holds the command id, and the command is offered to the application as
        // well.
        std::uint32_t command = LOWORD(wParam);
        return w.sendOrDefault(+eEvent::Command, &command, true, message, wParam, lParam);
    }
    case WM_SYSCOMMAND:
        if (LOWORD(wParam) == +eCommand::ZoomWindow) {
            // The zoom command is consumed with 0 even when the window is already zoomed or
            // iconic.
            if (!w.isZoomed() && !w.isIconic()) w.zoom();
            return 0;
        }
        if (LOWORD(wParam) == +eCommand::ShowToolbar) {
            std::uint32_t command = +eCommand::ShowToolbar;
            // The toolbar command goes to the window only, and its result is not consulted.
            w.sendEvent(+eEvent::Command, &command, false);
            return 0;
        }
        return w.defaultProc(message, wParam, lParam);
    case WM_INITMENUPOPUP: return w.menuPopup(wParam, lParam);
    case WM_MOUSEMOVE: return w.mouseMove(lParam);
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK: return w.mouseButton(message, lParam);
    case WM_MOUSEWHEEL: {
        // Wheel positions arrive in screen coordinates and are converted to client coordinates.
        // The signed high word of wParam is the delta: 120 for one notch forward, -120 for one
        // back.
        POINT p{lowSigned(lParam), highSigned(lParam)};
        ScreenToClient(w.window_, &p);
        const std::uint32_t modifiers = getModifierState();
        MouseEventData data{p.x, p.y, modifiers, static_cast<short>(HIWORD(wParam)),
                            (modifiers & +eModifier::Shift) ? 0 : 1};
        w.sendEvent(+eEvent::MouseWheel, &data, false);
        return 0;
    }
    case WM_CAPTURECHANGED: {
        const HWND next = reinterpret_cast<HWND>(lParam);
        // lParam is the window gaining the capture. A null window or this window itself is not a
        // loss.
        if (!next || next == w.window_) return w.defaultProc(message, wParam, lParam);
        w.captured_ = false;
        return w.sendOrDefault(+eEvent::WindowCaptureLost, nullptr, false, message, wParam, lParam);
    }
    case WM_MOUSELEAVE: {
        // Clearing the flag lets the next WM_MOUSEMOVE send MouseEnter and re-arm leave tracking.
        w.mouseInside_ = false;
        MouseEventData data{lowSigned(lParam), highSigned(lParam), getModifierState(), 0, 0};
        w.sendEvent(+eEvent::MouseLeave, &data, false);
        return 0;
    }
    }
    // Every message not listed above gets the default processing.
    return w.defaultProc(message, wParam, lParam);
}

}  // namespace QV::UIA::DETAIL
