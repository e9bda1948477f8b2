#include "QV/Tessel/Window.h"

#include "QV/UIA/DeviceContext.h"
#include "QV/UIA/Events.h"
#include "QV/UIA/TimerService.h"

namespace QV::Tessel {

template <class T>
Window<T>::Window() : canvas_(std::make_unique<BackgroundDrawingCanvas>()) {
    this->enableMouseCapture();
    setCursorCallbacks([this](HCURSOR cursor) { this->setCursor(cursor); }, [this] { this->resetCursor(); });
}

template <class T>
Window<T>::~Window() {
    stopTicking();
    canvas_.reset();
}

template <class T>
void Window<T>::stopTicking() {
    if (!timer_) return;
    UIA::stopTimer(this, timer_);
    timer_ = nullptr;
}

template <class T>
void Window<T>::update() {
    Pane::update(dirty_);
    if (!dirty_.isEmpty()) this->invalidateRegion(dirty_);
}

template <class T>
void Window<T>::tick() {
    onTimerTick();
    update();
    if (paintWholeIfDue()) {
        dirty_.reset();
        return;
    }
    if (dirty_.isEmpty()) return;
    Pane::paint(*canvas_, dirty_);
    dirty_.reset();
}

template <class T>
bool Window<T>::paintWholeIfDue() {
    if (!wholeDue_) return false;
    wholeDue_ = false;
    const BackgroundDrawingCanvas::BGDrawBuffer& picture = canvas_->getBuffer();
    if (picture.getWidth() < 1 || picture.getHeight() < 1) return false;
    GP::Region whole;
    Pane::paint(*canvas_, whole);
    return true;
}

template <class T>
void Window<T>::onResized() {
    UIA::tSize size;
    UIA::WindowBase::getSize(size, true);
    canvas_->resize(size);
    // A picture that could not take the size is empty: the pane then has nothing to paint into.
    const BackgroundDrawingCanvas::BGDrawBuffer& picture = canvas_->getBuffer();
    if (picture.getWidth() != size.width || picture.getHeight() != size.height) size = {};
    Pane::setSize(size);
    update();
    dirty_.reset();
    wholeDue_ = size.width > 0 && size.height > 0;
    // A shown window has its picture at once. A hidden one takes several sizes while it is made
    // (its menu bar, its content's own size): its picture is painted once, when it is first
    // shown or ticks, not at each of them.
    if (UIA::WindowBase::isVisible()) paintWholeIfDue();
}

template <class T>
bool Window<T>::handleEvent(int event, void* data, std::intptr_t extra) {
    const bool base = T::handleEvent(event, data, extra);
    switch (static_cast<UIA::eEvent>(event)) {
    case UIA::eEvent::Timer:
        tick();
        return true;
    case UIA::eEvent::WindowCreated:
        this->invalidate();
        if (!timer_) timer_ = UIA::startTimer(this, kTickPeriod, kTickPriority);
        onResized();
        return true;
    case UIA::eEvent::WindowResized:
        onResized();
        return true;
    case UIA::eEvent::WindowDestroyed:
        stopTicking();
        return true;
    case UIA::eEvent::WindowPaint:
        paintWholeIfDue();
        if (data) canvas_->copyTo(*static_cast<UIA::DeviceContext*>(data));
        return true;
    case UIA::eEvent::WindowCaptureLost:
        onCaptureLost();
        return true;
    case UIA::eEvent::WindowFocusLost:
        onFocusLost();
        return true;
    case UIA::eEvent::WindowDeactivated:
        // A pop-up belongs to the active window, as a system drop-down list does.
        closePopup();
        return base;
    case UIA::eEvent::WindowMinMaxSize:
    case UIA::eEvent::WindowZoomSize:
        return base;
    default: {
        const bool routed = Pane::handleEvent(event, data, extra);
        return base || routed;
    }
    }
}

template class Window<UIA::StandaloneWindow>;
template class Window<UIA::ChildWindow>;

}  // namespace QV::Tessel
