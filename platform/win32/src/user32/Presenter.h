#pragma once
// The presenter: shows the visible top-level windows of the stand-in on a real display. The
// window manager tells it, on the window's own thread, what changed; it takes a snapshot then
// (geometry, title, the surfaces to compose), so the presenter's thread never reads a window
// record. Pixels travel through each surface's damage record. Nothing runs unless a display was
// asked for: by the environment (ZT_PRESENT=1 with DISPLAY set), by the program itself
// (showWindowsOnDisplay), or by a test that starts one.
#include <windows.h>

#include "gdi32/Surface.h"
#include "user32/MenuLayout.h"

#include <cstdint>
#include <functional>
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

// Who asks for a window to be brought to the front: the program itself, or another program on
// the user's behalf (a second start of the program handing over to the first, as a task bar does).
enum class eForegroundAsker { Program, OtherProgram };

// What the presenter knows of a top-level window.
struct tWindowView {
    HWND hwnd = nullptr;
    std::u16string title;
    RECT client{};  // screen coordinates
    RECT window{};  // the whole window, its frame too (screen coordinates)
    bool visible = false;
    bool minimized = false;
    bool fixedSize = false;
    bool active = false;
    // Active because the display's focus came to it (the window manager stacks it as it likes),
    // not because the program activated it.
    bool activeFromDisplay = false;
    // A disabled window takes no input: its caption's close box and the window manager's close
    // request do nothing.
    bool enabled = true;
    HWND owner = nullptr;  // shown above it, and transient for it on the display
    std::vector<HWND> keptAbove;  // also shown above these (a task-modal box: what it disabled)
    HICON icon = nullptr;  // the big icon, else the small one, else the class's
    std::vector<tMenuBarItem> menuBar;  // shown above the client area when not empty
    // The caption bar inside the window's frame (screen coordinates; empty: the window has none)
    // and whether it has a close box. The presenter draws it only where no window manager does.
    RECT caption{};
    bool closeBox = false;
    // What the window's style lets the user do with a captioned window besides moving and closing
    // it, which the window manager is told (its buttons and its menu offer no more).
    bool minimizeBox = false;
    bool maximizeBox = false;
    std::vector<tLayer> layers;  // bottom first: the window, then its visible children in z-order
};

// What the presenter knows of a notification-area icon: whose it is, its tip and its picture
// (0xAARRGGBB, kTraySize square; empty when the icon has no pixels).
constexpr int kTraySize = 32;
struct tTrayView {
    HWND owner = nullptr;
    UINT id = 0;
    std::u16string tip;
    std::vector<std::uint32_t> pixels;
};

// The window (or the top-level window holding it) changed its look, place or state.
void presentWindow(HWND hwnd);
// The window is being destroyed: its presented window goes, and events for it are dropped.
void presentGone(HWND hwnd);
// The window was asked to the front (SetForegroundWindow): the display is asked for it too,
// unless it has the display's focus already.
void presentForeground(HWND hwnd, eForegroundAsker asker);
// A notification-area icon was added or changed, or went.
void presentTray(HWND owner, UINT id, HICON icon, const std::u16string& tip);
void presentTrayGone(HWND owner, UINT id);

// The running presenter, or null.
class Presenter {
public:
    virtual ~Presenter() = default;
    virtual void update(tWindowView view) = 0;
    virtual void remove(HWND hwnd) = 0;
    // The window was asked to the front, after the update that activated it.
    virtual void bringForward(HWND /*hwnd*/, eForegroundAsker /*asker*/) {}
    // Returns once everything told so far is on the display.
    virtual void flush() = 0;
    virtual unsigned long xWindowOf(HWND hwnd) = 0;
    virtual void updateTray(tTrayView view) = 0;
    virtual void removeTray(HWND owner, UINT id) = 0;
    virtual unsigned long xTrayWindowOf(HWND owner, UINT id) = 0;
    // Shows the menus of a menu loop (one loop at a time) and, while they are shown, holds the
    // pointer and the keyboard and passes what the user does to input, on the presenter's
    // thread. An empty picture ends it.
    virtual void showMenus(tMenuPicture picture, std::function<void(const tMenuInput&)> input) = 0;
    // The X window of the last opened pop-up menu, once it is drawn; 0 when none is open.
    virtual unsigned long xPopupWindow() = 0;
    virtual SIZE screenSize() = 0;
    virtual unsigned long requestCount() = 0;
    // The X display's name, as the user would set DISPLAY to reach it.
    virtual std::string displayName() { return {}; }
};

Presenter* presenter();
// The presenter, started first when the environment asks for a display.
Presenter* presenterAskedFor();
// Why a display cannot be used: no server answers there, or its default visual is not the 24-bit
// RGB the windows are drawn in.
enum class eDisplayFault { Usable, Unreachable, NoTrueColour };
// Starts the X11 presenter on display (empty: $DISPLAY); false, with the reason in error (one
// line naming the display) and fault, when it cannot connect or cannot show the windows there.
bool startPresenter(const std::string& display, std::string& error, eDisplayFault* fault = nullptr);
// The same, telling standard error why it failed.
bool startPresenter(const std::string& display);
// Runs this presenter instead (tests without a display); stopPresenter ends it.
void usePresenter(std::unique_ptr<Presenter> presenter);
void stopPresenter();

std::unique_ptr<Presenter> makeX11Presenter(const std::string& display, std::string& error, eDisplayFault& fault);

}  // namespace platform::user32
