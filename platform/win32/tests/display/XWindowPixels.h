#pragma once
// What an X server shows of a window, read back with XGetImage: rows from the top, 0x00RRGGBB.
// Empty when the window is gone or not on the screen.
#include "platform/testing/gdi.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

inline platform::testing::tPixels xWindowPixels(Display* display, ::Window window) {
    platform::testing::tPixels out;
    XWindowAttributes a;
    if (!window || !XGetWindowAttributes(display, window, &a) || a.map_state != IsViewable) return out;
    XImage* image = XGetImage(display, window, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!image) return out;
    out.width = a.width;
    out.height = a.height;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) out.pixels.push_back(XGetPixel(image, x, y) & 0xFFFFFF);
    XDestroyImage(image);
    return out;
}
