// Solid and system-colour brushes, and FillRect which paints with them.
#include "gdi32/GdiState.h"

namespace platform::gdi32 {

std::uint32_t rgbOf(COLORREF color) {
    return (static_cast<std::uint32_t>(GetRValue(color)) << 16) | (static_cast<std::uint32_t>(GetGValue(color)) << 8) |
           GetBValue(color);
}

bool brushColor(HBRUSH brush, std::uint32_t& rgb) {
    // A class background may name a system colour as COLOR_* + 1.
    const auto value = reinterpret_cast<std::uintptr_t>(brush);
    if (value >= 1 && value <= 31) {
        rgb = rgbOf(GetSysColor(static_cast<int>(value - 1)));
        return true;
    }
    GdiState& s = gdiState();
    std::lock_guard<std::mutex> g(s.mutex);
    auto it = s.brushes.find(brush);
    if (it == s.brushes.end()) return false;
    rgb = rgbOf(it->second);
    return true;
}

}  // namespace platform::gdi32

using namespace platform::gdi32;

HBRUSH WINAPI CreateSolidBrush(COLORREF color) {
    GdiState& s = gdiState();
    std::lock_guard<std::mutex> g(s.mutex);
    HBRUSH brush = reinterpret_cast<HBRUSH>(s.nextBrush);
    s.nextBrush += 4;
    s.brushes[brush] = color & 0x00FFFFFF;
    return brush;
}

BOOL WINAPI DeleteObject(HGDIOBJ ho) {
    GdiState& s = gdiState();
    std::lock_guard<std::mutex> g(s.mutex);
    return s.brushes.erase(static_cast<HBRUSH>(ho)) > 0 ? TRUE : FALSE;
}

int WINAPI FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr) {
    DeviceContext* dc = findDC(hDC);
    std::uint32_t rgb = 0;
    if (!dc || !lprc || !brushColor(hbr, rgb)) return 0;
    if (!dc->surface) return 1;
    for (const RECT& c : dc->clip.rects()) dc->surface->fill(intersectRects(*lprc, c), rgb);
    return 1;
}
