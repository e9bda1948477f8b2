// The main window of a stand-alone program: a Win32 window of the normal or frameless class.
#include "DETAIL/WindowImplWin32.h"

#include "QV/UIA/Application.h"

namespace QV::UIA {

// The window style follows the style flags: Frameless takes precedence over FixedSize, FixedSize
// drops the sizing border and the maximise box, and any other window gets the full overlapped
// style.
void StandaloneWindow::create(const WindowParams& params) {
    auto* impl = new DETAIL::StandaloneWindowImpl(*this);
    setImpl(impl);
    const bool frameless = params.styleFlags & +eWindowStyle::Frameless;
    const DWORD style = frameless                                          ? WS_POPUP
                        : (params.styleFlags & +eWindowStyle::FixedSize) ? (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX)
                                                                           : WS_OVERLAPPEDWINDOW;
    DETAIL::WindowImplBaseWin32::createWindow(
        impl, params, frameless ? DETAIL::eWindowClass::Frameless : DETAIL::eWindowClass::Normal, style, 0);
    Application* app = Application::getInstance();
    if (!app) return;
    app->mainWindow = this;
    // The application's menu bar is attached only if creation produced a bound window, because
    // createWindow can return without one, and only if the application has a menu.
    if (getImpl() && getImpl()->getHandle() && app->getMenuBar().getHandle()) getImpl()->setMenuBar(app->getMenuBar());
}

}  // namespace QV::UIA
