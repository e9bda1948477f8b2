// The notification-area icons on the display.
#include "user32/X11TrayIcons.h"

#include "platform/testing/tray.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <string>
#include <utility>

namespace platform::user32 {
namespace {

constexpr std::uint32_t kTrayBackground = 0x303030;
// A tray takes an icon in at once; one that has not after this is going away or not answering.
constexpr std::chrono::milliseconds kDockWait{2000};

std::uint32_t blend(std::uint32_t argb, std::uint32_t rgb) {
    const std::uint32_t a = argb >> 24;
    std::uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const std::uint32_t f = (argb >> shift) & 0xFF;
        const std::uint32_t b = (rgb >> shift) & 0xFF;
        out |= ((f * a + b * (255 - a) + 127) / 255) << shift;
    }
    return out;
}

// The source pixels [first, last) that one of `size` pixels covers along a side of kTraySize:
// at least one, so that a bigger place repeats pixels and a smaller one averages them.
std::pair<int, int> span(int at, int size) {
    const int first = at * kTraySize / size;
    return {first, std::max(first + 1, (at + 1) * kTraySize / size)};
}

}  // namespace

// The icon's picture over the tray's background at the size its window has: a tray gives the
// icon the place it has room for (an 18-pixel panel, say), and the icon fits it whole rather than
// showing only its corner. Each pixel is the mean of the pixels of the picture it covers, already
// blended, so a transparent edge fades into the background instead of darkening.
std::uint32_t X11TrayIcons::pixelAt(const tShownIcon& t, int x, int y) {
    const auto [left, right] = span(x, t.width);
    const auto [top, bottom] = span(y, t.height);
    std::uint32_t sum[3] = {0, 0, 0};
    for (int sy = top; sy < bottom; ++sy)
        for (int sx = left; sx < right; ++sx) {
            const std::size_t i = static_cast<std::size_t>(sy) * kTraySize + sx;
            const std::uint32_t p =
                i < t.view.pixels.size() ? blend(t.view.pixels[i], kTrayBackground) : kTrayBackground;
            for (int c = 0; c < 3; ++c) sum[c] += (p >> (8 * c)) & 0xFF;
        }
    const std::uint32_t count = static_cast<std::uint32_t>((right - left) * (bottom - top));
    std::uint32_t out = 0;
    for (int c = 0; c < 3; ++c) out |= ((sum[c] + count / 2) / count) << (8 * c);
    return out;
}

X11TrayIcons::~X11TrayIcons() { dropAll(); }

void X11TrayIcons::dropAll() {
    for (auto& entry : icons_) destroy(entry.second);
    icons_.clear();
}

bool X11TrayIcons::apply(tTrayView view, bool remove) {
    const tKey key{view.owner, view.id};
    auto it = icons_.find(key);
    if (remove) {
        if (it == icons_.end()) return false;
        destroy(it->second);
        icons_.erase(it);
        return true;
    }
    if (it == icons_.end()) {
        it = icons_.emplace(key, tShownIcon{}).first;
        create(it->second, view);
    }
    tShownIcon& t = it->second;
    const bool retitle = t.view.tip != view.tip || !t.image;
    t.view = std::move(view);
    if (retitle) x_.nameWindow(t.xwin, t.view.tip);
    draw(t);
    return true;
}

void X11TrayIcons::create(tShownIcon& t, const tTrayView& view, bool trayless) {
    Display* d = x_.display();
    // No background of the server's: the icon's picture, drawn over the tray's colour, is all it shows.
    XSetWindowAttributes attributes{};
    attributes.background_pixmap = None;
    t.xwin = XCreateWindow(d, x_.root(), 0, 0, kTraySize, kTraySize, 0, CopyFromParent, InputOutput, CopyFromParent,
                           CWBackPixmap, &attributes);
    XSelectInput(d, t.xwin, ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask);
    x_.setClass(t.xwin, "ZtTrayIcon");
    x_.fixSize(t.xwin, kTraySize, kTraySize, 0);
    t.gc = XCreateGC(d, t.xwin, 0, nullptr);
    t.image = x_.plainImage(t.width, t.height);
    {
        std::lock_guard<std::mutex> g(mutex_);
        xIds_[{view.owner, view.id}] = t.xwin;
    }
    byX_[t.xwin] = {view.owner, view.id};
    // Never the keyboard's, docked or not, and asked to close it only says so: the window
    // manager, not knowing it may, would otherwise end the whole program to close it.
    XWMHints* hints = XAllocWMHints();
    hints->flags = InputHint;
    hints->input = False;
    XSetWMHints(d, t.xwin, hints);
    XFree(hints);
    Atom deleteWindow = x_.atoms().deleteWindow;
    XSetWMProtocols(d, t.xwin, &deleteWindow, 1);
    const ::Window manager = trayless ? None : tray();
    t.standAlone = manager == None;
    if (t.standAlone) {
        standAlone(t.xwin);
        XMapRaised(d, t.xwin);
    } else {
        dock(t.xwin, manager);
        t.awaitingDock = true;
        t.dockAsked = std::chrono::steady_clock::now();
    }
}

// With no tray to dock in, the icon is a window of the desktop's own kind, as a tray-less
// desktop keeps an application's icon: in the screen's corner where it asks to be, undecorated,
// above the windows, on every workspace, never focused and in no task bar or pager.
void X11TrayIcons::standAlone(::Window xwin) {
    Display* d = x_.display();
    toCorner(xwin);
    x_.fixSize(xwin, kTraySize, kTraySize, USPosition);
    const Atom type = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty(d, xwin, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&type), 1);
    const Atom states[] = {XInternAtom(d, "_NET_WM_STATE_SKIP_TASKBAR", False),
                           XInternAtom(d, "_NET_WM_STATE_SKIP_PAGER", False),
                           XInternAtom(d, "_NET_WM_STATE_STICKY", False), XInternAtom(d, "_NET_WM_STATE_ABOVE", False)};
    XChangeProperty(d, xwin, XInternAtom(d, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(states), 4);
}

// The screen's bottom right corner, or the nearest place to its left where no other icon window
// of its own kind is shown (another program's, of another root on the same display): one would
// cover the other, and only the one on top could be clicked.
void X11TrayIcons::toCorner(::Window xwin) {
    const SIZE screen = x_.screenSize();
    const std::vector<RECT> others = otherIcons(xwin, x_.root(), screen.cy - kTraySize, 0);
    int left = screen.cx - kTraySize;
    const int top = screen.cy - kTraySize;
    const auto taken = [&](int at) {
        return std::any_of(others.begin(), others.end(), [&](const RECT& r) {
            return r.left < at + kTraySize && at < r.right && r.top < top + kTraySize && top < r.bottom;
        });
    };
    while (left >= kTraySize && taken(left)) left -= kTraySize;
    if (taken(left)) left = screen.cx - kTraySize;  // the whole bottom row taken: the corner it is
    XMoveWindow(x_.display(), xwin, left, top);
}

// Where the icon windows shown under the window are, but for self, of those that reach down to
// the row from top: among the root's windows and in their frames (a window manager may frame an
// icon window, two levels deep at most). Only what reaches the row is looked into.
std::vector<RECT> X11TrayIcons::otherIcons(::Window self, ::Window under, int top, int depth) {
    std::vector<RECT> out;
    Display* d = x_.display();
    ::Window root = None, parent = None, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, under, &root, &parent, &children, &count)) return out;
    for (unsigned i = 0; i < count; ++i) {
        const ::Window w = children[i];
        XWindowAttributes a{};
        if (w == self || !XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) continue;
        int x = a.x, y = a.y;  // on the root already for its own children
        ::Window child = None;
        if (depth > 0) XTranslateCoordinates(d, w, x_.root(), 0, 0, &x, &y, &child);
        if (y + a.height <= top) continue;
        XClassHint hint{};
        bool icon = false;
        if (XGetClassHint(d, w, &hint)) {
            icon = hint.res_class && std::string(hint.res_class) == "ZtTrayIcon";
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
        if (icon) {
            out.push_back(RECT{x, y, x + a.width, y + a.height});
        } else if (depth < 2) {
            const std::vector<RECT> inside = otherIcons(self, w, top, depth + 1);
            out.insert(out.end(), inside.begin(), inside.end());
        }
    }
    if (children) XFree(children);
    return out;
}

// A screen made smaller would otherwise leave the icon beyond its edge, out of reach.
bool X11TrayIcons::followScreen() {
    bool moved = false;
    for (auto& entry : icons_)
        if (entry.second.standAlone) {
            toCorner(entry.second.xwin);
            moved = true;
        }
    return moved;
}

// A window mapped or moved while a manager holds the root's redirection is only asked of the
// manager, and one that is ending (icewm, whose tray goes first and leaves the icon a window of its
// own) never does it: the icon would stay unmapped in the screen's top left corner for good.
bool X11TrayIcons::managerEnded() {
    bool any = false;
    for (auto& entry : icons_)
        if (entry.second.standAlone) {
            toCorner(entry.second.xwin);
            XMapRaised(x_.display(), entry.second.xwin);
            any = true;
        }
    return any;
}

::Window X11TrayIcons::tray() {
    if (!trayKnown_) watchTray();
    return tray_;
}

// The tray's window is watched from the moment it is known, so that its end is heard of: a tray
// killed destroys it. One that went between the look-up and the watch is no owner any more, and
// the look-up is made again.
void X11TrayIcons::watchTray() {
    Display* d = x_.display();
    ::Window owner = XGetSelectionOwner(d, x_.atoms().trayManager);
    for (;;) {
        if (owner != None) XSelectInput(d, owner, StructureNotifyMask);
        const ::Window again = XGetSelectionOwner(d, x_.atoms().trayManager);
        if (again == owner) break;
        owner = again;
    }
    tray_ = owner;
    trayKnown_ = true;
}

// A tray that starts after the icon (a desktop's panel that comes up late, a window manager with
// a tray started later) says so on the root; a tray that ends leaves a docked icon to whatever
// the server makes of it (reparented to the root, mapped, framed by a window manager as an
// ordinary window). Either way each icon gets a new window made as at a start with the tray that
// is there now: an icon window once managed or embedded is not handed on.
bool X11TrayIcons::followTray(const XEvent& e) {
    if (!trayKnown_) return false;  // no icon yet: the first one looks the tray up
    const bool announced = e.type == ClientMessage && e.xclient.window == x_.root() &&
                           e.xclient.message_type == x_.atoms().manager &&
                           static_cast<Atom>(e.xclient.data.l[1]) == x_.atoms().trayManager;
    const bool ended = e.type == DestroyNotify && tray_ != None && e.xdestroywindow.window == tray_;
    if (!announced && !ended) return false;
    // A tray that ended leaves the icons to be made again even where the owner is now a tray of
    // the same window number (one started again gets the same numbers from the server); one that
    // announces itself is new only if the owner changed (its announcement may come after the
    // icon, made meanwhile, asked it already).
    const ::Window before = tray_;
    watchTray();
    if (!ended && tray_ == before) return false;
    for (auto& entry : icons_) remake(entry.second);
    return !icons_.empty();
}

bool X11TrayIcons::standAloneUndocked() {
    const auto now = std::chrono::steady_clock::now();
    bool made = false;
    for (auto& entry : icons_)
        if (entry.second.awaitingDock && now - entry.second.dockAsked >= kDockWait) {
            remake(entry.second, true);
            made = true;
        }
    return made;
}

int X11TrayIcons::msUntilUndockedDue() const {
    int out = -1;
    const auto now = std::chrono::steady_clock::now();
    for (const auto& entry : icons_) {
        if (!entry.second.awaitingDock) continue;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(entry.second.dockAsked + kDockWait - now);
        const int ms = static_cast<int>(std::max<long long>(0, left.count()) + 1);
        if (out < 0 || ms < out) out = ms;
    }
    return out;
}

void X11TrayIcons::remake(tShownIcon& t, bool trayless) {
    tTrayView view = std::move(t.view);
    destroy(t);
    t = tShownIcon{};
    create(t, view, trayless);
    t.view = std::move(view);
    x_.nameWindow(t.xwin, t.view.tip);
    draw(t);
}

// XEmbed: version 0, mapped; the tray reparents and maps it.
void X11TrayIcons::dock(::Window xwin, ::Window manager) {
    Display* d = x_.display();
    const long info[2] = {0, 1};
    XChangeProperty(d, xwin, x_.atoms().xembedInfo, x_.atoms().xembedInfo, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(info), 2);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = manager;
    e.xclient.message_type = x_.atoms().trayOpcode;
    e.xclient.format = 32;
    e.xclient.data.l[0] = CurrentTime;
    e.xclient.data.l[1] = 0;  // SYSTEM_TRAY_REQUEST_DOCK
    e.xclient.data.l[2] = static_cast<long>(xwin);
    XSendEvent(d, manager, False, NoEventMask, &e);
}

void X11TrayIcons::destroy(tShownIcon& t) {
    if (t.image) XDestroyImage(t.image);
    if (t.gc) XFreeGC(x_.display(), t.gc);
    byX_.erase(t.xwin);
    XDestroyWindow(x_.display(), t.xwin);
    std::lock_guard<std::mutex> g(mutex_);
    xIds_.erase({t.view.owner, t.view.id});
}

unsigned long X11TrayIcons::xWindowOf(HWND owner, UINT id) {
    std::lock_guard<std::mutex> g(mutex_);
    auto it = xIds_.find({owner, id});
    return it == xIds_.end() ? 0 : it->second;
}

// The icon over the tray's background, each pixel blended by its alpha.
void X11TrayIcons::draw(tShownIcon& t) {
    for (int y = 0; y < t.height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(t.image->data + static_cast<size_t>(y) * t.image->bytes_per_line);
        for (int x = 0; x < t.width; ++x) row[x] = pixelAt(t, x, y);
    }
    put(t);
}

void X11TrayIcons::put(tShownIcon& t) {
    XPutImage(x_.display(), t.xwin, t.gc, t.image, 0, 0, 0, 0, static_cast<unsigned>(t.width),
              static_cast<unsigned>(t.height));
}

// The tray (or a window manager) gave the icon another size: the picture is made again for it.
bool X11TrayIcons::resize(tShownIcon& t, int width, int height) {
    if (width <= 0 || height <= 0 || (width == t.width && height == t.height)) return false;
    XDestroyImage(t.image);
    t.width = width;
    t.height = height;
    t.image = x_.plainImage(width, height);
    draw(t);
    return true;
}

bool X11TrayIcons::handle(XEvent& e, bool& sent) {
    auto it = byX_.find(e.xany.window);
    if (it == byX_.end()) return false;
    tShownIcon& t = icons_[it->second];
    if (e.type == Expose) {
        put(t);
        sent = true;
    } else if (e.type == ConfigureNotify) {
        sent = resize(t, e.xconfigure.width, e.xconfigure.height);
    } else if (e.type == UnmapNotify) {
        mappedNoMore(t);
    } else if (e.type == ReparentNotify) {
        if (e.xreparent.parent != x_.root()) t.awaitingDock = false;  // the tray took it in
    } else if (e.type == ButtonPress || e.type == ButtonRelease) {
        click(t, e);
    }
    // A close asked for (WM_DELETE_WINDOW) is not done: the icon goes only with its owner's
    // NIM_DELETE, as the shell's does.
    return true;
}

// A window manager minimised the icon's own window (metacity lets the user): in no task bar,
// nothing would ever bring it back, so it is mapped again, which asks the manager to show it. A
// window unmapped only to be framed or unframed is mapped again already, and this is nothing.
// A docked icon is the tray's to show or hide.
void X11TrayIcons::mappedNoMore(tShownIcon& t) {
    if (t.standAlone) XMapWindow(x_.display(), t.xwin);
}

// A press within the double-click time of a press of the same button is a double click, as the
// shell reports it: down, up, double click, up.
void X11TrayIcons::click(tShownIcon& t, XEvent& e) {
    const unsigned button = e.xbutton.button;
    if (button != Button1 && button != Button3) return;
    const bool left = button == Button1;
    UINT message;
    if (e.type == ButtonRelease) {
        message = left ? WM_LBUTTONUP : WM_RBUTTONUP;
    } else {
        const bool twice = t.lastPress == button && e.xbutton.time - t.lastPressTime <= GetDoubleClickTime();
        message = twice ? (left ? WM_LBUTTONDBLCLK : WM_RBUTTONDBLCLK) : (left ? WM_LBUTTONDOWN : WM_RBUTTONDOWN);
        t.lastPress = twice ? 0 : button;
        t.lastPressTime = e.xbutton.time;
    }
    testing::clickTrayIcon(t.view.owner, t.view.id, {message}, POINT{e.xbutton.x_root, e.xbutton.y_root});
}

}  // namespace platform::user32
