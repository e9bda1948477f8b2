#pragma once
// Drawing into a window: the device-context handle of the window while it is attached, and the
// paint in progress. A finished picture is shown 1:1 through the device-independent-bitmap output.
#include <windef.h>

struct tagPAINTSTRUCT;

namespace QV::UIA {

class Picture;

class DeviceContext {
public:
    DeviceContext() = default;
    virtual ~DeviceContext() = default;
    DeviceContext(const DeviceContext&) = delete;
    DeviceContext& operator=(const DeviceContext&) = delete;

    void attach(HDC dc) { dc_ = dc; }
    void detach() { dc_ = nullptr; }
    HDC getHandle() const { return dc_; }
    // Set by the window implementation for the duration of the window's paint event; null
    // outside a paint.
    void setPaintStruct(const tagPAINTSTRUCT* paint) { paint_ = paint; }
    const tagPAINTSTRUCT* getPaintStruct() const { return paint_; }

    // Shows the paint rectangle of the picture at the same place in the window (the whole
    // picture from the top-left corner when the rectangle's right or bottom is 0). The bitmap
    // header is written into the room in front of the pixels. Nothing happens outside a paint or
    // for a picture without pixels.
    void drawPicture(Picture& picture);

private:
    HDC dc_ = nullptr;
    const tagPAINTSTRUCT* paint_ = nullptr;
};

}  // namespace QV::UIA
