#pragma once
// Process-wide state of gdi32: device contexts, brushes and what tests read back about drawing.
#include <windows.h>

#include "gdi32/DeviceContext.h"
#include "platform/testing/gdi.h"

#include <map>
#include <mutex>
#include <vector>

namespace platform::gdi32 {

struct GdiState {
    std::mutex mutex;
    std::map<HDC, DeviceContext> contexts;
    std::uintptr_t nextDC = 0x40010;
    std::map<HBRUSH, COLORREF> brushes;
    std::uintptr_t nextBrush = 0x50010;
    std::map<HWND, std::vector<RECT>> paintLog;
    std::map<HWND, std::vector<testing::tDIBCall>> dibLog;
};

GdiState& gdiState();
// Forgets every context, brush and log (part of the window manager's reset).
void resetGdi();

// The 0x00RRGGBB colour a brush paints with: a solid brush, or a system colour brush
// (COLOR_* + 1). False for anything else.
bool brushColor(HBRUSH brush, std::uint32_t& rgb);
std::uint32_t rgbOf(COLORREF color);

// Records the rcPaint of a BeginPaint for the window's paint log.
void logPaint(HWND window, const RECT& rcPaint);

}  // namespace platform::gdi32
