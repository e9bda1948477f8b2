#pragma once
// The implementations of the library's own windows: a device context for painting, a background
// brush, the previous window procedure as the default processing; the main-window and
// stand-alone forms that can fit a content window to the client area.
#include "DETAIL/WindowImplBaseWin32.h"

#include <memory>

namespace QV::UIA::DETAIL {

class DropTargetImplWin32;

class WindowImplWin32 : public WindowImplBaseWin32 {
public:
    explicit WindowImplWin32(WindowBase& owner);
    ~WindowImplWin32() override;

    DeviceContext* getDC() override;                                                // 2
    void releaseDC() override;                                                      // 3
    void attach(HWND window) override;                                              // 43
    LRESULT defaultProc(UINT message, WPARAM wParam, LPARAM lParam) override;       // 44

    HBRUSH getBackgroundBrush() const { return brush_; }
    DropTargetImplWin32* getDropTarget() const { return dropTarget_; }

protected:
    void onDetached() override;
    void onCreated(const WindowParams& params) override;
    void showDragImage(bool show) override;
    LRESULT paint() override;
    void eraseBackground(HDC dc) override;
    void takeBackgroundColour(std::uint32_t colour) override;

private:
    // Gives up the window's reference to its drop target.
    void dropDropTarget();

    std::unique_ptr<DeviceContext> dc_;  // exists while attached
    HDC ownDC_ = nullptr;                // a GetDC handle between getDC and releaseDC
    HBRUSH brush_ = nullptr;
    WNDPROC previousProc_ = DefWindowProcW;
    DropTargetImplWin32* dropTarget_ = nullptr;  // one reference of a counted object
};

class MainWindowImplWin32 : public WindowImplWin32 {
public:
    using WindowImplWin32::WindowImplWin32;
    // WM_SIZE other than a minimisation first offers the new client size to resizeToContent.
    LRESULT defaultProc(UINT message, WPARAM wParam, LPARAM lParam) override;  // 44
    virtual bool resizeToContent(std::int32_t width, std::int32_t height) = 0;  // 45

    WindowBase* contentWindow = nullptr;
};

class StandaloneWindowImpl : public MainWindowImplWin32 {
public:
    using MainWindowImplWin32::MainWindowImplWin32;
    bool resizeToContent(std::int32_t width, std::int32_t height) override;  // 45
};

}  // namespace QV::UIA::DETAIL
