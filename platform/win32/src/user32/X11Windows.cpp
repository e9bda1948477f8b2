// The top-level windows on the display and the pixels that reach them: each window's own life,
// made, shown, stacked, drawn, hidden and destroyed as the program asks (what the window manager
// and the screen do to them is in X11WindowsManaged.cpp).
#include "user32/X11Windows.h"

#include "user32/IconPixels.h"
#include "user32/PictureFile.h"
#include "user32/StaysAbove.h"
#include "user32/UserState.h"
#include "user32/X11Captions.h"
#include "user32/X11Focus.h"
#include "user32/X11Menus.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace platform::user32 {

using gdi32::intersectRects;
using gdi32::isEmptyRect;

X11Windows::X11Windows(X11Connection& x, std::shared_ptr<WakePipe> wake, X11Menus& menus, X11Captions& captions,
                       X11Focus& focus)
    : x_(x), wake_(std::move(wake)), menus_(menus), captions_(captions), focus_(focus) {}

X11Windows::~X11Windows() { dropAll(); }

void X11Windows::dropAll() {
    for (auto& entry : shown_) destroy(entry.second);
    shown_.clear();
}

bool X11Windows::apply(HWND hwnd, tWindowView view, bool remove) {
    if (remove) {
        pending_.erase(hwnd);
        forwardDue_.erase(hwnd);
    }
    auto it = shown_.find(hwnd);
    if (it != shown_.end() && it->second.closedFromOutside) {
        // No X window until the window is hidden and shown again.
        if (remove || !view.visible) shown_.erase(it);
        return false;
    }
    if (remove) {
        if (it == shown_.end()) return false;
        destroy(it->second);
        shown_.erase(it);
        return true;
    }
    // A window shown or grown waits until what it has not shown yet is painted: the X window
    // never shows pixels the program has not drawn.
    if (!ready(it == shown_.end() ? nullptr : &it->second, view)) {
        std::shared_ptr<WakePipe> wake = wake_;
        for (const tLayer& l : view.layers) l.surface->setDamageListener([wake] { wake->wake(); });
        pending_[hwnd] = std::move(view);
        return false;
    }
    pending_.erase(hwnd);
    const bool fresh = it == shown_.end();
    if (fresh) {
        if (!view.visible) return false;
        it = shown_.emplace(hwnd, tShown{}).first;
        create(it->second, view);
    }
    tShown& s = it->second;
    const tWindowView old = std::move(s.view);
    s.view = std::move(view);
    listen(s);
    if (fresh || old.title != s.view.title) x_.nameWindow(s.xwin, s.view.title);
    if (fresh || old.icon != s.view.icon) setIcon(s);
    if (fresh || old.owner != s.view.owner || old.keptAbove != s.view.keptAbove) setTransientFor(s);
    if (fresh || old.closeBox != s.view.closeBox || old.minimizeBox != s.view.minimizeBox ||
        old.maximizeBox != s.view.maximizeBox || old.fixedSize != s.view.fixedSize)
        tellFunctions(s);
    s.bar = s.view.menuBar.empty() ? 0 : kMenuBarHeight;
    const int w = s.view.client.right - s.view.client.left;
    const int h = s.view.client.bottom - s.view.client.top + s.bar;
    if (!s.view.minimized && w > 0 && h > 0 && (w != s.width || h != s.height)) resize(s, w, h);
    if (s.awaitingRelease && s.view.visible) return true;  // shown once the window manager let go
    // Moved only when the window is asked to be elsewhere than the display has it: a window
    // restored comes back to where it is already, and moving it there anyway would ask a window
    // manager to place it again, in the middle of its own restoring.
    if (!s.view.minimized) moveToProgramsPlace(s);
    bool raised = showState(s, old);
    captions_.sync(s, old);
    // After the caption, which a window shown again gets anew on top.
    const bool activated = s.view.active && !old.active && !s.view.activeFromDisplay;
    if (forward(s, activated)) raised = true;
    if (raised) raiseOwned(s);
    // A child moved, appeared or went: the whole window is composed again from the surfaces.
    if (!s.view.minimized) presentAll(s);
    return true;
}

// Moves the X window to where the program has the window, unless it is there already.
void X11Windows::moveToProgramsPlace(tShown& s) {
    if (s.at.x == s.view.client.left && s.at.y == s.view.client.top - s.bar) return;
    s.configureSerial = NextRequest(x_.display());
    // Where the window is until the window manager has taken the move: it may still tell that
    // place afterwards, as it tells where the window is for reasons of its own (activation).
    if (s.movesAsked.empty()) s.movesAsked.push_back(s.at);
    s.at = s.origin();
    if (s.movesAsked.size() >= kMovesRemembered) s.movesAsked.erase(s.movesAsked.begin());
    s.movesAsked.push_back(s.at);
    XMoveWindow(x_.display(), s.xwin, s.at.x, s.at.y);
}

void X11Windows::create(tShown& s, const tWindowView& view) {
    Display* d = x_.display();
    const int bar = view.menuBar.empty() ? 0 : kMenuBarHeight;
    const int w = std::max<int>(1, view.client.right - view.client.left);
    const int h = std::max<int>(1, view.client.bottom - view.client.top + bar);
    // Nothing of the server's own shows: no background is painted on an expose or a resize (the
    // presenter sends the picture instead), and a resize keeps what the window showed.
    XSetWindowAttributes attributes{};
    attributes.background_pixmap = None;
    attributes.bit_gravity = NorthWestGravity;
    s.xwin = XCreateWindow(d, x_.root(), view.client.left, view.client.top - bar, w, h, 0, CopyFromParent,
                           InputOutput, CopyFromParent, CWBackPixmap | CWBitGravity, &attributes);
    XSelectInput(d, s.xwin,
                 ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | LeaveWindowMask |
                     KeyPressMask | KeyReleaseMask | FocusChangeMask | StructureNotifyMask | PropertyChangeMask);
    Atom deleteWindow = x_.atoms().deleteWindow;
    XSetWMProtocols(d, s.xwin, &deleteWindow, 1);
    std::string cls = x_.program();
    if (!cls.empty()) cls[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(cls[0])));
    x_.setClass(s.xwin, cls);
    s.gc = XCreateGC(d, s.xwin, 0, nullptr);
    {
        std::lock_guard<std::mutex> g(mutex_);
        xIds_[view.hwnd] = s.xwin;
    }
    byX_[s.xwin] = view.hwnd;
    s.view.fixedSize = view.fixedSize;
    s.configuredWidth = w;
    s.configuredHeight = h;
    s.at = POINT{view.client.left, view.client.top - bar};
    resize(s, w, h);
}

// What the user may do with the window through the window manager, as its style allows
// (_MOTIF_WM_HINTS): move it, and close, minimize, maximize or resize it where its style has the
// box or the sizing frame for it; a manager that reads only the size hints would still offer a
// window of fixed size its maximize button. A window without a caption keeps what the manager
// gives it.
void X11Windows::tellFunctions(const tShown& s) {
    enum : long { kFunctions = 1, kResize = 2, kMove = 4, kMinimize = 8, kMaximize = 16, kClose = 32 };
    const Atom hints = XInternAtom(x_.display(), "_MOTIF_WM_HINTS", False);
    if (gdi32::isEmptyRect(s.view.caption)) {
        XDeleteProperty(x_.display(), s.xwin, hints);
        return;
    }
    long functions = kMove;
    if (s.view.closeBox) functions |= kClose;
    if (s.view.minimizeBox) functions |= kMinimize;
    if (s.view.maximizeBox) functions |= kMaximize;
    if (!s.view.fixedSize) functions |= kResize;
    const long data[5] = {kFunctions, functions, 0, 0, 0};  // flags, functions, decorations, input mode, status
    XChangeProperty(x_.display(), s.xwin, hints, hints, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(data),
                    5);
}

void X11Windows::destroy(tShown& s) {
    forget(s);
    if (!s.closedFromOutside) XDestroyWindow(x_.display(), s.xwin);
}

// Lets go of all that goes with the X window but the X window itself.
void X11Windows::forget(tShown& s) {
    captions_.drop(s);
    for (const tLayer& l : s.view.layers) l.surface->setDamageListener(nullptr);
    dropImage(s);
    if (s.gc) XFreeGC(x_.display(), s.gc);
    s.gc = nullptr;
    byX_.erase(s.xwin);  // events still queued for it find no window and are dropped
    std::lock_guard<std::mutex> g(mutex_);
    xIds_.erase(s.view.hwnd);
}

void X11Windows::listen(tShown& s) {
    std::shared_ptr<WakePipe> wake = wake_;
    for (const tLayer& l : s.view.layers) l.surface->setDamageListener([wake] { wake->wake(); });
}

// _NET_WM_ICON: width, height and the ARGB pixels of each of the icon's sizes.
void X11Windows::setIcon(tShown& s) {
    std::vector<long> data;
    int lastWidth = 0;
    for (int size : {16, 32, 48}) {
        tIconImage image;
        if (!s.view.icon || !iconImage(s.view.icon, size, image) || image.width == lastWidth) continue;
        lastWidth = image.width;
        data.push_back(image.width);
        data.push_back(image.height);
        for (std::uint32_t p : image.pixels) data.push_back(static_cast<long>(p));
    }
    if (data.empty()) {
        XDeleteProperty(x_.display(), s.xwin, x_.atoms().netIcon);
        return;
    }
    XChangeProperty(x_.display(), s.xwin, x_.atoms().netIcon, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
}

// The image takes the new size, keeping what it showed where both sizes overlap; the X window is
// asked for it only when the picture goes (presentAll), so that the new area arrives with it.
void X11Windows::resize(tShown& s, int w, int h) {
    Display* d = x_.display();
    XSizeHints* hints = XAllocSizeHints();
    // Static gravity: a place asked for is the window's own, not its frame's, so a window manager
    // puts its frame around the window where the program moved it instead of moving the window
    // by the frame's border and title.
    hints->flags = PPosition | PSize | PWinGravity;
    hints->win_gravity = StaticGravity;
    if (s.view.fixedSize) {
        hints->flags |= PMinSize | PMaxSize;
        hints->min_width = hints->max_width = w;
        hints->min_height = hints->max_height = h;
    }
    XSetWMNormalHints(d, s.xwin, hints);
    XFree(hints);
    XImage* old = s.image;
    XShmSegmentInfo oldShm = s.shm;
    s.image = nullptr;
    makeImage(s, w, h);
    if (old && s.image) {
        const size_t bytes = static_cast<size_t>(std::min(w, s.width)) * 4;
        for (int y = 0; y < std::min(h, s.height); ++y)
            std::memcpy(s.image->data + static_cast<size_t>(y) * s.image->bytes_per_line,
                        old->data + static_cast<size_t>(y) * old->bytes_per_line, bytes);
    }
    dropImage(old, oldShm);
    s.width = w;
    s.height = h;
}

// Asks the X window for the image's size, unless it has it (as told by the window manager too).
void X11Windows::sizeXWindow(tShown& s) {
    if (s.width == s.configuredWidth && s.height == s.configuredHeight) return;
    s.configureSerial = NextRequest(x_.display());
    XResizeWindow(x_.display(), s.xwin, static_cast<unsigned>(s.width), static_cast<unsigned>(s.height));
    s.configuredWidth = s.width;
    s.configuredHeight = s.height;
}

// True when the window was mapped (and so raised) now.
bool X11Windows::showState(tShown& s, const tWindowView& old) {
    Display* d = x_.display();
    if (!s.view.visible) {
        if (s.mapped) {
            s.unmapSerial = NextRequest(d);
            XUnmapWindow(d, s.xwin);
            // The window manager lets go of it in its own time, and puts it where it likes then.
            if (s.framed && !s.iconified) s.awaitingRelease = true;
        }
        s.mapped = false;
        return false;
    }
    if (s.view.minimized) {
        // A window the window manager mapped again (a task bar restored it) stays shown: a view
        // from before its thread took the restore that the mapping asked for leaves it so.
        if (s.mapped && !s.iconified && old.minimized) return false;
        if (!s.iconified) iconify(s);
        s.iconified = true;
        return false;
    }
    // A window the window manager iconified comes back when the program restores it; a view from
    // before its thread took the minimize that the iconifying asked for leaves it where it is.
    if (s.mapped && s.iconified && !old.minimized) return false;
    const bool raised = !s.mapped || s.iconified;
    if (raised) {
        // The iconic mark the window took where no manager runs goes before it shows again: a
        // manager that starts later would take the window shown for a minimized one.
        if (s.iconified && !x_.hasWindowManager()) XDeleteProperty(d, s.xwin, x_.atoms().wmState);
        s.mapSerial = NextRequest(d);
        XMapRaised(d, s.xwin);
    }
    s.mapped = true;
    s.iconified = false;
    return raised;
}

// A window manager iconifies the window when asked, and marks it so. Where none runs nobody
// answers the request, and the window would stay on the screen minimized: it goes from the screen
// here, marked iconic as a manager marks it, so that one that starts later takes it on minimized.
void X11Windows::iconify(tShown& s) {
    Display* d = x_.display();
    if (x_.hasWindowManager()) {
        s.unmapSerial = NextRequest(d);
        XIconifyWindow(d, s.xwin, x_.screen());
        return;
    }
    const long state[2] = {IconicState, None};  // the state, and the icon's window
    XChangeProperty(d, s.xwin, x_.atoms().wmState, x_.atoms().wmState, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(state), 2);
    s.unmapSerial = NextRequest(d);
    XUnmapWindow(d, s.xwin);
}

// The window the stand-in activated (not because the display gave it the focus, which the window
// manager stacks as it likes), or that was asked to the front, is brought forward on the display,
// and asked for there unless it has the display's focus already. A request from another program
// is asked for in any case: the user may have clicked another program's window a moment before,
// and the focus it took not be heard of yet. True when it was raised.
bool X11Windows::forward(tShown& s, bool activated) {
    const auto due = forwardDue_.find(s.view.hwnd);
    const bool asked = due != forwardDue_.end();
    if (!s.view.visible) {
        if (asked) forwardDue_.erase(due);
        return false;
    }
    if (!s.mapped || s.iconified || !s.view.active) return false;
    const eForegroundAsker asker = asked ? due->second : eForegroundAsker::Program;
    if (asked) forwardDue_.erase(due);
    if (!asked && !activated) return false;
    if (focus_.focused(s) && asker != eForegroundAsker::OtherProgram) {
        XRaiseWindow(x_.display(), s.xwin);
        if (s.caption.xwin) XRaiseWindow(x_.display(), s.caption.xwin);
    } else {
        // Not at each activation of a window that has the focus: a manager that focuses a window
        // it raises (xfwm4) would give it to the disabled window below, which passes it back, and
        // so on.
        raiseKeptBelow(s);
        focus_.bringForward(s, asker);
    }
    return true;
}

void X11Windows::bringForward(HWND hwnd, eForegroundAsker asker) {
    forwardDue_[hwnd] = asker;
    tShown* s = find(hwnd);
    if (s) bringOnScreen(*s, x_.screenSize());
    if (s && !s->awaitingRelease && forward(*s, false)) raiseOwned(*s);
}

// Where no window manager gives a clicked window the keyboard, the click is what says the user
// wants the keys here again (the focus may be on another window of the program, or have gone
// back to the root). A window manager does that itself on a click (or asks the window to take
// the focus), so it is left to it.
void X11Windows::takeFocusOnClick(const tShown& s) {
    if (!s.mapped || s.iconified || captions_.managed()) return;
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(x_.display(), &focus, &revert);
    if (focus != s.xwin) XSetInputFocus(x_.display(), s.xwin, RevertToPointerRoot, CurrentTime);
}

// The windows a window owns stay above it on the display, as in the stand-in's z-order; with
// no window manager to keep them there, they are raised after it.
void X11Windows::raiseOwned(const tShown& owner) {
    for (auto& entry : shown_) {
        tShown& o = entry.second;
        if (!staysAbove(o.view, owner.view.hwnd) || &o == &owner || !o.mapped || o.iconified) continue;
        XRaiseWindow(x_.display(), o.xwin);
        if (o.caption.xwin) XRaiseWindow(x_.display(), o.caption.xwin);
        raiseOwned(o);
    }
}

// The windows a window stays above come forward with it, below it, each with the others it keeps
// above itself: on Win32 a window brought to the top brings the window it belongs to along. A
// window manager may raise only the window it activates (a box transient for its owner) and
// leave the owner behind another program's window.
void X11Windows::raiseKeptBelow(const tShown& s) {
    for (auto& entry : shown_) {
        tShown& below = entry.second;
        if (&below == &s || !below.mapped || below.iconified || !staysAbove(s.view, below.view.hwnd)) continue;
        raiseKeptBelow(below);
        XRaiseWindow(x_.display(), below.xwin);
        if (below.caption.xwin) XRaiseWindow(x_.display(), below.caption.xwin);
        raiseOwned(below);
    }
}

// A window manager keeps a transient window above the one it is transient for, and brings it
// up with it: a window above its owner, and a task-modal box (which has none) above the window it
// disabled that the display shows.
void X11Windows::setTransientFor(tShown& s) {
    const tShown* below = s.view.owner ? find(s.view.owner) : nullptr;
    for (auto it = s.view.keptAbove.begin(); !below && it != s.view.keptAbove.end(); ++it) {
        const tShown* disabled = find(*it);
        if (disabled && disabled->mapped) below = disabled;
    }
    if (below && below->xwin && !below->closedFromOutside)
        XSetTransientForHint(x_.display(), s.xwin, below->xwin);
    else
        XDeleteProperty(x_.display(), s.xwin, XA_WM_TRANSIENT_FOR);
}

// The window shown above a disabled window that disabled it (a box it owns, or a task-modal box).
tShown* X11Windows::whatDisabled(const tShown& s) {
    for (auto& entry : shown_) {
        tShown& o = entry.second;
        if (&o != &s && o.mapped && !o.iconified && o.view.enabled && staysAbove(o.view, s.view.hwnd)) return &o;
    }
    return nullptr;
}

// A click on a window that a window kept above it disabled brings that window forward, as
// Win32 brings the box forward when the window behind it is clicked: whatever raised the clicked
// window (a window manager does on a click) leaves the box in sight and active.
void X11Windows::bringForwardWhatDisabled(const tShown& s) {
    tShown* o = whatDisabled(s);
    if (!o) return;
    x_.askActivation(o->xwin, eForegroundAsker::Program);
    XRaiseWindow(x_.display(), o->xwin);
    if (o->caption.xwin) XRaiseWindow(x_.display(), o->caption.xwin);
    if (!x_.hasWindowManager()) XSetInputFocus(x_.display(), o->xwin, RevertToPointerRoot, CurrentTime);
    const HWND box = o->view.hwnd;
    runOnWindowThread(box, [box] { SetForegroundWindow(box); });
}

// The display's focus came to a disabled window without a click (a window manager gave it of its
// own accord): the program holds the focus, and moves it on to the window that disabled it itself,
// as among its own windows, asking no window manager's leave.
void X11Windows::passFocusFromDisabled(const tShown& s) {
    tShown* o = whatDisabled(s);
    XWindowAttributes a{};
    if (!o || !XGetWindowAttributes(x_.display(), o->xwin, &a) || a.map_state != IsViewable) return;
    XSetInputFocus(x_.display(), o->xwin, RevertToPointerRoot, CurrentTime);
}

void X11Windows::makeImage(tShown& s, int w, int h) {
    Display* d = x_.display();
    Visual* visual = DefaultVisual(d, x_.screen());
    const int depth = DefaultDepth(d, x_.screen());
    if (x_.shm()) {
        s.image = XShmCreateImage(d, visual, depth, ZPixmap, nullptr, &s.shm, w, h);
        if (s.image) {
            s.shm.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(s.image->bytes_per_line) * h, IPC_CREAT | 0600);
            void* pixels = s.shm.shmid < 0 ? reinterpret_cast<void*>(-1) : shmat(s.shm.shmid, nullptr, 0);
            // Marked for removal at once, before the server attaches it (Linux lets it): the
            // segment goes with its last user even when this process is killed, rather than
            // staying until the machine restarts and, with enough of them, leaving no segment
            // for any program.
            if (s.shm.shmid >= 0) shmctl(s.shm.shmid, IPC_RMID, nullptr);
            if (pixels != reinterpret_cast<void*>(-1)) {
                s.shm.shmaddr = s.image->data = static_cast<char*>(pixels);
                s.shm.readOnly = False;
                if (x_.attachShared(s.shm)) return;
                shmdt(pixels);
            }
            // No segment to be had, or the server cannot reach it: the pixels travel in the
            // requests instead.
            s.image->data = nullptr;
            XDestroyImage(s.image);
            s.shm = XShmSegmentInfo{};
        }
    }
    s.image = x_.plainImage(w, h);
}

void X11Windows::dropImage(tShown& s) {
    dropImage(s.image, s.shm);
    s.image = nullptr;
    s.shm = XShmSegmentInfo{};
}

void X11Windows::dropImage(XImage* image, XShmSegmentInfo& shm) {
    if (!image) return;
    if (shm.shmaddr) {  // an image of a shared segment; one made without keeps its own pixels
        XShmDetach(x_.display(), &shm);
        XDestroyImage(image);
        shmdt(shm.shmaddr);
    } else {
        XDestroyImage(image);  // frees the pixels too
    }
}

// Copies r (client coordinates) from the surfaces into the image, bottom layer first. Pixels no
// one has painted yet are left out: what lies below (or what the image showed) stays.
void X11Windows::compose(tShown& s, const RECT& r) {
    for (const tLayer& l : s.view.layers) {
        const RECT area = intersectRects(r, l.clip);
        if (isEmptyRect(area)) continue;
        l.surface->read([&](const gdi32::Surface::tView& v) {
            gdi32::Region painted(intersectRects(RECT{area.left - l.offset.x, area.top - l.offset.y,
                                                      area.right - l.offset.x, area.bottom - l.offset.y},
                                                 RECT{0, 0, v.width, v.height}));
            if (v.unpainted)
                for (const RECT& u : v.unpainted->rects()) painted.subtract(u);
            for (const RECT& src : painted.rects())
                for (int y = src.top; y < src.bottom; ++y) {
                    char* row = s.image->data + static_cast<size_t>(y + l.offset.y + s.bar) * s.image->bytes_per_line;
                    std::memcpy(row + static_cast<size_t>(src.left + l.offset.x) * 4,
                                v.pixels + static_cast<size_t>(y) * v.width + src.left,
                                static_cast<size_t>(src.right - src.left) * 4);
                }
        });
    }
}

// Whether the view can be shown with every pixel of it the X window does not show yet (all of
// them for a window not on the display) painted by some layer.
bool X11Windows::ready(const tShown* s, const tWindowView& view) const {
    if (!view.visible || view.minimized) return true;
    const int bar = view.menuBar.empty() ? 0 : kMenuBarHeight;
    const RECT client{0, 0, view.client.right - view.client.left, view.client.bottom - view.client.top};
    gdi32::Region unshown(client);
    if (s && s->mapped && !s->iconified) {
        if (s->bar != bar) return true;  // the client area moves: nothing to keep
        unshown.subtract(RECT{0, 0, s->width, s->height - s->bar});
    }
    for (const tLayer& l : view.layers) {
        if (unshown.empty()) break;
        gdi32::Region painted(l.clip);
        const gdi32::Region unpainted = l.surface->unpainted();
        for (const RECT& u : unpainted.rects())
            painted.subtract(RECT{u.left + l.offset.x, u.top + l.offset.y, u.right + l.offset.x, u.bottom + l.offset.y});
        for (const RECT& p : painted.rects()) unshown.subtract(p);
    }
    return unshown.empty();
}

void X11Windows::put(tShown& s, const RECT& r) {
    const RECT c = intersectRects(r, RECT{0, 0, s.width, s.height});
    if (isEmptyRect(c) || !s.image) return;
    const RECT client = intersectRects(c, RECT{0, s.bar, s.width, s.height});
    if (!isEmptyRect(client)) compose(s, RECT{client.left, client.top - s.bar, client.right, client.bottom - s.bar});
    const unsigned w = static_cast<unsigned>(c.right - c.left);
    const unsigned h = static_cast<unsigned>(c.bottom - c.top);
    if (s.shm.shmaddr)
        XShmPutImage(x_.display(), s.xwin, s.gc, s.image, c.left, c.top, c.left, c.top, w, h, False);
    else
        XPutImage(x_.display(), s.xwin, s.gc, s.image, c.left, c.top, c.left, c.top, w, h);
}

void X11Windows::presentAll(tShown& s) {
    for (const tLayer& l : s.view.layers) l.surface->takeDamage();
    menus_.drawBar(s);
    // The new size and the picture at that size go out together, nothing sent between them.
    sizeXWindow(s);
    put(s, RECT{0, 0, s.width, s.height});
}

bool X11Windows::presentDamage(std::vector<HWND>& changed) {
    bool sent = false;
    for (auto it = pending_.begin(); it != pending_.end();) {
        const HWND hwnd = it->first;
        const tShown* s = find(hwnd);
        if (!ready(s, it->second)) {
            ++it;
            continue;
        }
        tWindowView view = std::move(it->second);
        it = pending_.erase(it);
        if (apply(hwnd, std::move(view), false)) {
            changed.push_back(hwnd);
            sent = true;
        }
    }
    for (auto& entry : shown_)
        if (presentDamage(entry.second)) {
            changed.push_back(entry.first);
            sent = true;
        }
    return sent;
}

bool X11Windows::presentDamage(tShown& s) {
    if (!s.mapped || s.iconified) return false;
    bool sent = false;
    for (const tLayer& l : s.view.layers) {
        const gdi32::Region damage = l.surface->takeDamage();
        for (const RECT& d : damage.rects()) {
            const RECT r = intersectRects(
                RECT{d.left + l.offset.x, d.top + l.offset.y, d.right + l.offset.x, d.bottom + l.offset.y}, l.clip);
            if (isEmptyRect(r)) continue;
            put(s, RECT{r.left, r.top + s.bar, r.right, r.bottom + s.bar});
            sent = true;
        }
    }
    return sent;
}

tShown* X11Windows::find(HWND hwnd) {
    auto it = shown_.find(hwnd);
    return it == shown_.end() ? nullptr : &it->second;
}

tShown* X11Windows::byX(::Window xwin) {
    auto it = byX_.find(xwin);
    return it == byX_.end() ? nullptr : &shown_[it->second];
}

HWND X11Windows::shownOrAnother(HWND hwnd) const {
    auto it = shown_.find(hwnd);
    if (it != shown_.end() && it->second.mapped) return hwnd;
    for (const auto& entry : shown_)
        if (entry.second.mapped && !entry.second.iconified) return entry.first;
    return nullptr;
}

unsigned long X11Windows::xWindowOf(HWND hwnd) {
    std::lock_guard<std::mutex> g(mutex_);
    auto it = xIds_.find(hwnd);
    return it == xIds_.end() ? 0 : it->second;
}

std::string X11Windows::writePicture(HWND hwnd, const std::string& path) {
    auto it = shown_.find(hwnd);
    if (it == shown_.end() || !it->second.image || !it->second.mapped) return {};
    const XImage* image = it->second.image;
    const int width = it->second.width, height = it->second.height;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        const auto* row =
            reinterpret_cast<const std::uint32_t*>(image->data + static_cast<std::size_t>(y) * image->bytes_per_line);
        for (int x = 0; x < width; ++x) pixels[static_cast<std::size_t>(y) * width + x] = row[x] | 0xFF000000u;
    }
    return writePictureFile(path, width, height, pixels.data());
}

}  // namespace platform::user32
