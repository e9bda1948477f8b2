#pragma once
// Drawing into a window: the window's device-context handle while one is attached, and the paint
// in progress. The window implementation attaches the BeginPaint handle for the length of a
// WindowPaint event (whose data is the device context) and a GetDC handle between getDC and
// releaseDC.
#include <windows.h>

namespace QV::UIA {

class DeviceContext {
public:
    DeviceContext() = default;
    DeviceContext(const DeviceContext&) = delete;
    DeviceContext& operator=(const DeviceContext&) = delete;
    virtual ~DeviceContext();

    void attach(HDC dc) { dc_ = dc; }
    void detach() { dc_ = nullptr; }
    HDC getHandle() const { return dc_; }

    // The paint in progress, or null outside a paint.
    void setPaintStruct(PAINTSTRUCT* paint) { paint_ = paint; }
    const PAINTSTRUCT* getPaintStruct() const { return paint_; }

private:
    HDC dc_ = nullptr;
    PAINTSTRUCT* paint_ = nullptr;
};

}  // namespace QV::UIA
