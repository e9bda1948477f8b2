#include "QV/UIA/Window.h"

#include "QV/UIA/Application.h"
#include "QV/UIA/Events.h"
#include "DETAIL/LiveWindows.h"

#include <algorithm>

namespace QV::UIA {

WindowParams::~WindowParams() { delete[] title_; }

void WindowParams::assign(const WindowParams& other) {
    if (&other == this) return;
    flags = other.flags;
    styleFlags = other.styleFlags;
    rect = other.rect;
    backgroundColour = other.backgroundColour;
    parent = other.parent;
    if (other.title_) setTitle(other.title_);
    flags = other.flags;
}

void WindowParams::setTitle(const char16_t* text) {
    if (!text) text = u"";
    const std::size_t length = std::char_traits<char16_t>::length(text);
    if (titleCapacity_ < length + 1) {
        delete[] title_;
        title_ = new char16_t[length + 1];
        titleCapacity_ = length + 1;
    }
    std::copy(text, text + length + 1, title_);
    flags |= Title;
}

WindowBase::WindowBase() { DETAIL::LiveWindows::add(this); }

WindowBase::~WindowBase() {
    DETAIL::LiveWindows::remove(this);
    if (impl_) {
        DETAIL::WindowImpl* impl = impl_;
        impl_ = nullptr;
        delete impl;
    }
}

void WindowBase::setCursor(HCURSOR cursor) {
    if (impl_) impl_->setCursor(cursor);
}

void WindowBase::resetCursor() {
    if (impl_) impl_->resetCursor();
}

void WindowBase::setAutoDelete(bool on) {
    autoDelete_ = on;
    if (impl_) impl_->autoDelete = on;
}

void WindowBase::enableMouseCapture() {
    mouseCapture_ = true;
    if (impl_) impl_->mouseCapture = true;
}

void WindowBase::destroyWindow() {
    if (impl_) impl_->destroyWindow();
}

bool WindowBase::isVisible() const { return impl_ && impl_->isVisible(); }

void WindowBase::setIcon(bool flag, int id) {
    if (impl_) impl_->setIcon(flag, id);
}

void WindowBase::show(bool visible) {
    if (impl_) impl_->show(visible);
}

void WindowBase::bringToTop() {
    if (impl_) impl_->bringToTop();
}

void WindowBase::invalidate() {
    if (impl_) impl_->invalidate();
}

void WindowBase::invalidateRegion(const GP::Region& region) {
    if (impl_) impl_->invalidateRegion(region);
}

void WindowBase::setFocus() {
    if (impl_) impl_->setFocus();
}

void WindowBase::getRect(GP::Rect& rect, bool client) const {
    rect = GP::Rect{};
    if (impl_) impl_->getRect(rect, client);
}

void WindowBase::getSize(tSize& size, bool client) const {
    size = tSize{};
    if (impl_) impl_->getSize(size, client);
}

void WindowBase::setSize(const tSize& size, bool client) {
    tSize current;
    getSize(current, client);
    if (impl_ && (current.width != size.width || current.height != size.height)) impl_->setSize(size, client);
}

void WindowBase::getPosition(tPoint& point, bool client) const {
    point = tPoint{-1, -1};
    if (impl_) impl_->getPosition(point, client);
}

HWND WindowBase::getHandle() const { return impl_ ? impl_->getHandle() : nullptr; }

bool MainWindow::handleEvent(int event, void* data, std::intptr_t extra) {
    const bool drag = event >= 1300 && event <= 1399;
    if (event != +eEvent::WindowDestroyed && event != +eEvent::WindowCloseRequest && !drag)
        return Window::handleEvent(event, data, extra);
    Application* app = Application::getInstance();
    // The implementation must outlive the application's work on this window.
    DETAIL::WindowImpl* impl = getImpl();
    if (impl) ++impl->dispatchDepth;
    struct Lower {
        DETAIL::WindowImpl* impl;
        ~Lower() {
            if (impl) --impl->dispatchDepth;
        }
    } lower{impl};
    if (event == +eEvent::WindowDestroyed) {
        if (app) app->setQuit();
        return false;
    }
    if (!app) return event == +eEvent::WindowCloseRequest;
    if (event == +eEvent::WindowCloseRequest) {
        bool mayClose = true;
        app->handleWindowEvent(+eEvent::QueryClose, &mayClose, tWindowRef{this});
        if (data) *static_cast<bool*>(data) = mayClose;
        return true;
    }
    return app->handleWindowEvent(event, data, tWindowRef{this});
}

}  // namespace QV::UIA
