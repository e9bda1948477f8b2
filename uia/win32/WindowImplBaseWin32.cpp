// The Win32 side shared by every window implementation: the window handle, the deferred
// deletion once the window is gone, and the coordinate conversions.
#include "DETAIL/WindowImplBaseWin32.h"

namespace QV::UIA::DETAIL {

bool WindowImplBaseWin32::isZoomed() { return IsZoomed(window_) != FALSE; }
bool WindowImplBaseWin32::isIconic() { return IsIconic(window_) != FALSE; }

void WindowImplBaseWin32::clientToScreenRect(GP::Rect& rect) {
    POINT a{rect.left, rect.top}, b{rect.right, rect.bottom};
    ClientToScreen(window_, &a);
    ClientToScreen(window_, &b);
    rect = GP::Rect{a.x, a.y, b.x, b.y};
}

void WindowImplBaseWin32::clientToScreen(tPoint& point) {
    POINT p{point.x, point.y};
    ClientToScreen(window_, &p);
    point = tPoint{p.x, p.y};
}

void WindowImplBaseWin32::attach(HWND window) { window_ = window; }

void WindowImplBaseWin32::afterDelivery(UINT message) {
    if (message == WM_NCDESTROY && window_) {
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        attach(nullptr);
        onDetached();
        owner_->setImpl(nullptr);
        destroyed_ = true;
    }
    if (!destroyed_ || window_ || dispatchDepth != 0) return;
    destroyed_ = false;
    if (autoDelete) delete owner_;
    delete this;
}

}  // namespace QV::UIA::DETAIL
