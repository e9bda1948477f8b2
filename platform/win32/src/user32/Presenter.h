#pragma once
// The presenter: shows the visible top-level windows of the stand-in on a real display. The
// window manager tells it, on the window's own thread, what changed; it takes a snapshot then
// (geometry, title, the surfaces to compose), so the presenter's thread never reads a window
// record. Pixels travel through each surface's damage record. Nothing runs unless a display was
// asked for: ZT_PRESENT=1 with DISPLAY set, or a test that starts one.
#include <windows.h>

#include "gdi32/Surface.h"

#include <memory>
#include <string>
#include <vector>

namespace platform::user32 {

// One surface to compose into a top-level window: its place in the top-level's client area and
// the part of it its ancestors let show.
struct tLayer {
    std::shared_ptr<gdi32::Surface> surface;
    POINT offset;
    RECT clip;
};

// What the presenter knows of a top-level window.
struct tWindowView {
    HWND hwnd = nullptr;
    std::u16string title;
    RECT client{};  // screen coordinates
    bool visible = false;
    bool minimized = false;
    bool fixedSize = false;
    bool active = false;
    std::vector<tLayer> layers;  // bottom first: the window, then its visible children in z-order
};

// The window (or the top-level window holding it) changed its look, place or state.
void presentWindow(HWND hwnd);
// The window is being destroyed: its presented window goes, and events for it are dropped.
void presentGone(HWND hwnd);

// The running presenter, or null.
class Presenter {
public:
    virtual ~Presenter() = default;
    virtual void update(tWindowView view) = 0;
    virtual void remove(HWND hwnd) = 0;
    // Returns once everything told so far is on the display.
    virtual void flush() = 0;
    virtual unsigned long xWindowOf(HWND hwnd) = 0;
    virtual unsigned long requestCount() = 0;
};

Presenter* presenter();
// Starts the X11 presenter on display (empty: $DISPLAY); false when it cannot connect.
bool startPresenter(const std::string& display);
void stopPresenter();

std::unique_ptr<Presenter> makeX11Presenter(const std::string& display);

}  // namespace platform::user32
