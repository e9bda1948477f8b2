// The library's own windows: painting through the window's device context, the background
// brush, the drop target of windows that accept drops, and fitting a content window.
#include "DETAIL/WindowImplWin32.h"

#include "DETAIL/DropTargetImplWin32.h"

#include "QV/UIA/DeviceContext.h"
#include "QV/UIA/Events.h"

namespace QV::UIA::DETAIL {

WindowImplWin32::WindowImplWin32(WindowBase& owner) : WindowImplBaseWin32(owner) {}

// The drop target is released and the brush freed; onDetached may already have set brush_ to null.
WindowImplWin32::~WindowImplWin32() {
    dropDropTarget();
    if (brush_) DeleteObject(brush_);
}

void WindowImplWin32::dropDropTarget() {
    if (!dropTarget_) return;
    DropTargetImplWin32* target = dropTarget_;
    // The member is cleared before detach, so anything that re-enters during detach sees no drop
    // target. The object is not deleted here.
    dropTarget_ = nullptr;
    target->detach();
}

DeviceContext* WindowImplWin32::getDC() {
    // A null result means there is no window or no DeviceContext. One window DC is cached in
    // ownDC_ and reused until releaseDC.
    if (!dc_ || !window_) return nullptr;
    if (!ownDC_) ownDC_ = GetDC(window_);
    dc_->attach(ownDC_);
    return dc_.get();
}

void WindowImplWin32::releaseDC() {
    if (!ownDC_) return;
    // The DeviceContext lets go of the handle before the DC is released.
    if (dc_) dc_->detach();
    ReleaseDC(window_, ownDC_);
    ownDC_ = nullptr;
}

void WindowImplWin32::attach(HWND window) {
    const bool changed = window != window_;
    // The drop target goes with the window, revoked while the handle is still known; OLE or a
    // drag may hold the object a little longer.
    if (changed && !window) dropDropTarget();
    WindowImplBaseWin32::attach(window);
    if (!changed) return;
    // Each new handle gets a fresh DeviceContext, and losing the handle destroys it.
    dc_.reset();
    if (window) dc_ = std::make_unique<DeviceContext>();
}

LRESULT WindowImplWin32::defaultProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return CallWindowProcW(previousProc_, window_, message, wParam, lParam);
}

void WindowImplWin32::onDetached() {
    // The brush goes with the window; setting brush_ to null keeps the destructor from deleting it
    // twice.
    if (brush_) DeleteObject(brush_);
    brush_ = nullptr;
}

void WindowImplWin32::onCreated(const WindowParams& params) {
    WindowImplBaseWin32::onCreated(params);
    // A drop target is made only once, for windows that accept drops.
    if ((params.styleFlags & +eWindowStyle::AcceptsDrops) && !dropTarget_)
        dropTarget_ = new DropTargetImplWin32(*this);
}

void WindowImplWin32::showDragImage(bool show) {
    if (dropTarget_) dropTarget_->showDragImage(show);
}

LRESULT WindowImplWin32::paint() {
    PAINTSTRUCT ps{};
    BeginPaint(window_, &ps);
    bool handled = false;
    if (dc_) {
        dc_->attach(ps.hdc);
        dc_->setPaintStruct(&ps);
        handled = sendEvent(+eEvent::WindowPaint, dc_.get(), false);
        // dc_ is checked again because the paint handler may destroy the window, and
        // attach(nullptr) then resets dc_.
        if (dc_) {
            dc_->setPaintStruct(nullptr);
            dc_->detach();
        }
    }
    EndPaint(window_, &ps);
    // An unhandled paint still goes to the default procedure, after EndPaint has validated the
    // region.
    return handled ? 0 : defaultProc(WM_PAINT, 0, 0);
}

void WindowImplWin32::eraseBackground(HDC dc) {
    if (!brush_) return;
    RECT box{};
    // Only the clip box is filled, not the whole client area.
    GetClipBox(dc, &box);
    FillRect(dc, &box, brush_);
}

void WindowImplWin32::takeBackgroundColour(std::uint32_t colour) {
    if (brush_) DeleteObject(brush_);
    // Only the low 24 bits are used as a COLORREF. A value of zero there, which includes pure
    // black, selects the system window colour.
    const COLORREF c = (colour & 0x00FFFFFF) ? (colour & 0x00FFFFFF) : GetSysColor(COLOR_WINDOW);
    brush_ = CreateSolidBrush(c);
}

LRESULT MainWindowImplWin32::defaultProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // LOWORD and HIWORD carry the new client width and height. When the content window takes them,
    // the message ends here and the default procedure never sees it.
    if (message == WM_SIZE && wParam != SIZE_MINIMIZED && resizeToContent(LOWORD(lParam), HIWORD(lParam))) return 0;
    return WindowImplWin32::defaultProc(message, wParam, lParam);
}

// The height is ignored: the content window is placed at (0, 0), stretched to the new width and
// keeps its client height. For example, a width of 800 with a 640 x 120 content window gives 800 x
// 120. A resize event of kind 0 follows.
bool StandaloneWindowImpl::resizeToContent(std::int32_t width, std::int32_t) {
    if (!contentWindow || !contentWindow->isVisible()) return false;
    tSize content;
    contentWindow->getSize(content, true);
    SetWindowPos(contentWindow->getHandle(), nullptr, 0, 0, width, content.height, SWP_NOZORDER | SWP_NOACTIVATE);
    std::int32_t kind = 0;
    contentWindow->dispatch(+eEvent::WindowResized, &kind, 0);
    return true;
}

}  // namespace QV::UIA::DETAIL
