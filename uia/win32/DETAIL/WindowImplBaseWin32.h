#pragma once
// The Win32 side of every window implementation: the window handle and the slots that read and
// change the window's geometry and placement.
#include "QV/GP/String.h"
#include "QV/UIA/Window.h"

#include <windows.h>

namespace QV::UIA::DETAIL {

class WindowImplBaseWin32 : public WindowImpl {
public:
    using WindowImpl::WindowImpl;

    bool isZoomed() override;                                       // 16
    bool isIconic() override;                                       // 17
    void getRect(GP::Rect& rect, bool client) override;             // 24
    void setRect(const GP::Rect& rect, bool client) override;       // 25
    void setPosition(const tPoint& point, bool client) override;    // 27
    void setSize(const tSize& size, bool client) override;          // 29
    void getNormalRect(GP::Rect& rect, bool client) override;       // 30
    void setNormalRect(const GP::Rect& rect, bool client) override;  // 31
    void getPlacement(tWindowPlacement& placement) override;        // 32
    void setPlacement(const tWindowPlacement& placement) override;  // 33
    void clientToScreenRect(GP::Rect& rect) override;               // 34
    void clientToScreen(tPoint& point) override;                    // 35
    virtual void attach(HWND window);                               // 43

    HWND getHandle() const override { return window_; }

    // Runs one message of the window through handle. The delivery count keeps the
    // implementation alive meanwhile; after WM_NCDESTROY it lets go of the window, and once no
    // delivery is left it deletes its owner (when auto-deleting) and itself.
    template <class Handle>
    static LRESULT deliver(WindowImplBaseWin32* impl, UINT message, Handle&& handle);

protected:
    // Called when the window is gone, before the owner forgets the implementation.
    virtual void onDetached() {}

    HWND window_ = nullptr;
    HCURSOR cursor_ = nullptr;
    HMENU menu_ = nullptr;
    bool destroyed_ = false;
    bool captured_ = false;
    bool modifiedMark_ = false;
    GP::String title_;

private:
    void afterDelivery(UINT message);

    // The placement in screen coordinates; false when it cannot be read.
    bool readPlacement(WINDOWPLACEMENT& placement);
    void writePlacement(WINDOWPLACEMENT placement);
    // Each edge of a client rectangle moved by the frame around the current client area.
    GP::Rect windowRectOf(const GP::Rect& client);
    // The frame a client size gets, for this window's styles and menu.
    RECT frameFor(std::int32_t width, std::int32_t height, std::int32_t origin);
};

template <class Handle>
LRESULT WindowImplBaseWin32::deliver(WindowImplBaseWin32* impl, UINT message, Handle&& handle) {
    struct Depth {
        WindowImplBaseWin32* impl;
        UINT message;
        ~Depth() {
            --impl->dispatchDepth;
            impl->afterDelivery(message);
        }
    } depth{impl, message};
    ++impl->dispatchDepth;
    return handle();
}

}  // namespace QV::UIA::DETAIL
