#pragma once
// The Win32 side of every window implementation: the window handle, the creation of a Win32
// window from a window's parameters, the message table that turns Win32 messages into the
// library's events, and the slots that read and change the window.
#include "QV/GP/String.h"
#include "QV/UIA/Window.h"
#include "DETAIL/WindowClasses.h"

#include <windows.h>

namespace QV::UIA::DETAIL {

class WindowImplBaseWin32 : public WindowImpl {
public:
    using WindowImpl::WindowImpl;

    bool isVisible() override;                                      // 1
    DeviceContext* getDC() override { return nullptr; }             // 2
    void releaseDC() override {}                                    // 3
    void setTitle(const char16_t* text) override;                   // 4
    void setMenuBar(const HMenu& menu) override;                    // 5
    void setIcon(bool ignored, int iconId) override;                // 6
    void setCursor(HCURSOR cursor) override;                        // 7
    void resetCursor() override;                                    // 8
    void show(bool visible) override;                               // 9
    void bringToTop() override;                                     // 10
    void destroyWindow() override;                                  // 11
    void maximize() override;                                       // 12
    void minimize() override;                                       // 13
    void restore() override;                                        // 14
    bool isZoomed() override;                                       // 16
    bool isIconic() override;                                       // 17
    void invalidate() override;                                     // 20
    void invalidateRect(const GP::Rect& rect) override;             // 21
    void update() override;                                         // 23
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
    void captureMouse() override;                                   // 36
    bool releaseMouse() override;                                   // 37
    void setFocus() override;                                       // 38
    bool reserved39() override { return true; }                    // 39
    void reserved40() override {}                                   // 40
    void setModifiedMark(bool on) override;                         // 41
    virtual void attach(HWND window);                               // 43
    // The processing of a message the table leaves to the system.
    virtual LRESULT defaultProc(UINT message, WPARAM wParam, LPARAM lParam);

    HWND getHandle() const override { return window_; }

    // Makes the Win32 window of an implementation (see the creation pointer in WindowClasses.h).
    static void createWindow(WindowImplBaseWin32* impl, const WindowParams& params, eWindowClass kind, DWORD style,
                             DWORD exStyle);
    // The message table: a message of the implementation's window as the library's events.
    static LRESULT windowProc(WindowImplBaseWin32* impl, UINT message, WPARAM wParam, LPARAM lParam);

    // Runs one message of the window through handle. The delivery count keeps the
    // implementation alive meanwhile; after WM_NCDESTROY it lets go of the window, and once no
    // delivery is left it deletes its owner (when auto-deleting) and itself.
    template <class Handle>
    static LRESULT deliver(WindowImplBaseWin32* impl, UINT message, Handle&& handle);

protected:
    // Called when the window is gone, before the owner forgets the implementation.
    virtual void onDetached() {}
    // Called once the Win32 window exists and is attached (system menu items, drop target).
    virtual void onCreated(const WindowParams& params);
    // Hides and shows the drag image around a paint; only windows that accept drops have one.
    virtual void showDragImage(bool) {}
    // The paint of WM_PAINT: WindowPaint with the window's device context.
    virtual LRESULT paint();
    virtual void eraseBackground(HDC) {}
    // The creation asks for a background of this colour (0: the system's window colour).
    virtual void takeBackgroundColour(std::uint32_t) {}

    HWND window_ = nullptr;
    HCURSOR cursor_ = nullptr;
    HMENU menu_ = nullptr;
    bool destroyed_ = false;
    bool captured_ = false;
    bool modifiedMark_ = false;
    bool mouseInside_ = false;
    GP::String title_;
    std::uint32_t pendingKey_ = 0;

private:
    void afterDelivery(UINT message);
    LRESULT mouseButton(UINT message, LPARAM lParam);
    LRESULT mouseMove(LPARAM lParam);
    LRESULT minMaxInfo(WPARAM wParam, LPARAM lParam);
    LRESULT menuPopup(WPARAM wParam, LPARAM lParam);
    LRESULT keyMessage(UINT message, WPARAM wParam, LPARAM lParam);
    // Sends an event; the message goes to the default processing when nobody handled it.
    LRESULT sendOrDefault(int event, void* data, bool toApplication, UINT message, WPARAM wParam, LPARAM lParam);
    void setWindowText();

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
