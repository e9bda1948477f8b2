// Monitors, the work area, system metrics and colours. The monitor layout is the test's
// (platform::testing::setMonitors); screen sizes follow the primary monitor.
#include "user32/Presenter.h"
#include "user32/UserState.h"

#include <algorithm>

namespace platform::user32 {
namespace {

// Monitor handles are made-up pointer values that step by 4 from 0x50010, so index 0 gives 0x50010
// and index 2 gives 0x50018; GetMonitorInfoW turns them back into indices.
HMONITOR monitorHandle(size_t index) { return reinterpret_cast<HMONITOR>(std::uintptr_t(0x50010 + 4 * index)); }

// Returns the first monitor marked primary, or else the first one listed; it returns null only
// when the test set no monitors.
const testing::tMonitor* primary(const UserState& s) {
    for (const auto& m : s.monitors)
        if (m.primary) return &m;
    return s.monitors.empty() ? nullptr : &s.monitors.front();
}

// Returns the box around every monitor. For example, monitors {0,0,1920,1080} and
// {1920,0,3200,1024} give {0,0,3200,1080}.
RECT virtualScreen(const UserState& s) {
    if (s.monitors.empty()) return RECT{0, 0, 1920, 1080};
    RECT r = s.monitors.front().monitor;
    for (const auto& m : s.monitors) {
        r.left = std::min(r.left, m.monitor.left);
        r.top = std::min(r.top, m.monitor.top);
        r.right = std::max(r.right, m.monitor.right);
        r.bottom = std::max(r.bottom, m.monitor.bottom);
    }
    return r;
}

}  // namespace

RECT primaryScreen() {
    const testing::tMonitor* m = primary(state());
    // With no monitors set, the screen falls back to 1920×1080.
    return m ? m->monitor : RECT{0, 0, 1920, 1080};
}

RECT primaryWorkArea() {
    const testing::tMonitor* m = primary(state());
    return m ? m->work : RECT{0, 0, 1920, 1040};
}

// The work area of the monitor that holds the rectangle's centre, else of the primary one.
RECT workAreaFor(const RECT& r) {
    // The centre is found with integer division, and the right and bottom edges are outside the
    // monitor. So {1900,0,2000,100} has its centre at (1950,50) and belongs to the monitor
    // starting at x=1920.
    const POINT c{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    for (const auto& m : state().monitors)
        if (c.x >= m.monitor.left && c.x < m.monitor.right && c.y >= m.monitor.top && c.y < m.monitor.bottom)
            return m.work;
    return primaryWorkArea();
}

}  // namespace platform::user32

using namespace platform::user32;

BOOL WINAPI EnumDisplayMonitors(HDC, LPCRECT, MONITORENUMPROC lpfnEnum, LPARAM dwData) {
    // The list is copied, so a callback that calls setMonitors cannot break this loop. Each handle
    // is the monitor's position in this copy.
    std::vector<platform::testing::tMonitor> list = state().monitors;
    for (size_t i = 0; i < list.size(); ++i) {
        RECT r = list[i].monitor;
        // A FALSE from the callback stops the enumeration early, but the function still returns
        // TRUE.
        if (!lpfnEnum(monitorHandle(i), nullptr, &r, dwData)) break;
    }
    return TRUE;
}

BOOL WINAPI GetMonitorInfoW(HMONITOR hMonitor, LPMONITORINFO lpmi) {
    const auto& list = state().monitors;
    // A handle below 0x50010 wraps around to a huge unsigned index and fails the size check. A
    // value off the 4-step, such as 0x50011, gives index 0 but fails the round-trip comparison.
    const auto index = (reinterpret_cast<std::uintptr_t>(hMonitor) - 0x50010) / 4;
    if (!lpmi || lpmi->cbSize < sizeof(MONITORINFO) || index >= list.size() || hMonitor != monitorHandle(index)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    lpmi->rcMonitor = list[index].monitor;
    lpmi->rcWork = list[index].work;
    // The primary monitor is found by address, so only the one that primary() picks is flagged.
    lpmi->dwFlags = &list[index] == primary(state()) ? MONITORINFOF_PRIMARY : 0;
    return TRUE;
}

BOOL WINAPI SystemParametersInfoW(UINT uiAction, UINT, PVOID pvParam, UINT) {
    // Only SPI_GETWORKAREA is answered. failWorkArea(true) makes even that fail.
    if (uiAction == SPI_GETWORKAREA && pvParam && !state().workAreaFails) {
        *static_cast<RECT*>(pvParam) = primaryWorkArea();
        return TRUE;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

int WINAPI GetSystemMetrics(int nIndex) {
    const RECT screen = primaryScreen();
    const RECT work = primaryWorkArea();
    const RECT all = virtualScreen(state());
    switch (nIndex) {
    case SM_CXSCREEN: return screen.right - screen.left;
    case SM_CYSCREEN: return screen.bottom - screen.top;
    case SM_CXFULLSCREEN: return work.right - work.left;
    // The caption's 23 pixels are taken off, the same value SM_CYCAPTION returns.
    case SM_CYFULLSCREEN: return work.bottom - work.top - 23;
    case SM_CYCAPTION: return 23;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXFIXEDFRAME:
    case SM_CYFIXEDFRAME: return 3;
    case SM_CXSIZEFRAME:
    case SM_CYSIZEFRAME: return 8;
    case SM_CYMENU: return kMenuBarHeight;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: return 32;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK: return 4;
    case SM_CXMINTRACK: return 136;
    case SM_CYMINTRACK: return 39;
    // The maximum track size spans every monitor, plus 16.
    case SM_CXMAXTRACK: return all.right - all.left + 16;
    case SM_CYMAXTRACK: return all.bottom - all.top + 16;
    case SM_CMONITORS: return static_cast<int>(state().monitors.size());
    }
    // Every other metric reads as 0.
    return 0;
}

DWORD WINAPI GetSysColor(int nIndex) {
    switch (nIndex) {
    // These are COLORREF values (0x00BBGGRR); any other index gives black.
    case COLOR_WINDOW: return 0x00FFFFFF;
    case COLOR_WINDOWTEXT: return 0x00000000;
    case COLOR_BTNFACE: return 0x00F0F0F0;
    }
    return 0;
}

namespace platform::testing {

void setMonitors(const std::vector<tMonitor>& monitors) { state().monitors = monitors; }

void failWorkArea(bool fail) { state().workAreaFails = fail; }

void displayChanged() {
    std::vector<HWND> list;
    {
        std::lock_guard<std::recursive_mutex> g(state().mutex);
        // The top-level list is copied under the lock, and the messages are sent after the lock is
        // released.
        list = state().topLevel;
    }
    const RECT screen = primaryScreen();
    for (HWND h : list)
        if (findWindow(h)) send(h, WM_DISPLAYCHANGE, 32, MAKELPARAM(screen.right - screen.left, screen.bottom - screen.top));
}

}  // namespace platform::testing
