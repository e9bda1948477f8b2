#pragma once
// The top-level windows on the display: one X window each, showing the menu bar and the client
// area composed from the surfaces of the window and its children. It drains the surfaces' damage
// into a client-side image (in shared memory when the server offers MIT-SHM) and sends only the
// changed rectangles; the window manager's moves, sizes and iconifying go back to the stand-in,
// and an X window destroyed from outside counts as closed by the user.
// All on the presenter's thread, but for xWindowOf, which any thread may ask.
#include "user32/Presenter.h"
#include "user32/X11Connection.h"

#include <X11/extensions/XShm.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::user32 {

class X11Captions;
class X11Focus;
class X11Menus;

// The caption drawn where no window manager draws one (xwin 0: none), where it is on the screen,
// and what a press on it began: a click on the close box or a drag. Its picture is also the X
// window's background (picture), so the server paints it whole the moment it maps, before any
// Expose reaches the presenter.
struct tCaptionShown {
    ::Window xwin = 0;
    GC gc = nullptr;
    XImage* image = nullptr;
    Pixmap picture = 0;
    bool mapped = false;
    RECT at{};
    bool closePressed = false;
    bool dragging = false;
    POINT dragFrom{};
};

constexpr std::size_t kMovesRemembered = 8;

struct tShown {
    tWindowView view;
    ::Window xwin = 0;
    GC gc = nullptr;
    XImage* image = nullptr;
    XShmSegmentInfo shm{};
    int width = 0;  // of the image and the X window: the menu bar, then the client area
    int height = 0;
    int bar = 0;  // the menu bar's height; 0 without one
    int configuredWidth = 0;  // the X window's size as the server last told or was asked
    int configuredHeight = 0;
    // The request that last moved or resized the X window: configure events from before the
    // server took it tell of a geometry that is no longer asked for.
    unsigned long configureSerial = 0;
    // The requests that last mapped and last unmapped (or iconified) the X window: an unmapping
    // or a mapping the server did before the other says nothing of the window now (the program's
    // own, read late).
    unsigned long mapSerial = 0;
    unsigned long unmapSerial = 0;
    // The X window's corner on the screen as last asked for or told; framed: a window manager
    // made it the child of a frame of its own.
    POINT at{};
    // The places the program asked for that no configure event has told of yet, oldest first,
    // after the place the window had when the first of them was asked.
    std::vector<POINT> movesAsked;
    bool framed = false;
    // The root's child that holds the X window (itself, or a window manager's frame) as last
    // looked up; 0: to be looked up (it was framed or given back since).
    ::Window topLevel = 0;
    // The program hid the window while a window manager framed it, and the manager has not let go
    // of it yet (put it back on the root, wherever it likes): shown again meanwhile, it is mapped
    // only then, where the program has it.
    bool awaitingRelease = false;
    bool mapped = false;
    bool iconified = false;
    bool closedFromOutside = false;  // the X window was destroyed by another client
    tCaptionShown caption;

    // The X window's corner on the screen.
    POINT origin() const { return POINT{view.client.left, view.client.top - bar}; }
};

class X11Windows {
public:
    X11Windows(X11Connection& x, std::shared_ptr<WakePipe> wake, X11Menus& menus, X11Captions& captions,
               X11Focus& focus);
    ~X11Windows();
    // Lets go of every window's X window.
    void dropAll();

    // Applies a snapshot (remove: the window went); true when something was sent.
    bool apply(HWND hwnd, tWindowView view, bool remove);
    // The window was asked to the front (SetForegroundWindow); done once the display shows it
    // active.
    void bringForward(HWND hwnd, eForegroundAsker asker);
    // The screen changed size: the windows it leaves out of reach come back onto it.
    void followScreen(SIZE screen);
    // Sends what the surfaces drew since; the windows changed are added to changed.
    bool presentDamage(std::vector<HWND>& changed);
    // Expose, moves, sizes, (un)mapping and the window manager's WM_STATE of a top-level X
    // window; false: not one of them.
    bool handle(XEvent& e, bool& sent);

    // The window manager ended: what it said of the windows goes with it, and the active window
    // takes the keyboard.
    void managerEnded();
    // A press in the window gives it the keyboard where no window manager does so on a click.
    void takeFocusOnClick(const tShown& s);
    // A press on a disabled window brings forward the window that disabled it.
    void bringForwardWhatDisabled(const tShown& s);
    // The display's focus came to a disabled window: it goes on to the window that disabled it.
    void passFocusFromDisabled(const tShown& s);

    tShown* find(HWND hwnd);
    tShown* byX(::Window xwin);
    template <class F>
    void forEachShown(F f) {
        for (auto& entry : shown_) f(entry.second);
    }
    // Sends r (X window coordinates) of the image, the client part composed first.
    void put(tShown& s, const RECT& r);
    unsigned long xWindowOf(HWND hwnd);
    // The window if it is on the display, else another that is (null: none is).
    HWND shownOrAnother(HWND hwnd) const;
    // Writes the window's composed pixels to the picture file (see PictureFile.h). Why it could
    // not; empty when it was written, or when the window is not shown.
    std::string writePicture(HWND hwnd, const std::string& path);

private:
    void create(tShown& s, const tWindowView& view);
    void destroy(tShown& s);
    void forget(tShown& s);
    void destroyedFromOutside(tShown& s);
    void iconifiedFromOutside(tShown& s);
    void listen(tShown& s);
    void setIcon(tShown& s);
    void resize(tShown& s, int w, int h);
    void sizeXWindow(tShown& s);
    void moveToProgramsPlace(tShown& s);
    void bringOnScreen(tShown& s, SIZE screen);
    bool ready(const tShown* s, const tWindowView& view) const;
    bool showState(tShown& s, const tWindowView& old);
    void iconify(tShown& s);
    bool forward(tShown& s, bool activated);
    void released(tShown& s);
    void tellFunctions(const tShown& s);
    void raiseOwned(const tShown& owner);
    tShown* whatDisabled(const tShown& s);
    void raiseKeptBelow(const tShown& s);
    void setTransientFor(tShown& s);
    void makeImage(tShown& s, int w, int h);
    void dropImage(tShown& s);
    void dropImage(XImage* image, XShmSegmentInfo& shm);
    void compose(tShown& s, const RECT& r);
    void presentAll(tShown& s);
    bool presentDamage(tShown& s);
    bool structure(HWND hwnd, tShown& s, XEvent& e);

    X11Connection& x_;
    std::shared_ptr<WakePipe> wake_;
    X11Menus& menus_;
    X11Captions& captions_;
    X11Focus& focus_;
    std::map<HWND, tShown> shown_;
    // The windows asked to the front that the display does not show active yet, and who asked.
    std::map<HWND, eForegroundAsker> forwardDue_;
    // The latest view of each window waiting to be shown until it is painted (see apply).
    std::map<HWND, tWindowView> pending_;
    std::map<::Window, HWND> byX_;
    std::mutex mutex_;  // xIds_, which other threads read
    std::map<HWND, unsigned long> xIds_;
};

}  // namespace platform::user32
