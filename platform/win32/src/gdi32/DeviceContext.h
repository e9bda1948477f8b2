#pragma once
// Device contexts of the stand-in: a window (or the screen) and the clip box that drawing is
// limited to. Drawing into a window's pixels builds on these.
#include <windows.h>

namespace platform::gdi32 {

struct DeviceContext {
    HWND window = nullptr;  // null: the screen
    RECT clip{};            // client coordinates
};

HDC createWindowDC(HWND window, const RECT& clip);
DeviceContext* findDC(HDC dc);
bool releaseDC(HDC dc);

}  // namespace platform::gdi32
