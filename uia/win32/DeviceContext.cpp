#include "QV/UIA/DeviceContext.h"

#include "QV/UIA/Picture.h"

#include <windows.h>

namespace QV::UIA {
namespace {

constexpr LONG kPixelsPerMetre = 1000;

// A top-down 32-bit bitmap header for the picture, in the room the picture keeps for it.
BITMAPINFO* writeHeader(Picture& picture) {
    static_assert(sizeof(BITMAPINFOHEADER) == Picture::kHeaderSize, "the room in front of the pixels");
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(picture.getBuffer());
    header->biSize = sizeof(BITMAPINFOHEADER);
    header->biWidth = picture.getWidth();
    header->biHeight = -picture.getHeight();
    header->biPlanes = 1;
    header->biBitCount = 32;
    header->biCompression = BI_RGB;
    header->biSizeImage = static_cast<DWORD>(picture.getWidth()) * static_cast<DWORD>(picture.getHeight()) * 4;
    header->biXPelsPerMeter = kPixelsPerMetre;
    header->biYPelsPerMeter = kPixelsPerMetre;
    header->biClrUsed = 0;
    header->biClrImportant = 0;
    // Only the header is read for a 32-bit BI_RGB bitmap; the colour table that would follow
    // it is never used.
    return reinterpret_cast<BITMAPINFO*>(header);
}

}  // namespace

void DeviceContext::drawPicture(Picture& picture) {
    if (!paint_ || !picture.hasBuffer()) return;
    RECT r = paint_->rcPaint;
    if (r.right == 0 || r.bottom == 0) {
        r.right = picture.getWidth();
        r.bottom = picture.getHeight();
    }
    if (r.right < r.left || r.bottom < r.top) return;
    BITMAPINFO* info = writeHeader(picture);
    SetDIBitsToDevice(dc_, r.left, r.top, static_cast<DWORD>(r.right - r.left), static_cast<DWORD>(r.bottom - r.top),
                      r.left, picture.getHeight() - r.bottom, 0, static_cast<UINT>(picture.getHeight()),
                      picture.getPixels(), info, DIB_RGB_COLORS);
}

}  // namespace QV::UIA
