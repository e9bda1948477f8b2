// The geometry and placement slots of the Win32 window implementations.
//
// The placement record of the system is in workspace coordinates for top-level windows (without
// the tool-window style) and in the parent's client coordinates for child windows; the slots
// work in screen coordinates and convert both ways.
#include "DETAIL/WindowImplBaseWin32.h"

#include "QV/UIA/Events.h"
#include "QV/UIA/Monitors.h"

#include <algorithm>

namespace QV::UIA::DETAIL {
namespace {

RECT toRECT(const GP::Rect& r) { return RECT{r.left, r.top, r.right, r.bottom}; }

// This returns the offset that turns placement coordinates into screen coordinates. For a child it
// is the parent's client origin, for a tool window zero, and otherwise the primary work area's
// top-left. For example, with the work area starting at x = 60, a placement left of 100 is 160 on
// screen.
POINT workspaceOrigin(HWND window) {
    const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
    if (style & WS_CHILD) {
        POINT origin{0, 0};
        ClientToScreen(GetParent(window), &origin);
        return origin;
    }
    if (GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) return POINT{0, 0};
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    return POINT{work.left, work.top};
}

void shift(WINDOWPLACEMENT& p, POINT by) {
    // The normal rectangle always moves by the full offset.
    p.rcNormalPosition = RECT{p.rcNormalPosition.left + by.x, p.rcNormalPosition.top + by.y,
                              p.rcNormalPosition.right + by.x, p.rcNormalPosition.bottom + by.y};
    // A maximised position is raised to the work area's corner; unset positions stay as they are.
    if (p.ptMaxPosition.x != -1 || p.ptMaxPosition.y != -1)
        p.ptMaxPosition = POINT{std::max<LONG>(p.ptMaxPosition.x, 0) + by.x, std::max<LONG>(p.ptMaxPosition.y, 0) + by.y};
    // A minimised position moves like the others whatever its sign; only the system's marks
    // for "none" stay: (-1, -1), and (-32000, -32000) for a minimised window without one.
    const POINT m = p.ptMinPosition;
    const bool none = (m.x == -1 && m.y == -1) || (m.x == -32000 && m.y == -32000);
    if (!none) p.ptMinPosition = POINT{m.x + by.x, m.y + by.y};
}

// Each layer gets a code: MDI children 3, non-activating tool popups 10, other tool popups 5,
// topmost windows 4, everything else 0. getPlacement counts neighbours with equal codes.
std::int32_t layerCodeOf(HWND window) {
    const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
    const LONG_PTR exStyle = GetWindowLongPtrW(window, GWL_EXSTYLE);
    if (exStyle & WS_EX_MDICHILD) return 3;
    if ((style & WS_POPUP) && (exStyle & WS_EX_TOOLWINDOW)) return (exStyle & WS_EX_NOACTIVATE) ? 10 : 5;
    return (exStyle & WS_EX_TOPMOST) ? 4 : 0;
}

}  // namespace

bool WindowImplBaseWin32::readPlacement(WINDOWPLACEMENT& placement) {
    // On failure the record stays zeroed apart from its length, and the result is false.
    placement = WINDOWPLACEMENT{};
    placement.length = sizeof placement;
    if (!GetWindowPlacement(window_, &placement)) return false;
    shift(placement, workspaceOrigin(window_));
    return true;
}

void WindowImplBaseWin32::writePlacement(WINDOWPLACEMENT placement) {
    // This is the inverse of the shift in readPlacement. The normal rectangle is always converted
    // back, and the minimised position only when WPF_SETMINPOSITION is set. The record is taken by
    // value, so the caller's copy is unchanged.
    const POINT origin = workspaceOrigin(window_);
    placement.rcNormalPosition = RECT{placement.rcNormalPosition.left - origin.x, placement.rcNormalPosition.top - origin.y,
                                      placement.rcNormalPosition.right - origin.x,
                                      placement.rcNormalPosition.bottom - origin.y};
    if (placement.flags & WPF_SETMINPOSITION)
        placement.ptMinPosition = POINT{placement.ptMinPosition.x - origin.x, placement.ptMinPosition.y - origin.y};
    placement.length = sizeof placement;
    SetWindowPlacement(window_, &placement);
}

// The result is the window rectangle for a client size, counting the menu bar if there is one;
// origin only shifts it. For example, frameFor(0, 0, 0) gives negative left and top values, and
// its width and height are the frame thickness alone.
RECT WindowImplBaseWin32::frameFor(std::int32_t width, std::int32_t height, std::int32_t origin) {
    RECT r{origin, origin, origin + width, origin + height};
    AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE)), GetMenu(window_) != nullptr,
                       static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_EXSTYLE)));
    return r;
}

// Each side gets the current difference between the window and client rectangles. For example,
// with a window left of 100 and a client left of 108, a client left of 200 becomes 192.
GP::Rect WindowImplBaseWin32::windowRectOf(const GP::Rect& client) {
    GP::Rect window, area;
    getRect(window, false);
    getRect(area, true);
    return GP::Rect{client.left + window.left - area.left, client.top + window.top - area.top,
                    client.right + window.right - area.right, client.bottom + window.bottom - area.bottom};
}


void WindowImplBaseWin32::getRect(GP::Rect& rect, bool client) {
    RECT window{};
    GetWindowRect(window_, &window);
    POINT position{window.left, window.top};
    WINDOWPLACEMENT p;
    // The top-left comes from the placement for the current state, maximised, minimised or normal,
    // while the size always comes from the actual window rectangle.
    if (readPlacement(p)) {
        if (IsZoomed(window_))
            position = p.ptMaxPosition;
        else if (IsIconic(window_))
            position = p.ptMinPosition;
        else
            position = POINT{p.rcNormalPosition.left, p.rcNormalPosition.top};
    }
    rect = GP::Rect{position.x, position.y, position.x + (window.right - window.left),
                    position.y + (window.bottom - window.top)};
    if (!client) return;
    tPoint origin{0, 0};
    clientToScreen(origin);
    RECT area{};
    GetClientRect(window_, &area);
    // The client rectangle moves in by the gap between the client origin and the window's
    // top-left, and takes the client area's size.
    rect.left += origin.x - window.left;
    rect.top += origin.y - window.top;
    rect.right = rect.left + area.right;
    rect.bottom = rect.top + area.bottom;
}

void WindowImplBaseWin32::setRect(const GP::Rect& rect, bool client) {
    const GP::Rect r = client ? windowRectOf(rect) : rect;
    // A minimised or maximised window is not moved; only its restore rectangle changes, and a
    // resize event of kind 0 follows.
    if (!isNormal()) {
        setNormalRect(r, false);
        std::int32_t kind = 0;
        sendEvent(+eEvent::WindowResized, &kind, false);
        return;
    }
    WINDOWPLACEMENT p;
    if (readPlacement(p)) {
        p.rcNormalPosition = toRECT(r);
        // The show state stays as it is: a resize neither shows nor activates the window.
        p.showCmd = IsWindowVisible(window_) ? SW_SHOWNA : SW_HIDE;
        writePlacement(p);
    } else {
        // Without a readable placement, the window is moved directly.
        SetWindowPos(window_, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                     SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
    }
}

void WindowImplBaseWin32::setPosition(const tPoint& point, bool client) {
    tPoint p = point;
    if (client) {
        // A zero-sized rectangle turns a client point into the window's top-left.
        const GP::Rect r = windowRectOf(GP::Rect{p.x, p.y, p.x, p.y});
        p = tPoint{r.left, r.top};
    }
    // A window that is not in its normal state moves only its restore rectangle and keeps that
    // rectangle's size.
    if (!isNormal()) {
        GP::Rect normal;
        getNormalRect(normal, false);
        setNormalRect(GP::Rect{p.x, p.y, p.x + normal.right - normal.left, p.y + normal.bottom - normal.top}, false);
        return;
    }
    // At least 4 pixels of the window stay on the monitor at the right and the bottom.
    const GP::Rect work = MonitorList::monitorFor(p).work;
    // Only the right and bottom are limited; left and top positions are not. For example, a work
    // area right edge of 1920 turns x = 1950 into 1916.
    const std::int32_t x = std::min(p.x, work.right - 4);
    const std::int32_t y = std::min(p.y, work.bottom - 4);
    WINDOWPLACEMENT placement;
    if (readPlacement(placement)) {
        RECT& n = placement.rcNormalPosition;
        n = RECT{x, y, x + (n.right - n.left), y + (n.bottom - n.top)};
        placement.showCmd = IsWindowVisible(window_) ? SW_SHOWNA : SW_HIDE;
        writePlacement(placement);
    } else {
        SetWindowPos(window_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
    }
}

void WindowImplBaseWin32::setSize(const tSize& size, bool client) {
    tSize s = size;
    if (client) {
        const GP::Rect r = windowRectOf(GP::Rect{0, 0, s.width, s.height});
        s = tSize{r.right - r.left, r.bottom - r.top};
    }
    // In the normal state the window is resized directly. Otherwise only the restore rectangle
    // changes, keeping its top-left, and a resize event follows.
    if (isNormal()) {
        SetWindowPos(window_, nullptr, 0, 0, s.width, s.height,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
        return;
    }
    GP::Rect normal;
    getNormalRect(normal, false);
    setNormalRect(GP::Rect{normal.left, normal.top, normal.left + s.width, normal.top + s.height}, false);
    std::int32_t kind = 0;
    sendEvent(+eEvent::WindowResized, &kind, false);
}

// The normal position's top-left with the current client size and the window's exact frame.
void WindowImplBaseWin32::getNormalRect(GP::Rect& rect, bool client) {
    WINDOWPLACEMENT p;
    // Without a readable placement, the current rectangle is used.
    if (!readPlacement(p)) {
        getRect(rect, client);
        return;
    }
    RECT area{};
    GetClientRect(window_, &area);
    const RECT frame = frameFor(area.right, area.bottom, 0);
    const LONG left = p.rcNormalPosition.left, top = p.rcNormalPosition.top;
    if (client)
        rect = GP::Rect{left - frame.left, top - frame.top, left - frame.left + area.right, top - frame.top + area.bottom};
    else
        rect = GP::Rect{left, top, left + (frame.right - frame.left), top + (frame.bottom - frame.top)};
}

void WindowImplBaseWin32::setNormalRect(const GP::Rect& rect, bool client) {
    const GP::Rect r = client ? windowRectOf(rect) : rect;
    WINDOWPLACEMENT p;
    // If the placement cannot be read, nothing changes.
    if (!readPlacement(p)) return;
    p.rcNormalPosition = toRECT(r);
    p.showCmd = IsWindowVisible(window_) ? SW_SHOWNA : SW_HIDE;
    writePlacement(p);
}

void WindowImplBaseWin32::getPlacement(tWindowPlacement& placement) {
    // The state codes are 0 for hidden, 3 for zoomed, 2 for iconic and 1 for normal; a hidden
    // window counts as 0 whatever else is true of it.
    placement.state = !IsWindowVisible(window_) ? 0 : IsZoomed(window_) ? 3 : IsIconic(window_) ? 2 : 1;
    WINDOWPLACEMENT p;
    if (readPlacement(p)) {
        const RECT frame = frameFor(0, 0, 0);
        placement.x = p.rcNormalPosition.left;
        placement.y = p.rcNormalPosition.top;
        // The client size is the normal rectangle minus the frame thickness from frameFor(0, 0,
        // 0).
        placement.clientWidth = (p.rcNormalPosition.right - p.rcNormalPosition.left) - (frame.right - frame.left);
        placement.clientHeight = (p.rcNormalPosition.bottom - p.rcNormalPosition.top) - (frame.bottom - frame.top);
        // The minimised position is copied only if one of its coordinates is non-negative;
        // otherwise the caller's values stay as they were.
        if (p.ptMinPosition.x >= 0 || p.ptMinPosition.y >= 0) {
            placement.minimizedX = p.ptMinPosition.x;
            placement.minimizedY = p.ptMinPosition.y;
        }
    }
    placement.layerCode = layerCodeOf(window_);
    placement.layerIndex = 0;
    if (!placement.layerCode) return;
    // The index counts the windows directly above in z-order that share the layer code, and stops
    // at the first one that does not. Layer 0 always gives 0.
    for (HWND above = GetWindow(window_, GW_HWNDPREV); above && layerCodeOf(above) == placement.layerCode;
         above = GetWindow(above, GW_HWNDPREV))
        ++placement.layerIndex;
}

void WindowImplBaseWin32::setPlacement(const tWindowPlacement& placement) {
    WINDOWPLACEMENT p;
    if (!readPlacement(p)) return;
    RECT& n = p.rcNormalPosition;
    // Coordinates of -10000 or less leave the normal top-left as it is.
    if (placement.x > -10000 && placement.y > -10000)
        n = RECT{placement.x, placement.y, placement.x + (n.right - n.left), placement.y + (n.bottom - n.top)};
    if (placement.clientWidth > 0 || placement.clientHeight > 0) {
        // The origin of 100 cancels out; only the frame-adjusted width and height are applied to
        // the top-left.
        const RECT frame = frameFor(placement.clientWidth, placement.clientHeight, 100);
        n.right = n.left + (frame.right - frame.left);
        n.bottom = n.top + (frame.bottom - frame.top);
    }
    // The flags are reset, so WPF_SETMINPOSITION is the only flag that can be set.
    p.flags = 0;
    if (placement.minimizedX > -10000 && placement.minimizedY > -10000) {
        p.flags |= WPF_SETMINPOSITION;
        p.ptMinPosition = POINT{placement.minimizedX, placement.minimizedY};
    }
    static const UINT commands[] = {SW_HIDE, SW_RESTORE, SW_SHOWMINIMIZED, SW_SHOWMAXIMIZED};
    // The state codes match getPlacement's: 0 hide, 1 restore, 2 minimised, 3 maximised. Any other
    // value keeps the show command that was read.
    if (placement.state >= 0 && placement.state <= 3) p.showCmd = commands[placement.state];
    writePlacement(p);
}

}  // namespace QV::UIA::DETAIL
