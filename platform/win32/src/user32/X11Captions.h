#pragma once
// Captions where no window manager draws them: with none on the screen nothing draws a window's
// title bar, so the presenter shows one of its own over the place the frame gives it, an
// override-redirect window with the title and, for a window with a system menu, a close box. A
// click on the close box and a drag on the rest take the window manager's paths. A manager that
// starts later takes the captions over, and one that ends leaves them to the presenter again.
// Runs on the presenter's thread.
#include "user32/X11Windows.h"

#include <map>

namespace platform::user32 {

class X11Captions {
public:
    explicit X11Captions(X11Connection& x) : x_(x) {}

    // Shows, moves, draws, hides (a window minimized) or drops the window's caption after its
    // view changed from old.
    void sync(tShown& s, const tWindowView& old);
    void drop(tShown& s);
    // Another program unmapped or mapped the window: its caption goes and comes with it at once,
    // as it was, before the window's own thread hears of it.
    void hide(tShown& s);
    void show(tShown& s);
    // Expose, presses and drags on a caption; false: the event is not a caption's.
    bool handle(X11Windows& windows, XEvent& e, bool& sent);
    // An event that may tell of a window manager come or gone: every window's caption is made or
    // dropped for the screen as it is now, and the windows are told when the manager went; true
    // when a caption was made or dropped. The event is left to the other parts all the same.
    bool followManager(X11Windows& windows, const XEvent& e);
    // Whether a window manager ran when last looked up.
    bool managed() const { return managed_; }
    // Follows the window manager from now on (from the first window shown, or tray icon).
    void watch();

private:
    bool tellsOfManager(X11Windows& windows, const XEvent& e) const;
    void watchManager();
    static bool wanted(const tShown& s);
    void create(tShown& s);
    void makeImage(tShown& s);
    void dropImage(tCaptionShown& c);
    void draw(tShown& s);

    X11Connection& x_;
    std::map<::Window, HWND> byX_;
    // The windows whose end says that the window manager went: the owner of its selection and
    // the check window it names (None: none); watching: looked up since the first window.
    ::Window managerOwner_ = None;
    ::Window managerCheck_ = None;
    bool watching_ = false;
    bool managed_ = false;  // whether a manager ran, as last looked up
};

}  // namespace platform::user32
