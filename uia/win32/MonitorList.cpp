#include "QV/UIA/Monitors.h"

#include <shellapi.h>
#include <windows.h>

#include <algorithm>

namespace QV::UIA {
namespace {

struct State {
    std::vector<MonitorList::tMonitor> monitors;
    bool built = false;
    bool vertical = false;
};

State& state() {
    static State s;
    return s;
}

GP::Rect toRect(const RECT& r) { return GP::Rect{r.left, r.top, r.right, r.bottom}; }

BOOL CALLBACK addMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(monitor, &info))
        reinterpret_cast<std::vector<MonitorList::tMonitor>*>(data)->push_back(
            {toRect(info.rcMonitor), toRect(info.rcWork), true});
    return TRUE;
}

// Walking the monitors in the system's order: stacked as soon as one begins at or left of the
// previous one's horizontal centre and reaches at least to it.
bool decideVertical(const std::vector<MonitorList::tMonitor>& list) {
    for (size_t i = 1; i < list.size(); ++i) {
        const GP::Rect& previous = list[i - 1].monitor;
        const std::int32_t centre = previous.left + (previous.right - previous.left) / 2;
        const GP::Rect& m = list[i].monitor;
        if (m.left <= centre &&
            static_cast<std::uint32_t>(m.right - m.left) >= static_cast<std::uint32_t>(centre - m.left))
            return true;
    }
    return false;
}

// The work area of a system that reports no monitor: the desktop less the task bar.
GP::Rect fallbackWorkArea(const GP::Rect& screen) {
    RECT desktop;
    GP::Rect work = GetWindowRect(GetDesktopWindow(), &desktop) ? toRect(desktop) : screen;
    const GP::Rect d = work;
    RECT bar;
    HWND tray = FindWindowW(u"Shell_TrayWnd", u"");
    if (tray && GetWindowRect(tray, &bar)) {
        if (bar.top < 0 && bar.bottom > d.bottom) {
            if (bar.left < d.left)
                work.left = bar.right;
            else if (bar.right > d.right)
                work.right = bar.left;
        } else if (bar.left < 0 && bar.right > d.right) {
            if (bar.top < d.top)
                work.top = bar.bottom;
            else if (bar.bottom > d.bottom)
                work.bottom = bar.top;
        }
        return work;
    }
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    APPBARDATA appBar{};
    appBar.cbSize = sizeof appBar;
    const bool recent = GetVersionExW(&version) &&
                        (version.dwMajorVersion > 5 || (version.dwMajorVersion == 5 && version.dwMinorVersion >= 1));
    if (recent && SHAppBarMessage(ABM_GETTASKBARPOS, &appBar)) {
        const RECT& r = appBar.rc;
        const std::int32_t width = r.right - r.left, height = r.bottom - r.top;
        if (r.top == r.left) {
            if (height > width)
                work.left = r.right;
            else if (width > height)
                work.top = r.bottom;
        } else if (r.top > r.left) {
            work.bottom = r.top;
        } else {
            work.right = r.left;
        }
        return work;
    }
    RECT area;
    if (SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0)) return toRect(area);
    return GP::Rect{0, 0, GetSystemMetrics(SM_CXFULLSCREEN) - 8, GetSystemMetrics(SM_CYFULLSCREEN) - 8};
}

bool contains(const GP::Rect& r, const tPoint& p) {
    return !r.isEmpty() && p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

}  // namespace

bool MonitorList::build() {
    State& s = state();
    s.monitors.clear();
    HDC screen = GetDC(nullptr);
    EnumDisplayMonitors(screen, nullptr, addMonitor, reinterpret_cast<LPARAM>(&s.monitors));
    ReleaseDC(nullptr, screen);
    if (!s.monitors.empty()) {
        s.vertical = decideVertical(s.monitors);
        std::stable_sort(s.monitors.begin(), s.monitors.end(), [&s](const tMonitor& a, const tMonitor& b) {
            return s.vertical ? a.monitor.top < b.monitor.top : a.monitor.left < b.monitor.left;
        });
    } else {
        const GP::Rect screenRect{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        s.monitors.push_back({screenRect, fallbackWorkArea(screenRect), true});
        s.vertical = false;
    }
    s.built = true;
    return !s.monitors.empty();
}

void MonitorList::rebuild() { build(); }

void MonitorList::release() {
    State& s = state();
    if (!s.built) return;
    s.monitors.clear();
    s.built = false;
}

bool MonitorList::isBuilt() { return state().built; }
bool MonitorList::isVertical() { return state().vertical; }
const std::vector<MonitorList::tMonitor>& MonitorList::monitors() { return state().monitors; }

MonitorList::tMonitor MonitorList::monitorContaining(const tPoint& point) {
    if (state().monitors.empty()) build();
    for (const tMonitor& m : state().monitors)
        if (contains(m.monitor, point)) return m;
    return tMonitor{};
}

MonitorList::tMonitor MonitorList::monitorFor(const tPoint& point) {
    tMonitor found = monitorContaining(point);
    if (found.valid) return found;
    const State& s = state();
    if (s.monitors.empty()) return tMonitor{};
    for (const tMonitor& m : s.monitors)
        if (s.vertical ? m.monitor.bottom >= point.y : m.monitor.right >= point.x) return m;
    const GP::Rect& firstWork = s.monitors.front().work;
    const GP::Rect& lastWork = s.monitors.back().work;
    if (s.vertical ? point.y < firstWork.top : point.x < firstWork.left) return s.monitors.front();
    if (s.vertical ? point.y > lastWork.bottom : point.x > lastWork.right) return s.monitors.back();
    return s.monitors.front();
}

void getWorkArea(GP::Rect& rect) {
    RECT area{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    rect = toRect(area);
}

}  // namespace QV::UIA
