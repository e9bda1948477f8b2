// SetDIBitsToDevice for 32-bit BI_RGB bitmaps, bottom-up or top-down.
//
// Source coordinates are measured from the bitmap's lower-left corner whatever its row order,
// and the scan lines the caller passes are numbered from the bottom too: the bits hold lines
// StartScan .. StartScan + cLines - 1. Each destination pixel is taken only when its source
// pixel lies inside the bitmap and inside the lines passed, so a source rectangle larger than
// the bitmap (a picture smaller than the window, just after a resize) never reads past it.
#include "gdi32/GdiState.h"

#include <cstdlib>
#include <cstring>

namespace platform::gdi32 {
namespace {

struct Source {
    const BYTE* bits;
    long width;       // pixels
    long height;      // pixels, positive
    bool topDown;
    long firstScan;   // lines held, counted from the bottom
    long lines;
    size_t stride;    // bytes per line

    // The pixel at column x of scan line s (from the bottom), or false when it is not held.
    bool pixel(long x, long s, std::uint32_t& rgb) const {
        if (x < 0 || x >= width || s < firstScan || s >= firstScan + lines || s >= height) return false;
        const long row = topDown ? firstScan + lines - 1 - s : s - firstScan;
        std::uint32_t value;
        std::memcpy(&value, bits + static_cast<size_t>(row) * stride + static_cast<size_t>(x) * 4, 4);
        rgb = value & 0x00FFFFFF;
        return true;
    }
};

bool readHeader(const BITMAPINFO* info, const VOID* bits, UINT startScan, UINT lines, UINT colorUse, Source& out) {
    if (!info || !bits || colorUse != DIB_RGB_COLORS) return false;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biPlanes != 1 || h.biBitCount != 32 || h.biCompression != BI_RGB)
        return false;
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == LONG(0x80000000)) return false;
    out.bits = static_cast<const BYTE*>(bits);
    out.width = h.biWidth;
    out.height = std::labs(static_cast<long>(h.biHeight));
    out.topDown = h.biHeight < 0;
    out.firstScan = startScan;
    out.lines = lines;
    out.stride = static_cast<size_t>(h.biWidth) * 4;
    return startScan <= 0x7FFFFFFF && lines <= 0x7FFFFFFF;
}

}  // namespace
}  // namespace platform::gdi32

using namespace platform;
using namespace platform::gdi32;

int WINAPI SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD w, DWORD h, int xSrc, int ySrc, UINT StartScan,
                             UINT cLines, const VOID* lpvBits, const BITMAPINFO* lpbmi, UINT ColorUse) {
    DeviceContext* dc = findDC(hdc);
    Source src{};
    if (!dc || !readHeader(lpbmi, lpvBits, StartScan, cLines, ColorUse, src)) return 0;
    if (w > 0x7FFFFFFF || h > 0x7FFFFFFF) return 0;
    const long width = static_cast<long>(w);
    const long height = static_cast<long>(h);
    recordDIBCall(dc->window, testing::tDIBCall{RECT{xDest, yDest, LONG(xDest + width), LONG(yDest + height)}, xSrc,
                                                ySrc, StartScan, cLines, lpbmi->bmiHeader.biWidth,
                                                lpbmi->bmiHeader.biHeight});
    if (!dc->surface) return static_cast<int>(cLines);
    Surface& surface = *dc->surface;
    const RECT dest{xDest, yDest, LONG(xDest + width), LONG(yDest + height)};
    for (const RECT& c : dc->clip.rects()) {
        const RECT r = intersectRects(intersectRects(dest, c), surface.bounds());
        surface.draw(r, [&](const std::function<std::uint32_t*(int)>& row) {
            for (long y = r.top; y < r.bottom; ++y) {
                // Destination row y shows the source line counted from the bottom of the rectangle.
                const long scan = static_cast<long>(ySrc) + height - 1 - (y - yDest);
                std::uint32_t* out = row(static_cast<int>(y));
                for (long x = r.left; x < r.right; ++x) {
                    std::uint32_t rgb;
                    if (src.pixel(static_cast<long>(xSrc) + (x - xDest), scan, rgb)) out[x] = rgb;
                }
            }
        });
    }
    return static_cast<int>(cLines);
}
