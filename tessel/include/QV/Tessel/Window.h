#pragma once
// A widget tree in a window of the UI abstraction: the window's 40 ms tick runs the widget timers,
// the layout loop and the dirty collection, invalidates the dirty rectangles and paints them into
// the canvas picture; the window's paint event only copies that picture to the screen.
#include "QV/GP/Region.h"
#include "QV/Tessel/BackgroundDrawingCanvas.h"
#include "QV/Tessel/Pane.h"
#include "QV/UIA/Application.h"
#include "QV/UIA/Window.h"

#include <cstdint>
#include <memory>

namespace QV::Tessel {

// T: UIA::StandaloneWindow or UIA::ChildWindow.
template <class T>
class Window : public T, public Pane {
public:
    static constexpr std::int32_t kTickPeriod = 40;  // ms
    static constexpr std::int32_t kTickPriority = -10;

    Window();
    ~Window() override;

    // The window's sizes (with the client flag) and the pane's (without) are both reachable.
    using UIA::WindowBase::getSize;
    using UIA::WindowBase::setSize;
    using Pane::getSize;
    using Pane::setSize;

    UIA::WindowBase* getWindow() override { return this; }
    bool handleEvent(int event, void* data, std::intptr_t extra) override;

    // The layout loop and dirty collection; the dirty rectangles are invalidated in the window.
    void update();
    // One window tick: widget timers, update, and the dirty area painted into the canvas.
    void tick();

    BackgroundDrawingCanvas& getCanvas() { return *canvas_; }
    const GP::Region& getDirtyRegion() const { return dirty_; }
    bool isTicking() const { return timer_ != nullptr; }

private:
    void onResized();
    // Paints the whole picture when a size change left it unpainted; true when it did.
    bool paintWholeIfDue();
    void stopTicking();

    UIA::Application::tTimer* timer_ = nullptr;
    std::unique_ptr<BackgroundDrawingCanvas> canvas_;
    GP::Region dirty_;
    bool wholeDue_ = false;
};

extern template class Window<UIA::StandaloneWindow>;
extern template class Window<UIA::ChildWindow>;

}  // namespace QV::Tessel
