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
    // What tests read back about drawing, kept only while a test asked for it: a program that
    // runs for days must not keep every paint.
    bool recording = false;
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

// Record the rcPaint of a BeginPaint and a SetDIBitsToDevice call, while recording is on.
void logPaint(HWND window, const RECT& rcPaint);
void recordDIBCall(HWND window, const testing::tDIBCall& call);

}  // namespace platform::gdi32
