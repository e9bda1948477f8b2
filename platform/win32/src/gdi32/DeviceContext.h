#pragma once
// Device contexts of the stand-in: the surface a context draws into and the region drawing is
// clipped to, both in client coordinates. A screen context has no surface and draws nothing.
#include <windows.h>

#include "gdi32/Region.h"
#include "gdi32/Surface.h"

#include <memory>

namespace platform::gdi32 {

struct DeviceContext {
    HWND window = nullptr;  // null: the screen
    std::shared_ptr<Surface> surface;
    Region clip;
};

HDC createDC(HWND window, std::shared_ptr<Surface> surface, const Region& clip);
// The context of a handle, or null. Contexts are used by the thread that made them.
DeviceContext* findDC(HDC dc);
bool releaseDC(HDC dc);

}  // namespace platform::gdi32
