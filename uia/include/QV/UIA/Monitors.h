#pragma once
// The process-wide list of monitors with their work areas, and the monitor of a point.
#include "QV/GP/Rect.h"
#include "QV/UIA/Window.h"

#include <vector>

namespace QV::UIA {

class MonitorList {
public:
    struct tMonitor {
        GP::Rect monitor;
        GP::Rect work;
        bool valid = false;
    };

    // Builds the list on first use; true when it holds a monitor.
    static bool build();
    static void rebuild();
    static void release();
    static bool isBuilt();
    // True when the monitors are stacked, false when side by side.
    static bool isVertical();
    static const std::vector<tMonitor>& monitors();

    // All zero and not valid when no monitor holds the point.
    static tMonitor monitorContaining(const tPoint& point);
    // The containing monitor, else the nearest one.
    static tMonitor monitorFor(const tPoint& point);
};

// The primary work area.
void getWorkArea(GP::Rect& rect);

}  // namespace QV::UIA
