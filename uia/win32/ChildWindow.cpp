// A child window of the library's own child class, filling its parent unless placed.
#include "DETAIL/WindowImplWin32.h"

namespace QV::UIA {
namespace {

constexpr DWORD kChildStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP;  // 0x50010000
constexpr DWORD kChildExStyle = WS_EX_CONTROLPARENT;                // 0x10000

}  // namespace

void ChildWindow::create(const WindowParams& params) {
    WindowParams placed;
    placed.assign(params);
    constexpr std::uint32_t sizeAndPosition = WindowParams::Size | WindowParams::Position;
    if ((placed.flags & sizeAndPosition) != sizeAndPosition) {
        GP::Rect client;
        if ((placed.flags & WindowParams::Parent) && placed.parent) placed.parent->getRect(client, true);
        placed.rect = GP::Rect{0, 0, client.right - client.left, client.bottom - client.top};
        placed.flags = (placed.flags | sizeAndPosition) & ~(WindowParams::ClientSize | WindowParams::ClientPosition);
    }
    auto* impl = new DETAIL::WindowImplWin32(*this);
    setImpl(impl);
    DETAIL::WindowImplBaseWin32::createWindow(impl, placed, DETAIL::eWindowClass::Child, kChildStyle, kChildExStyle);
}

}  // namespace QV::UIA
