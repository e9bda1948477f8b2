#pragma once
// Test controls of gdi32: a window's client pixels, what was painted and drawn, a PNG dump.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace platform::testing {

// A window's client surface: 0x00RRGGBB pixels, rows from the top.
struct tPixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};
// Empty for a window that does not exist.
tPixels windowPixels(HWND hwnd);
// One pixel of a window's client area; 0xFFFFFFFF outside it.
std::uint32_t pixelAt(HWND hwnd, int x, int y);

// Drawing is logged for the two calls below only while recording is on (off after resetUser);
// turning it off forgets the log.
void recordDrawing(bool on);

// The rcPaint of every BeginPaint of a window, in order, while recording.
std::vector<RECT> paintRects(HWND hwnd);

// A SetDIBitsToDevice call on a context of a window (null: the screen): the destination
// rectangle and the source arguments as given, while recording.
struct tDIBCall {
    RECT dest;
    int xSrc;
    int ySrc;
    UINT startScan;
    UINT lines;
    LONG dibWidth;
    LONG dibHeight;
};
std::vector<tDIBCall> dibCalls(HWND hwnd);
void clearDrawingLog();

// The rectangles drawn into a window's surface since the last call (what a presenter sends),
// emptied.
std::vector<RECT> takeDamage(HWND hwnd);

// Writes a window's client pixels to an RGB PNG file, for looking at a failing test.
bool writeWindowPng(HWND hwnd, const std::string& path);

}  // namespace platform::testing
