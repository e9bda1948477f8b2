// The X11 presenter: one X window per visible top-level window, showing its client area composed
// from the surfaces of the window and its children. A thread of its own owns the connection: it
// applies the snapshots the window manager sends, drains the surfaces' damage into a client-side
// image (in shared memory when the server offers MIT-SHM) and sends only the changed rectangles,
// and turns X events into the stand-in's input. Between changes it sends nothing.
// With ZT_PRESENT_PNG=<file> it also keeps that file a picture of the last top-level window it
// changed, for a display nobody looks at (a virtual one).
#include "user32/IconPixels.h"
#include "user32/MenuFace.h"
#include "user32/MenuLayout.h"
#include "user32/Presenter.h"
#include "user32/UserState.h"

#include "platform/Text.h"
#include "platform/testing/tray.h"
#include "platform/testing/user.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/keysym.h>
#include <png.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <thread>
#include <unistd.h>

namespace platform::user32 {
namespace {

using gdi32::intersectRects;
using gdi32::isEmptyRect;

constexpr std::uint32_t kTrayBackground = 0x303030;
constexpr std::uint32_t kMenuBackground = 0xF2F2F2;
constexpr std::uint32_t kMenuBorder = 0x8C8C8C;
constexpr std::uint32_t kMenuText = 0x000000;
constexpr std::uint32_t kMenuGrey = 0x8C8C8C;
constexpr std::uint32_t kMenuHot = 0x3366CC;
constexpr std::uint32_t kMenuHotText = 0xFFFFFF;
constexpr std::uint32_t kBoxButtonFace = 0xE1E1E1;
constexpr std::uint32_t kCaptionInactive = 0xC8C8C8;

// Wakes the presenter's thread; shared with the surfaces' damage listeners, which may still
// call it while the presenter goes away.
class WakePipe {
public:
    WakePipe() {
        if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) fds_[0] = fds_[1] = -1;
    }
    ~WakePipe() {
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    void wake() {
        const char c = 1;
        [[maybe_unused]] ssize_t n = ::write(fds_[1], &c, 1);  // a full pipe is awake already
    }
    void drain() {
        char buffer[64];
        while (::read(fds_[0], buffer, sizeof buffer) > 0) {
        }
    }
    int fd() const { return fds_[0]; }

private:
    int fds_[2];
};

// The program's name for WM_CLASS.
std::string programName() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "zt";
    path[n] = 0;
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

UINT vkOfKeysym(KeySym k) {
    if (k >= XK_a && k <= XK_z) return static_cast<UINT>('A' + (k - XK_a));
    if (k >= XK_A && k <= XK_Z) return static_cast<UINT>('A' + (k - XK_A));
    if (k >= XK_0 && k <= XK_9) return static_cast<UINT>('0' + (k - XK_0));
    if (k >= XK_F1 && k <= XK_F12) return static_cast<UINT>(VK_F1 + (k - XK_F1));
    switch (k) {
    case XK_Return: case XK_KP_Enter: return VK_RETURN;
    case XK_Escape: return VK_ESCAPE;
    case XK_Tab: case XK_ISO_Left_Tab: return VK_TAB;
    case XK_BackSpace: return VK_BACK;
    case XK_space: return VK_SPACE;
    case XK_Delete: return VK_DELETE;
    case XK_Insert: return VK_INSERT;
    case XK_Home: return VK_HOME;
    case XK_End: return VK_END;
    case XK_Prior: return VK_PRIOR;
    case XK_Next: return VK_NEXT;
    case XK_Left: return VK_LEFT;
    case XK_Right: return VK_RIGHT;
    case XK_Up: return VK_UP;
    case XK_Down: return VK_DOWN;
    case XK_Shift_L: return VK_LSHIFT;
    case XK_Shift_R: return VK_RSHIFT;
    case XK_Control_L: return VK_LCONTROL;
    case XK_Control_R: return VK_RCONTROL;
    case XK_Alt_L: return VK_LMENU;
    case XK_Alt_R: return VK_RMENU;
    case XK_Caps_Lock: return VK_CAPITAL;
    case XK_Num_Lock: return VK_NUMLOCK;
    case XK_minus: return VK_OEM_MINUS;
    case XK_equal: return VK_OEM_PLUS;
    case XK_comma: return VK_OEM_COMMA;
    case XK_period: return VK_OEM_PERIOD;
    }
    return 0;
}

class X11Presenter final : public Presenter {
public:
    X11Presenter(Display* display, bool shm) : display_(display), shm_(shm) {
        screen_ = DefaultScreen(display_);
        atoms_.deleteWindow = XInternAtom(display_, "WM_DELETE_WINDOW", False);
        atoms_.protocols = XInternAtom(display_, "WM_PROTOCOLS", False);
        atoms_.netName = XInternAtom(display_, "_NET_WM_NAME", False);
        atoms_.utf8 = XInternAtom(display_, "UTF8_STRING", False);
        atoms_.netActive = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
        atoms_.trayManager = XInternAtom(display_, ("_NET_SYSTEM_TRAY_S" + std::to_string(screen_)).c_str(), False);
        atoms_.trayOpcode = XInternAtom(display_, "_NET_SYSTEM_TRAY_OPCODE", False);
        atoms_.xembedInfo = XInternAtom(display_, "_XEMBED_INFO", False);
        atoms_.netIcon = XInternAtom(display_, "_NET_WM_ICON", False);
        atoms_.windowManager = XInternAtom(display_, ("WM_S" + std::to_string(screen_)).c_str(), False);
        program_ = programName();
        screenSize_ = SIZE{DisplayWidth(display_, screen_), DisplayHeight(display_, screen_)};
        if (const char* png = std::getenv("ZT_PRESENT_PNG")) picturePath_ = png;
        thread_ = std::thread([this] { run(); });
    }

    ~X11Presenter() override {
        {
            std::lock_guard<std::mutex> g(mutex_);
            stop_ = true;
        }
        wake_->wake();
        thread_.join();
        closeMenus();
        for (auto& entry : shown_) destroy(entry.second);
        for (auto& entry : trays_) destroyTray(entry.second);
        closeBox(-1);
        XCloseDisplay(display_);
    }

    void update(tWindowView view) override {
        const HWND hwnd = view.hwnd;
        enqueue(tOp{hwnd, std::move(view), false});
    }
    void remove(HWND hwnd) override { enqueue(tOp{hwnd, {}, true}); }

    void updateTray(tTrayView view) override {
        {
            std::lock_guard<std::mutex> g(mutex_);
            trayOps_.push_back(tTrayOp{std::move(view), false});
        }
        wake_->wake();
    }
    void removeTray(HWND owner, UINT id) override {
        {
            std::lock_guard<std::mutex> g(mutex_);
            trayOps_.push_back(tTrayOp{tTrayView{owner, id, {}, {}}, true});
        }
        wake_->wake();
    }
    void showMenus(tMenuPicture picture, std::function<void(const tMenuInput&)> input) override {
        {
            std::lock_guard<std::mutex> g(mutex_);
            menuOps_.push_back(tMenuOp{std::move(picture), std::move(input)});
        }
        wake_->wake();
    }
    SIZE screenSize() override { return screenSize_; }
    unsigned long xPopupWindow() override {
        std::lock_guard<std::mutex> g(mutex_);
        return popupX_;
    }

    void openMessageBox(tMessageBoxView view, std::function<void(int)> done) override {
        {
            std::lock_guard<std::mutex> g(mutex_);
            boxOps_.push_back(tBoxOp{std::move(view), std::move(done)});
        }
        wake_->wake();
    }
    unsigned long xMessageBoxWindow() override {
        std::lock_guard<std::mutex> g(mutex_);
        return boxX_;
    }

    unsigned long xTrayWindowOf(HWND owner, UINT id) override {
        std::lock_guard<std::mutex> g(mutex_);
        auto it = trayXIds_.find({owner, id});
        return it == trayXIds_.end() ? 0 : it->second;
    }

    void flush() override {
        std::unique_lock<std::mutex> g(mutex_);
        const std::uint64_t ticket = ++asked_;
        wake_->wake();
        idle_.wait(g, [&] { return done_ >= ticket || stop_; });
    }

    unsigned long xWindowOf(HWND hwnd) override {
        std::lock_guard<std::mutex> g(mutex_);
        auto it = xIds_.find(hwnd);
        return it == xIds_.end() ? 0 : it->second;
    }

    unsigned long requestCount() override { return requests_.load(); }

private:
    struct tOp {
        HWND hwnd;
        tWindowView view;
        bool remove;
    };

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
        bool mapped = false;
        bool iconified = false;
        // The caption drawn where no window manager draws one (captionX 0: none), where it is on
        // the screen, and what a press on it began: a click on the close box or a drag.
        ::Window captionX = 0;
        GC captionGc = nullptr;
        XImage* captionImage = nullptr;
        RECT captionAt{};
        bool closePressed = false;
        bool dragging = false;
        POINT dragFrom{};
    };

    struct tAtoms {
        Atom deleteWindow, protocols, netName, utf8, netActive, trayManager, trayOpcode, xembedInfo, netIcon,
            windowManager;
    };

    using tTrayKey = std::pair<HWND, UINT>;
    struct tTrayOp {
        tTrayView view;
        bool remove;
    };
    struct tMenuOp {
        tMenuPicture picture;
        std::function<void(const tMenuInput&)> input;
    };
    struct tMenuWindow {
        tMenuLevel level;
        ::Window xwin = 0;
        GC gc = nullptr;
        XImage* image = nullptr;
    };
    struct tBoxOp {
        tMessageBoxView view;
        std::function<void(int)> done;
    };
    struct tBox {
        tMessageBoxView view;
        std::function<void(int)> done;
        std::vector<std::u16string> lines;
        ::Window xwin = 0;
        GC gc = nullptr;
        XImage* image = nullptr;
        int width = 0;
        int height = 0;
        int focus = 0;  // the button Return presses
    };
    struct tTrayShown {
        tTrayView view;
        ::Window xwin = 0;
        GC gc = nullptr;
        XImage* image = nullptr;
        unsigned lastPress = 0;  // the button of the last press that may begin a double click
        Time lastPressTime = 0;
    };

    void enqueue(tOp op) {
        {
            std::lock_guard<std::mutex> g(mutex_);
            ops_.push_back(std::move(op));
        }
        wake_->wake();
    }

    void run() {
        const int xfd = ConnectionNumber(display_);
        for (;;) {
            std::vector<tOp> ops;
            std::vector<tTrayOp> trayOps;
            std::vector<tMenuOp> menuOps;
            std::vector<tBoxOp> boxOps;
            std::uint64_t asked;
            {
                std::lock_guard<std::mutex> g(mutex_);
                if (stop_) break;
                ops.swap(ops_);
                trayOps.swap(trayOps_);
                menuOps.swap(menuOps_);
                boxOps.swap(boxOps_);
                asked = asked_;
            }
            wake_->drain();
            bool sent = false;
            for (tOp& op : ops) sent |= apply(op) && noteChanged(op.hwnd);
            for (tTrayOp& op : trayOps) sent |= applyTray(op);
            for (tMenuOp& op : menuOps) sent |= applyMenus(op);
            for (tBoxOp& op : boxOps) sent |= openBoxNow(op);
            while (XPending(display_)) {
                XEvent event;
                XNextEvent(display_, &event);
                sent |= handle(event);
            }
            for (auto& entry : shown_) sent |= presentDamage(entry.second) && noteChanged(entry.first);
            if (sent) XSync(display_, False);
            // What the server answered meanwhile (the Expose of a window just mapped, say) is
            // handled before a flush counts as done, so that a flush leaves nothing in flight.
            if (sent && XPending(display_)) continue;
            if (pictureDue_) writePicture();
            requests_ = NextRequest(display_) - 1;
            {
                std::lock_guard<std::mutex> g(mutex_);
                done_ = asked;
            }
            idle_.notify_all();
            {
                std::lock_guard<std::mutex> g(mutex_);
                if (!ops_.empty() || !trayOps_.empty() || !menuOps_.empty() || !boxOps_.empty() || asked_ != asked || stop_) continue;
            }
            if (XPending(display_)) continue;
            pollfd fds[2] = {{xfd, POLLIN, 0}, {wake_->fd(), POLLIN, 0}};
            ::poll(fds, 2, -1);
        }
        idle_.notify_all();
    }

    // ---- Windows

    bool apply(tOp& op) {
        auto it = shown_.find(op.hwnd);
        if (op.remove) {
            if (it == shown_.end()) return false;
            destroy(it->second);
            shown_.erase(it);
            return true;
        }
        tWindowView& view = op.view;
        const bool fresh = it == shown_.end();
        if (fresh) {
            if (!view.visible) return false;
            it = shown_.emplace(op.hwnd, tShown{}).first;
            create(it->second, view);
        }
        tShown& s = it->second;
        const tWindowView old = std::move(s.view);
        s.view = std::move(view);
        listen(s);
        if (fresh || old.title != s.view.title) setTitle(s);
        if (fresh || old.icon != s.view.icon) setIcon(s);
        const int oldBar = s.bar;
        s.bar = s.view.menuBar.empty() ? 0 : kMenuBarHeight;
        const int w = s.view.client.right - s.view.client.left;
        const int h = s.view.client.bottom - s.view.client.top + s.bar;
        if (!s.view.minimized && w > 0 && h > 0 && (w != s.width || h != s.height)) resize(s, w, h);
        if (!s.view.minimized &&
            (old.client.left != s.view.client.left || old.client.top - oldBar != s.view.client.top - s.bar)) {
            s.configureSerial = NextRequest(display_);
            XMoveWindow(display_, s.xwin, s.view.client.left, s.view.client.top - s.bar);
        }
        showState(s);
        syncCaption(s, old);
        if (s.view.active && !old.active) activate(s);
        // A child moved, appeared or went: the whole window is composed again from the surfaces.
        if (!s.view.minimized) presentAll(s);
        return true;
    }

    void create(tShown& s, const tWindowView& view) {
        const int bar = view.menuBar.empty() ? 0 : kMenuBarHeight;
        const int w = std::max<int>(1, view.client.right - view.client.left);
        const int h = std::max<int>(1, view.client.bottom - view.client.top + bar);
        s.xwin = XCreateSimpleWindow(display_, RootWindow(display_, screen_), view.client.left, view.client.top - bar,
                                     w, h, 0, 0, 0);
        XSelectInput(display_, s.xwin,
                     ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                         KeyReleaseMask | StructureNotifyMask);
        XSetWMProtocols(display_, s.xwin, &atoms_.deleteWindow, 1);
        std::string name = program_;
        std::string cls = program_;
        if (!cls.empty()) cls[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(cls[0])));
        XClassHint hint{name.data(), cls.data()};
        XSetClassHint(display_, s.xwin, &hint);
        s.gc = XCreateGC(display_, s.xwin, 0, nullptr);
        {
            std::lock_guard<std::mutex> g(mutex_);
            xIds_[view.hwnd] = s.xwin;
        }
        byX_[s.xwin] = view.hwnd;
        s.view.fixedSize = view.fixedSize;
        resize(s, w, h);
    }

    void destroy(tShown& s) {
        dropCaption(s);
        for (const tLayer& l : s.view.layers) l.surface->setDamageListener(nullptr);
        dropImage(s);
        if (s.gc) XFreeGC(display_, s.gc);
        byX_.erase(s.xwin);  // events still queued for it find no window and are dropped
        XDestroyWindow(display_, s.xwin);
        std::lock_guard<std::mutex> g(mutex_);
        xIds_.erase(s.view.hwnd);
    }

    void listen(tShown& s) {
        std::shared_ptr<WakePipe> wake = wake_;
        for (const tLayer& l : s.view.layers) l.surface->setDamageListener([wake] { wake->wake(); });
    }

    void setTitle(tShown& s) { nameWindow(s.xwin, s.view.title); }

    // _NET_WM_NAME in UTF-8 and WM_NAME in Latin-1.
    void nameWindow(::Window xwin, const std::u16string& title) {
        const std::string utf8 = platform::utf16ToUtf8(title);
        XChangeProperty(display_, xwin, atoms_.netName, atoms_.utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
        std::string latin1;
        for (char16_t c : title) latin1.push_back(c < 0x100 ? static_cast<char>(c) : '?');
        XChangeProperty(display_, xwin, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(latin1.data()), static_cast<int>(latin1.size()));
    }

    // _NET_WM_ICON: width, height and the ARGB pixels of each of the icon's sizes.
    void setIcon(tShown& s) {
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
            XDeleteProperty(display_, s.xwin, atoms_.netIcon);
            return;
        }
        XChangeProperty(display_, s.xwin, atoms_.netIcon, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
    }

    void resize(tShown& s, int w, int h) {
        // A size that came from the window manager is the X window's already.
        if (w != s.configuredWidth || h != s.configuredHeight) {
            s.configureSerial = NextRequest(display_);
            XResizeWindow(display_, s.xwin, w, h);
        }
        s.configuredWidth = w;
        s.configuredHeight = h;
        XSizeHints* hints = XAllocSizeHints();
        hints->flags = PPosition | PSize;
        if (s.view.fixedSize) {
            hints->flags |= PMinSize | PMaxSize;
            hints->min_width = hints->max_width = w;
            hints->min_height = hints->max_height = h;
        }
        XSetWMNormalHints(display_, s.xwin, hints);
        XFree(hints);
        dropImage(s);
        makeImage(s, w, h);
        s.width = w;
        s.height = h;
    }

    void showState(tShown& s) {
        if (!s.view.visible) {
            if (s.mapped) XUnmapWindow(display_, s.xwin);
            s.mapped = false;
            return;
        }
        if (s.view.minimized) {
            if (!s.iconified) XIconifyWindow(display_, s.xwin, screen_);
            s.iconified = true;
            return;
        }
        if (!s.mapped || s.iconified) XMapRaised(display_, s.xwin);
        s.mapped = true;
        s.iconified = false;
    }

    void activate(tShown& s) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = s.xwin;
        e.xclient.message_type = atoms_.netActive;
        e.xclient.format = 32;
        e.xclient.data.l[0] = 1;  // from an application
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, RootWindow(display_, screen_), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &e);
        XRaiseWindow(display_, s.xwin);
        if (s.captionX) XRaiseWindow(display_, s.captionX);
    }

    // ---- The caption: with no window manager on the screen nothing draws a window's title bar,
    // so the presenter shows one of its own over the place the frame gives it: an
    // override-redirect window with the title and, for a window with a system menu, a close box.
    // A click on the close box and a drag on the rest take the window manager's paths.

    static bool sameRect(const RECT& a, const RECT& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    }

    void syncCaption(tShown& s, const tWindowView& old) {
        if (!s.view.visible || s.view.minimized || isEmptyRect(s.view.caption)) {
            dropCaption(s);
            return;
        }
        const RECT& r = s.view.caption;
        const int w = r.right - r.left;
        const int h = r.bottom - r.top;
        if (!s.captionX) {
            if (XGetSelectionOwner(display_, atoms_.windowManager) != None) return;
            createCaption(s);
        } else if (!sameRect(r, s.captionAt)) {
            const bool sized = w != s.captionAt.right - s.captionAt.left || h != s.captionAt.bottom - s.captionAt.top;
            XMoveResizeWindow(display_, s.captionX, r.left, r.top, static_cast<unsigned>(w), static_cast<unsigned>(h));
            if (sized) makeCaptionImage(s);
            s.captionAt = r;
            if (!sized) return;
        } else if (old.title == s.view.title && old.active == s.view.active && old.closeBox == s.view.closeBox) {
            return;
        }
        if (old.title != s.view.title) nameWindow(s.captionX, s.view.title);
        drawCaption(s);
    }

    void createCaption(tShown& s) {
        const RECT& r = s.view.caption;
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        s.captionX = XCreateWindow(display_, RootWindow(display_, screen_), r.left, r.top,
                                   static_cast<unsigned>(r.right - r.left), static_cast<unsigned>(r.bottom - r.top), 0,
                                   CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
        XSelectInput(display_, s.captionX, ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask);
        std::string name = program_;
        std::string cls = "ZtCaption";
        XClassHint hint{name.data(), cls.data()};
        XSetClassHint(display_, s.captionX, &hint);
        nameWindow(s.captionX, s.view.title);
        s.captionGc = XCreateGC(display_, s.captionX, 0, nullptr);
        s.captionAt = r;
        makeCaptionImage(s);
        captionByX_[s.captionX] = s.view.hwnd;
        XMapRaised(display_, s.captionX);
    }

    void makeCaptionImage(tShown& s) {
        if (s.captionImage) XDestroyImage(s.captionImage);
        const int w = std::max<int>(1, s.view.caption.right - s.view.caption.left);
        const int h = std::max<int>(1, s.view.caption.bottom - s.view.caption.top);
        char* data = static_cast<char*>(std::calloc(static_cast<size_t>(w) * h, 4));
        s.captionImage = XCreateImage(display_, DefaultVisual(display_, screen_), DefaultDepth(display_, screen_),
                                      ZPixmap, 0, data, w, h, 32, 0);
    }

    void dropCaption(tShown& s) {
        if (!s.captionX) return;
        XDestroyImage(s.captionImage);
        XFreeGC(display_, s.captionGc);
        captionByX_.erase(s.captionX);  // events still queued for it are dropped
        XDestroyWindow(display_, s.captionX);
        s.captionX = 0;
        s.captionGc = nullptr;
        s.captionImage = nullptr;
        s.closePressed = s.dragging = false;
    }

    static bool inside(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

    // The close box: a square at the right end, 3 pixels in from the caption's edges.
    static RECT closeBoxIn(int width, int height) {
        const int side = std::max(0, height - 6);
        return RECT{width - 3 - side, 3, width - 3, 3 + side};
    }

    void drawCaption(tShown& s) {
        XImage* image = s.captionImage;
        const int w = image->width;
        const int h = image->height;
        const std::uint32_t back = s.view.active ? kMenuHot : kCaptionInactive;
        const std::uint32_t ink = s.view.active ? kMenuHotText : kMenuText;
        fillPixels(image, w, h, RECT{0, 0, w, h}, back);
        int textRight = w - 4;
        if (s.view.closeBox) {
            const RECT box = closeBoxIn(w, h);
            textRight = box.left - 4;
            fillPixels(image, w, h, box, kMenuBorder);
            fillPixels(image, w, h, RECT{box.left + 1, box.top + 1, box.right - 1, box.bottom - 1}, kBoxButtonFace);
            // A cross, 2 pixels thick, 4 pixels in from the box's edges.
            const int n = box.right - box.left - 8;
            for (int i = 0; i < n; ++i) {
                const int y = box.top + 4 + i;
                fillPixels(image, w, h, RECT{box.left + 4 + i, y, box.left + 6 + i, y + 1}, kMenuText);
                fillPixels(image, w, h, RECT{box.right - 6 - i, y, box.right - 4 - i, y + 1}, kMenuText);
            }
        }
        // The title stops short of the close box.
        MenuFace::get().draw(reinterpret_cast<std::uint32_t*>(image->data), image->bytes_per_line / 4,
                             std::max(0, textRight), h, 6, h / 2 + 5, s.view.title, ink);
        XPutImage(display_, s.captionX, s.captionGc, image, 0, 0, 0, 0, static_cast<unsigned>(w),
                  static_cast<unsigned>(h));
    }

    bool handleCaption(HWND hwnd, tShown& s, XEvent& e) {
        switch (e.type) {
        case Expose:
            XPutImage(display_, s.captionX, s.captionGc, s.captionImage, 0, 0, 0, 0,
                      static_cast<unsigned>(s.captionImage->width), static_cast<unsigned>(s.captionImage->height));
            return true;
        case ButtonPress: {
            if (e.xbutton.button != Button1) return false;
            const RECT box = closeBoxIn(s.captionImage->width, s.captionImage->height);
            const POINT at{e.xbutton.x, e.xbutton.y};
            s.closePressed = s.view.closeBox && inside(box, at);
            s.dragging = !s.closePressed;
            s.dragFrom = POINT{e.xbutton.x_root, e.xbutton.y_root};
            return false;
        }
        case MotionNotify: {
            if (!s.dragging) return false;
            const int dx = e.xmotion.x_root - s.dragFrom.x;
            const int dy = e.xmotion.y_root - s.dragFrom.y;
            s.dragFrom = POINT{e.xmotion.x_root, e.xmotion.y_root};
            if (dx || dy) followOnWindowThread(hwnd, dx, dy, nullptr);
            return false;
        }
        case ButtonRelease: {
            if (e.xbutton.button != Button1) return false;
            const RECT box = closeBoxIn(s.captionImage->width, s.captionImage->height);
            if (s.closePressed && inside(box, POINT{e.xbutton.x, e.xbutton.y}))
                PostMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
            s.closePressed = s.dragging = false;
            return false;
        }
        }
        return false;
    }

    // The stand-in's window follows a move made on the display, and a new client size when one
    // is given, on its own thread; the frame keeps its size around the client area.
    static void followOnWindowThread(HWND hwnd, int dx, int dy, const SIZE* clientSize) {
        const bool sized = clientSize != nullptr;
        const SIZE size = sized ? *clientSize : SIZE{};
        runOnWindowThread(hwnd, [hwnd, dx, dy, size, sized] {
            RECT r, c;
            if (!GetWindowRect(hwnd, &r) || !GetClientRect(hwnd, &c)) return;
            UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
            if (!sized) flags |= SWP_NOSIZE;
            SetWindowPos(hwnd, nullptr, r.left + dx, r.top + dy, size.cx + (r.right - r.left) - c.right,
                         size.cy + (r.bottom - r.top) - c.bottom, flags);
        });
    }

    // ---- Pixels

    void makeImage(tShown& s, int w, int h) {
        Visual* visual = DefaultVisual(display_, screen_);
        const int depth = DefaultDepth(display_, screen_);
        if (shm_) {
            s.image = XShmCreateImage(display_, visual, depth, ZPixmap, nullptr, &s.shm, w, h);
            if (s.image) {
                s.shm.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(s.image->bytes_per_line) * h, IPC_CREAT | 0600);
                s.shm.shmaddr = s.image->data = static_cast<char*>(shmat(s.shm.shmid, nullptr, 0));
                s.shm.readOnly = False;
                XShmAttach(display_, &s.shm);
                XSync(display_, False);
                shmctl(s.shm.shmid, IPC_RMID, nullptr);  // gone once both ends detach
                return;
            }
        }
        char* data = static_cast<char*>(std::calloc(static_cast<size_t>(w) * h, 4));
        s.image = XCreateImage(display_, visual, depth, ZPixmap, 0, data, w, h, 32, 0);
    }

    void dropImage(tShown& s) {
        if (!s.image) return;
        if (shm_) {
            XShmDetach(display_, &s.shm);
            XDestroyImage(s.image);
            shmdt(s.shm.shmaddr);
            s.shm = XShmSegmentInfo{};
        } else {
            XDestroyImage(s.image);  // frees the pixels too
        }
        s.image = nullptr;
    }

    // Copies r (client coordinates) from the surfaces into the image, bottom layer first.
    void compose(tShown& s, const RECT& r) {
        for (const tLayer& l : s.view.layers) {
            const RECT area = intersectRects(r, l.clip);
            if (isEmptyRect(area)) continue;
            l.surface->read([&](const gdi32::Surface::tView& v) {
                const RECT src = intersectRects(RECT{area.left - l.offset.x, area.top - l.offset.y,
                                                     area.right - l.offset.x, area.bottom - l.offset.y},
                                                RECT{0, 0, v.width, v.height});
                for (int y = src.top; y < src.bottom; ++y) {
                    char* row = s.image->data + static_cast<size_t>(y + l.offset.y + s.bar) * s.image->bytes_per_line;
                    std::memcpy(row + static_cast<size_t>(src.left + l.offset.x) * 4, v.pixels + static_cast<size_t>(y) * v.width + src.left,
                                static_cast<size_t>(src.right - src.left) * 4);
                }
            });
        }
    }

    // Sends r (X window coordinates) of the image, the client part composed first.
    void put(tShown& s, const RECT& r) {
        const RECT c = intersectRects(r, RECT{0, 0, s.width, s.height});
        if (isEmptyRect(c) || !s.image) return;
        const RECT client = intersectRects(c, RECT{0, s.bar, s.width, s.height});
        if (!isEmptyRect(client)) compose(s, RECT{client.left, client.top - s.bar, client.right, client.bottom - s.bar});
        const unsigned w = static_cast<unsigned>(c.right - c.left);
        const unsigned h = static_cast<unsigned>(c.bottom - c.top);
        if (shm_)
            XShmPutImage(display_, s.xwin, s.gc, s.image, c.left, c.top, c.left, c.top, w, h, False);
        else
            XPutImage(display_, s.xwin, s.gc, s.image, c.left, c.top, c.left, c.top, w, h);
    }

    void presentAll(tShown& s) {
        for (const tLayer& l : s.view.layers) l.surface->takeDamage();
        drawBar(s);
        put(s, RECT{0, 0, s.width, s.height});
    }

    bool presentDamage(tShown& s) {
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

    // ---- Notification-area icons: a small window each, docked in the desktop's system tray
    // when it has one (XEmbed), else a top-level window of its own titled with the tip.

    bool applyTray(tTrayOp& op) {
        const tTrayKey key{op.view.owner, op.view.id};
        auto it = trays_.find(key);
        if (op.remove) {
            if (it == trays_.end()) return false;
            destroyTray(it->second);
            trays_.erase(it);
            return true;
        }
        if (it == trays_.end()) {
            it = trays_.emplace(key, tTrayShown{}).first;
            createTray(it->second, op.view);
        }
        tTrayShown& t = it->second;
        const bool retitle = t.view.tip != op.view.tip || !t.image;
        t.view = std::move(op.view);
        if (retitle) setTrayTitle(t);
        drawTray(t);
        return true;
    }

    void createTray(tTrayShown& t, const tTrayView& view) {
        const ::Window root = RootWindow(display_, screen_);
        t.xwin = XCreateSimpleWindow(display_, root, 0, 0, kTraySize, kTraySize, 0, 0, kTrayBackground);
        XSelectInput(display_, t.xwin, ExposureMask | ButtonPressMask | ButtonReleaseMask);
        std::string name = program_;
        std::string cls = "ZtTrayIcon";
        XClassHint hint{name.data(), cls.data()};
        XSetClassHint(display_, t.xwin, &hint);
        XSizeHints* hints = XAllocSizeHints();
        hints->flags = PMinSize | PMaxSize;
        hints->min_width = hints->max_width = kTraySize;
        hints->min_height = hints->max_height = kTraySize;
        XSetWMNormalHints(display_, t.xwin, hints);
        XFree(hints);
        t.gc = XCreateGC(display_, t.xwin, 0, nullptr);
        char* data = static_cast<char*>(std::calloc(static_cast<size_t>(kTraySize) * kTraySize, 4));
        t.image = XCreateImage(display_, DefaultVisual(display_, screen_), DefaultDepth(display_, screen_), ZPixmap, 0,
                               data, kTraySize, kTraySize, 32, 0);
        {
            std::lock_guard<std::mutex> g(mutex_);
            trayXIds_[{view.owner, view.id}] = t.xwin;
        }
        trayByX_[t.xwin] = {view.owner, view.id};
        const ::Window manager = XGetSelectionOwner(display_, atoms_.trayManager);
        if (manager == None) {
            XMapRaised(display_, t.xwin);
            return;
        }
        // XEmbed: version 0, mapped; the tray reparents and maps it.
        const long info[2] = {0, 1};
        XChangeProperty(display_, t.xwin, atoms_.xembedInfo, atoms_.xembedInfo, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(info), 2);
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = manager;
        e.xclient.message_type = atoms_.trayOpcode;
        e.xclient.format = 32;
        e.xclient.data.l[0] = CurrentTime;
        e.xclient.data.l[1] = 0;  // SYSTEM_TRAY_REQUEST_DOCK
        e.xclient.data.l[2] = static_cast<long>(t.xwin);
        XSendEvent(display_, manager, False, NoEventMask, &e);
    }

    void destroyTray(tTrayShown& t) {
        if (t.image) XDestroyImage(t.image);
        if (t.gc) XFreeGC(display_, t.gc);
        trayByX_.erase(t.xwin);
        XDestroyWindow(display_, t.xwin);
        std::lock_guard<std::mutex> g(mutex_);
        trayXIds_.erase({t.view.owner, t.view.id});
    }

    void setTrayTitle(tTrayShown& t) { nameWindow(t.xwin, t.view.tip); }

    // The icon over the tray's background, each pixel blended by its alpha.
    void drawTray(tTrayShown& t) {
        for (int y = 0; y < kTraySize; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(t.image->data + static_cast<size_t>(y) * t.image->bytes_per_line);
            for (int x = 0; x < kTraySize; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * kTraySize + x;
                row[x] = i < t.view.pixels.size() ? blend(t.view.pixels[i], kTrayBackground) : kTrayBackground;
            }
        }
        XPutImage(display_, t.xwin, t.gc, t.image, 0, 0, 0, 0, kTraySize, kTraySize);
    }

    static std::uint32_t blend(std::uint32_t argb, std::uint32_t rgb) {
        const std::uint32_t a = argb >> 24;
        std::uint32_t out = 0;
        for (int shift = 0; shift <= 16; shift += 8) {
            const std::uint32_t f = (argb >> shift) & 0xFF;
            const std::uint32_t b = (rgb >> shift) & 0xFF;
            out |= ((f * a + b * (255 - a) + 127) / 255) << shift;
        }
        return out;
    }

    // A press within the double-click time of a press of the same button is a double click, as
    // the shell reports it: down, up, double click, up.
    bool handleTray(tTrayShown& t, XEvent& e) {
        if (e.type == Expose) {
            XPutImage(display_, t.xwin, t.gc, t.image, 0, 0, 0, 0, kTraySize, kTraySize);
            return true;
        }
        if (e.type != ButtonPress && e.type != ButtonRelease) return false;
        const unsigned button = e.xbutton.button;
        if (button != Button1 && button != Button3) return false;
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
        return false;
    }

    // ---- Menus: the bar drawn above a window's client area, and each open menu an
    // override-redirect window. While a menu loop runs, the pointer and keyboard are held and
    // what the user does goes to the loop, in screen coordinates.

    static void fillPixels(XImage* image, int width, int height, RECT r, std::uint32_t c) {
        auto* pixels = reinterpret_cast<std::uint32_t*>(image->data);
        const int stride = image->bytes_per_line / 4;
        for (int y = std::max<int>(0, r.top); y < std::min<int>(r.bottom, height); ++y)
            for (int x = std::max<int>(0, r.left); x < std::min<int>(r.right, width); ++x)
                pixels[static_cast<size_t>(y) * stride + x] = c;
    }

    // The text with its baseline at y and the mnemonic's character underlined.
    static void drawMenuText(XImage* image, int width, int height, int x, int y, const tMenuText& text,
                             std::uint32_t ink) {
        MenuFace& face = MenuFace::get();
        face.draw(reinterpret_cast<std::uint32_t*>(image->data), image->bytes_per_line / 4, width, height, x, y,
                  text.shown, ink);
        if (text.mnemonic < 0) return;
        const size_t at = static_cast<size_t>(text.mnemonic);
        const int left = x + face.textWidth(text.shown.substr(0, at));
        const int right = left + face.textWidth(text.shown.substr(at, 1));
        fillPixels(image, width, height, RECT{left, y + 2, right, y + 3}, ink);
    }

    void drawBar(tShown& s) {
        if (!s.bar || !s.image) return;
        fillPixels(s.image, s.width, s.height, RECT{0, 0, s.width, s.bar}, kMenuBackground);
        const std::vector<RECT> items = menuBarItemRects(s.view.menuBar);
        const int hot = menuBar_ == s.view.hwnd ? menuBarHot_ : -1;
        for (size_t i = 0; i < items.size(); ++i) {
            const tMenuBarItem& item = s.view.menuBar[i];
            const bool lit = static_cast<int>(i) == hot;
            if (lit) fillPixels(s.image, s.width, s.height, items[i], kMenuHot);
            const std::uint32_t ink = !item.enabled ? kMenuGrey : lit ? kMenuHotText : kMenuText;
            drawMenuText(s.image, s.width, s.height, items[i].left + kMenuBarItemPadding, 14, item.text, ink);
        }
    }

    void presentBar(HWND hwnd) {
        auto it = shown_.find(hwnd);
        if (it == shown_.end() || !it->second.bar || !it->second.mapped) return;
        drawBar(it->second);
        put(it->second, RECT{0, 0, it->second.width, it->second.bar});
    }

    void drawMenu(tMenuWindow& m) {
        const tMenuLevel& l = m.level;
        fillPixels(m.image, l.width, l.height, RECT{0, 0, l.width, l.height}, kMenuBorder);
        fillPixels(m.image, l.width, l.height, RECT{1, 1, l.width - 1, l.height - 1}, kMenuBackground);
        for (size_t i = 0; i < l.rows.size(); ++i) {
            const tMenuRow& row = l.rows[i];
            const int top = l.tops[i];
            if (row.separator) {
                const int y = top + kMenuSeparatorHeight / 2;
                fillPixels(m.image, l.width, l.height, RECT{4, y, l.width - 4, y + 1}, kMenuBorder);
                continue;
            }
            const bool lit = static_cast<int>(i) == l.hot;
            if (lit) fillPixels(m.image, l.width, l.height, RECT{1, top, l.width - 1, top + kMenuRowHeight}, kMenuHot);
            const std::uint32_t ink = !row.enabled ? kMenuGrey : lit ? kMenuHotText : kMenuText;
            drawMenuText(m.image, l.width, l.height, kMenuTextInset, top + 15, row.text, ink);
            if (row.checked) drawCheck(m, top, ink);
            if (row.subMenu) drawArrow(m, top, ink);
        }
        XPutImage(display_, m.xwin, m.gc, m.image, 0, 0, 0, 0, l.width, l.height);
    }

    // A check mark in the row's left inset: a short stroke down and a long one up, 2 pixels thick.
    void drawCheck(tMenuWindow& m, int top, std::uint32_t ink) {
        const int x0 = 7, y0 = top + 11;
        for (int i = 0; i < 3; ++i)
            fillPixels(m.image, m.level.width, m.level.height, RECT{x0 + i, y0 + i, x0 + i + 1, y0 + i + 2}, ink);
        for (int i = 0; i < 6; ++i)
            fillPixels(m.image, m.level.width, m.level.height, RECT{x0 + 3 + i, y0 + 1 - i, x0 + 4 + i, y0 + 3 - i}, ink);
    }

    // A sub-menu's arrow in the right inset: a triangle pointing right, 7 pixels high.
    void drawArrow(tMenuWindow& m, int top, std::uint32_t ink) {
        const int x0 = m.level.width - 14, mid = top + kMenuRowHeight / 2;
        for (int i = 0; i < 4; ++i)
            fillPixels(m.image, m.level.width, m.level.height, RECT{x0 + i, mid - 3 + i, x0 + i + 1, mid + 4 - i}, ink);
    }

    void createMenuWindow(tMenuWindow& m) {
        const tMenuLevel& l = m.level;
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.save_under = True;
        m.xwin = XCreateWindow(display_, RootWindow(display_, screen_), l.at.x, l.at.y, l.width, l.height, 0,
                               CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWSaveUnder, &attributes);
        XSelectInput(display_, m.xwin, ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask);
        std::string name = program_;
        std::string cls = "ZtPopupMenu";
        XClassHint hint{name.data(), cls.data()};
        XSetClassHint(display_, m.xwin, &hint);
        XStoreName(display_, m.xwin, "Menu");
        m.gc = XCreateGC(display_, m.xwin, 0, nullptr);
        char* data = static_cast<char*>(std::calloc(static_cast<size_t>(l.width) * l.height, 4));
        m.image = XCreateImage(display_, DefaultVisual(display_, screen_), DefaultDepth(display_, screen_), ZPixmap, 0,
                               data, l.width, l.height, 32, 0);
        XMapRaised(display_, m.xwin);
    }

    void destroyMenuWindow(tMenuWindow& m) {
        XDestroyImage(m.image);
        XFreeGC(display_, m.gc);
        XDestroyWindow(display_, m.xwin);
    }

    static bool sameWindow(const tMenuLevel& a, const tMenuLevel& b) {
        return a.at.x == b.at.x && a.at.y == b.at.y && a.width == b.width && a.height == b.height &&
               a.rows.size() == b.rows.size();
    }

    bool applyMenus(tMenuOp& op) {
        if (op.picture.empty()) {
            closeMenus();
            return true;
        }
        const HWND oldBar = menuBar_;
        const int oldHot = menuBarHot_;
        menuBar_ = op.picture.bar;
        menuBarHot_ = op.picture.barHot;
        menuInput_ = std::move(op.input);
        if (oldBar != menuBar_ || oldHot != menuBarHot_) {
            if (oldBar && oldBar != menuBar_) presentBar(oldBar);
            if (menuBar_) presentBar(menuBar_);
        }
        // Menus that stay where they were are drawn again; from the first that moved on, they
        // are opened anew.
        std::vector<tMenuLevel>& levels = op.picture.levels;
        size_t keep = 0;
        while (keep < menuWindows_.size() && keep < levels.size() && sameWindow(menuWindows_[keep].level, levels[keep]))
            ++keep;
        if (keep < menuWindows_.size()) {
            // A menu is unpublished before its window goes.
            std::lock_guard<std::mutex> g(mutex_);
            popupX_ = keep ? menuWindows_[keep - 1].xwin : 0;
        }
        for (size_t i = keep; i < menuWindows_.size(); ++i) destroyMenuWindow(menuWindows_[i]);
        menuWindows_.resize(keep);
        for (size_t i = 0; i < levels.size(); ++i) {
            if (i < keep) {
                menuWindows_[i].level = std::move(levels[i]);
            } else {
                menuWindows_.push_back(tMenuWindow{std::move(levels[i]), 0, nullptr, nullptr});
                createMenuWindow(menuWindows_.back());
            }
            drawMenu(menuWindows_[i]);
        }
        grabForMenus();
        XSync(display_, False);  // others may look at a menu once it is published, so it is drawn first
        std::lock_guard<std::mutex> g(mutex_);
        popupX_ = menuWindows_.empty() ? 0 : menuWindows_.back().xwin;
        return true;
    }

    // The loop holds the pointer and the keyboard on its first menu, or on the bar's window while
    // no menu is open; events over its own windows still go to them.
    void grabForMenus() {
        ::Window target = 0;
        if (!menuWindows_.empty() && !menuBar_) {
            target = menuWindows_.front().xwin;
        } else if (menuBar_) {
            auto it = shown_.find(menuBar_);
            if (it != shown_.end() && it->second.mapped) target = it->second.xwin;
        }
        if (!target || target == menuGrab_) return;
        XSync(display_, False);  // the window is mapped before it is grabbed
        XGrabPointer(display_, target, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                     GrabModeAsync, None, None, CurrentTime);
        XGrabKeyboard(display_, target, False, GrabModeAsync, GrabModeAsync, CurrentTime);
        menuGrab_ = target;
    }

    void closeMenus() {
        {
            std::lock_guard<std::mutex> g(mutex_);
            popupX_ = 0;  // unpublished before the windows go
        }
        for (tMenuWindow& m : menuWindows_) destroyMenuWindow(m);
        menuWindows_.clear();
        if (menuGrab_) {
            XUngrabPointer(display_, CurrentTime);
            XUngrabKeyboard(display_, CurrentTime);
            menuGrab_ = 0;
        }
        menuInput_ = nullptr;
        const HWND bar = menuBar_;
        menuBar_ = nullptr;
        menuBarHot_ = -1;
        if (bar) presentBar(bar);
        XSync(display_, False);
    }

    // Where the X window's corner is on the screen, for events given in its coordinates.
    bool originOf(::Window xwin, POINT& origin) const {
        for (const tMenuWindow& m : menuWindows_)
            if (m.xwin == xwin) {
                origin = m.level.at;
                return true;
            }
        auto it = byX_.find(xwin);
        if (it == byX_.end()) return false;
        const tShown& s = shown_.at(it->second);
        origin = POINT{s.view.client.left, s.view.client.top - s.bar};
        return true;
    }

    // Pointer and key events while a menu loop runs are the loop's.
    bool toMenu(XEvent& e) {
        tMenuInput in;
        int x, y;
        switch (e.type) {
        case MotionNotify:
            in.kind = tMenuInput::eKind::Move;
            x = e.xmotion.x, y = e.xmotion.y;
            break;
        case ButtonPress:
        case ButtonRelease:
            if (e.xbutton.button > Button3) return true;
            in.kind = e.type == ButtonPress ? tMenuInput::eKind::Press : tMenuInput::eKind::Release;
            x = e.xbutton.x, y = e.xbutton.y;
            break;
        case KeyPress: {
            in.kind = tMenuInput::eKind::Key;
            char typed[8] = {};
            KeySym keysym = 0;
            const int n = XLookupString(&e.xkey, typed, sizeof typed, &keysym, nullptr);
            in.vk = vkOfKeysym(XLookupKeysym(&e.xkey, 0));
            if (n == 1 && static_cast<unsigned char>(typed[0]) > ' ')
                in.ch = lowerCase(static_cast<char16_t>(static_cast<unsigned char>(typed[0])));
            menuInput_(in);
            return true;
        }
        case KeyRelease: {
            // The loop takes the keys, but what is held down is still known when it ends.
            const UINT vk = vkOfKeysym(XLookupKeysym(&e.xkey, 0));
            if (vk) testing::keyUp(vk);
            return true;
        }
        default: return false;
        }
        if (e.type == ButtonRelease)
            testing::setAsyncKey(e.xbutton.button == Button1 ? VK_LBUTTON : e.xbutton.button == Button2 ? VK_MBUTTON : VK_RBUTTON, false);
        POINT origin;
        if (originOf(e.xany.window, origin)) {
            in.at = POINT{origin.x + x, origin.y + y};
        } else {
            const int rootX = e.type == MotionNotify ? e.xmotion.x_root : e.xbutton.x_root;
            const int rootY = e.type == MotionNotify ? e.xmotion.y_root : e.xbutton.y_root;
            in.at = POINT{rootX, rootY};
        }
        menuInput_(in);
        return true;
    }

    // ---- Message boxes: a small fixed window with the text's lines and a row of buttons at
    // the bottom right; Return presses the focused button (the default at first), Escape and
    // the close button answer the cancel button.

    static constexpr int kBoxMargin = 12;
    static constexpr int kBoxLineHeight = 18;
    static constexpr int kBoxGap = 8;

    bool openBoxNow(tBoxOp& op) {
        closeBox(-1);
        auto b = std::make_unique<tBox>();
        b->view = std::move(op.view);
        b->done = std::move(op.done);
        b->focus = b->view.defaultButton;
        std::u16string line;
        for (char16_t c : b->view.text) {
            if (c == u'\n') {
                b->lines.push_back(line);
                line.clear();
            } else if (c != u'\r') {
                line.push_back(c);
            }
        }
        b->lines.push_back(line);
        int widest = 0;
        for (const auto& l : b->lines) widest = std::max(widest, MenuFace::get().textWidth(l));
        const int buttons = static_cast<int>(b->view.buttons.size());
        const int row = buttons * kBoxButtonWidth + (buttons - 1) * kBoxGap;
        b->width = std::max({240, widest + 2 * kBoxMargin, row + 2 * kBoxMargin});
        b->height = kBoxMargin + static_cast<int>(b->lines.size()) * kBoxLineHeight + kBoxMargin + kBoxButtonHeight + kBoxMargin;
        const int x = (DisplayWidth(display_, screen_) - b->width) / 2;
        const int y = (DisplayHeight(display_, screen_) - b->height) / 2;
        b->xwin = XCreateSimpleWindow(display_, RootWindow(display_, screen_), x, y, b->width, b->height, 0, 0,
                                      kMenuBackground);
        XSelectInput(display_, b->xwin, ExposureMask | ButtonPressMask | ButtonReleaseMask | KeyPressMask);
        XSetWMProtocols(display_, b->xwin, &atoms_.deleteWindow, 1);
        std::string name = program_;
        std::string cls = "ZtMessageBox";
        XClassHint hint{name.data(), cls.data()};
        XSetClassHint(display_, b->xwin, &hint);
        XSizeHints* hints = XAllocSizeHints();
        hints->flags = PPosition | PMinSize | PMaxSize;
        hints->min_width = hints->max_width = b->width;
        hints->min_height = hints->max_height = b->height;
        XSetWMNormalHints(display_, b->xwin, hints);
        XFree(hints);
        const std::string utf8 = platform::utf16ToUtf8(b->view.caption);
        XChangeProperty(display_, b->xwin, atoms_.netName, atoms_.utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
        std::string latin1;
        for (char16_t c : b->view.caption) latin1.push_back(c < 0x100 ? static_cast<char>(c) : '?');
        XStoreName(display_, b->xwin, latin1.c_str());
        b->gc = XCreateGC(display_, b->xwin, 0, nullptr);
        char* data = static_cast<char*>(std::calloc(static_cast<size_t>(b->width) * b->height, 4));
        b->image = XCreateImage(display_, DefaultVisual(display_, screen_), DefaultDepth(display_, screen_), ZPixmap, 0,
                                data, b->width, b->height, 32, 0);
        XMapRaised(display_, b->xwin);
        box_ = std::move(b);
        activateX(box_->xwin);
        drawBox(*box_);
        XSync(display_, False);  // others may look at it once it is published, so it is drawn first
        {
            std::lock_guard<std::mutex> g(mutex_);
            boxX_ = box_->xwin;
        }
        return true;
    }

    void activateX(::Window xwin) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = xwin;
        e.xclient.message_type = atoms_.netActive;
        e.xclient.format = 32;
        e.xclient.data.l[0] = 1;
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, RootWindow(display_, screen_), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    }

    void closeBox(int answer) {
        if (!box_) return;
        std::unique_ptr<tBox> b = std::move(box_);
        XDestroyImage(b->image);
        XFreeGC(display_, b->gc);
        XDestroyWindow(display_, b->xwin);
        XSync(display_, False);
        {
            std::lock_guard<std::mutex> g(mutex_);
            boxX_ = 0;
        }
        b->done(answer);
    }

    RECT boxButton(const tBox& b, int i) const {
        const int count = static_cast<int>(b.view.buttons.size());
        const int right = b.width - kBoxMargin - (count - 1 - i) * (kBoxButtonWidth + kBoxGap);
        const int top = b.height - kBoxMargin - kBoxButtonHeight;
        return RECT{right - kBoxButtonWidth, top, right, top + kBoxButtonHeight};
    }

    void drawBox(tBox& b) {
        auto* pixels = reinterpret_cast<std::uint32_t*>(b.image->data);
        const int stride = b.image->bytes_per_line / 4;
        auto fillRect = [&](const RECT& r, std::uint32_t c) {
            for (int y = std::max<int>(0, r.top); y < std::min<int>(r.bottom, b.height); ++y)
                for (int x = std::max<int>(0, r.left); x < std::min<int>(r.right, b.width); ++x)
                    pixels[static_cast<size_t>(y) * stride + x] = c;
        };
        fillRect(RECT{0, 0, b.width, b.height}, kMenuBackground);
        for (size_t i = 0; i < b.lines.size(); ++i)
            MenuFace::get().draw(pixels, stride, b.width, b.height, kBoxMargin,
                                 kBoxMargin + static_cast<int>(i) * kBoxLineHeight + 13, b.lines[i], kMenuText);
        for (int i = 0; i < static_cast<int>(b.view.buttons.size()); ++i) {
            const RECT r = boxButton(b, i);
            const int edge = i == b.focus ? 2 : 1;
            fillRect(r, i == b.focus ? kMenuHot : kMenuBorder);
            fillRect(RECT{r.left + edge, r.top + edge, r.right - edge, r.bottom - edge}, kBoxButtonFace);
            const std::u16string& label = b.view.buttons[i];
            const int w = MenuFace::get().textWidth(label);
            MenuFace::get().draw(pixels, stride, b.width, b.height, (r.left + r.right - w) / 2, r.top + 17, label,
                                 kMenuText);
        }
        XPutImage(display_, b.xwin, b.gc, b.image, 0, 0, 0, 0, b.width, b.height);
    }

    bool handleBox(XEvent& e) {
        tBox& b = *box_;
        switch (e.type) {
        case Expose:
            XPutImage(display_, b.xwin, b.gc, b.image, 0, 0, 0, 0, b.width, b.height);
            return true;
        case ButtonRelease:
            if (e.xbutton.button != Button1) return false;
            for (int i = 0; i < static_cast<int>(b.view.buttons.size()); ++i) {
                const RECT r = boxButton(b, i);
                if (e.xbutton.x >= r.left && e.xbutton.x < r.right && e.xbutton.y >= r.top && e.xbutton.y < r.bottom) {
                    closeBox(i);
                    return true;
                }
            }
            return false;
        case KeyPress: {
            const int count = static_cast<int>(b.view.buttons.size());
            switch (XLookupKeysym(&e.xkey, 0)) {
            case XK_Return: case XK_KP_Enter: case XK_space: closeBox(b.focus); break;
            case XK_Escape:
                if (b.view.cancelButton >= 0) closeBox(b.view.cancelButton);
                break;
            case XK_Right: case XK_Tab:
                b.focus = (b.focus + 1) % count;
                drawBox(b);
                break;
            case XK_Left:
                b.focus = (b.focus + count - 1) % count;
                drawBox(b);
                break;
            }
            return true;
        }
        case ClientMessage:
            if (e.xclient.message_type == atoms_.protocols &&
                static_cast<Atom>(e.xclient.data.l[0]) == atoms_.deleteWindow && b.view.cancelButton >= 0)
                closeBox(b.view.cancelButton);
            return false;
        }
        return false;
    }

    // ---- The picture file

    bool noteChanged(HWND hwnd) {
        pictureDue_ = !picturePath_.empty();
        pictured_ = hwnd;
        return true;
    }

    // Writes the window's composed pixels beside the file, then renames it over the file, so a
    // viewer never reads half a picture.
    void writePicture() {
        pictureDue_ = false;
        auto it = shown_.find(pictured_);
        if (it == shown_.end() || !it->second.image || !it->second.mapped) return;
        const XImage* image = it->second.image;
        png_image png{};
        png.version = PNG_IMAGE_VERSION;
        png.width = static_cast<png_uint_32>(it->second.width);
        png.height = static_cast<png_uint_32>(it->second.height);
        png.format = PNG_FORMAT_BGRA;
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(png.width) * png.height);
        for (png_uint_32 y = 0; y < png.height; ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(image->data + static_cast<std::size_t>(y) * image->bytes_per_line);
            for (png_uint_32 x = 0; x < png.width; ++x) pixels[y * png.width + x] = row[x] | 0xFF000000u;
        }
        const std::string temporary = picturePath_ + ".tmp";
        if (png_image_write_to_file(&png, temporary.c_str(), 0, pixels.data(), 0, nullptr))
            std::rename(temporary.c_str(), picturePath_.c_str());
    }

    // ---- Events

    bool handle(XEvent& e) {
        if (menuInput_ && toMenu(e)) return false;
        for (tMenuWindow& m : menuWindows_)
            if (e.xany.window == m.xwin) {
                if (e.type == Expose) XPutImage(display_, m.xwin, m.gc, m.image, 0, 0, 0, 0, m.level.width, m.level.height);
                return e.type == Expose;
            }
        if (box_ && e.xany.window == box_->xwin) return handleBox(e);
        auto tray = trayByX_.find(e.xany.window);
        if (tray != trayByX_.end()) return handleTray(trays_[tray->second], e);
        auto caption = captionByX_.find(e.xany.window);
        if (caption != captionByX_.end()) return handleCaption(caption->second, shown_[caption->second], e);
        auto it = byX_.find(e.xany.window);
        if (it == byX_.end()) return false;  // a window being destroyed: dropped
        const HWND hwnd = it->second;
        tShown& s = shown_[hwnd];
        const POINT origin{s.view.client.left, s.view.client.top - s.bar};
        switch (e.type) {
        case Expose: {
            const RECT r{e.xexpose.x, e.xexpose.y, e.xexpose.x + e.xexpose.width, e.xexpose.y + e.xexpose.height};
            put(s, r);
            const RECT client = intersectRects(RECT{r.left, r.top - s.bar, r.right, r.bottom - s.bar},
                                               RECT{0, 0, s.width, s.height - s.bar});
            if (!isEmptyRect(client)) InvalidateRect(hwnd, &client, FALSE);
            return true;
        }
        case ButtonPress:
        case ButtonRelease: {
            const bool down = e.type == ButtonPress;
            const int x = origin.x + e.xbutton.x;
            const int y = origin.y + e.xbutton.y;
            switch (e.xbutton.button) {
            case Button1: testing::mouseButton(VK_LBUTTON, down, x, y); break;
            case Button2: testing::mouseButton(VK_MBUTTON, down, x, y); break;
            case Button3: testing::mouseButton(VK_RBUTTON, down, x, y); break;
            case Button4: if (down) testing::mouseWheel(WHEEL_DELTA, x, y); break;
            case Button5: if (down) testing::mouseWheel(-WHEEL_DELTA, x, y); break;
            }
            return false;
        }
        case MotionNotify:
            testing::mouseMove(origin.x + e.xmotion.x, origin.y + e.xmotion.y);
            return false;
        case KeyPress:
        case KeyRelease: {
            const UINT vk = vkOfKeysym(XLookupKeysym(&e.xkey, 0));
            if (vk) e.type == KeyPress ? testing::keyDown(vk) : testing::keyUp(vk);
            return false;
        }
        case ClientMessage:
            if (e.xclient.message_type == atoms_.protocols &&
                static_cast<Atom>(e.xclient.data.l[0]) == atoms_.deleteWindow)
                PostMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
            return false;
        case UnmapNotify:
            // The window manager iconified a window the program shows.
            if (s.mapped && !s.iconified && s.view.visible) {
                s.iconified = true;
                PostMessageW(hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
            }
            return false;
        case ConfigureNotify: {
            // The window manager (or the user through it) moved or resized the window: the
            // stand-in's window follows, on its own thread; a window of fixed size keeps its size.
            if (e.xconfigure.serial < s.configureSerial) return false;
            s.configuredWidth = e.xconfigure.width;
            s.configuredHeight = e.xconfigure.height;
            if (s.view.minimized) return false;
            const bool sized = e.xconfigure.width != s.width || e.xconfigure.height != s.height;
            if (sized && s.view.fixedSize) {
                resize(s, s.width, s.height);
                return true;
            }
            int x = 0, y = 0;
            ::Window child;
            XTranslateCoordinates(display_, s.xwin, RootWindow(display_, screen_), 0, 0, &x, &y, &child);
            const int dx = x - origin.x;
            const int dy = y - origin.y;
            if (dx == 0 && dy == 0 && !sized) return false;
            // The menu bar keeps its height above the client area.
            const int cw = e.xconfigure.width;
            const int ch = std::max(0, e.xconfigure.height - s.bar);
            s.view.client = RECT{x, y + s.bar, x + cw, y + s.bar + ch};
            const SIZE client{cw, ch};
            followOnWindowThread(hwnd, dx, dy, sized ? &client : nullptr);
            return false;
        }
        case MapNotify:
            if (s.view.minimized) {
                s.iconified = false;
                PostMessageW(hwnd, WM_SYSCOMMAND, SC_RESTORE, 0);
            }
            return false;
        }
        return false;
    }

    Display* display_;
    bool shm_;
    int screen_ = 0;
    tAtoms atoms_{};
    std::string program_;
    std::shared_ptr<WakePipe> wake_ = std::make_shared<WakePipe>();

    std::mutex mutex_;
    std::condition_variable idle_;
    std::vector<tOp> ops_;
    std::uint64_t asked_ = 0;
    std::uint64_t done_ = 0;
    bool stop_ = false;
    std::map<HWND, unsigned long> xIds_;
    std::vector<tTrayOp> trayOps_;
    std::map<tTrayKey, unsigned long> trayXIds_;
    std::vector<tMenuOp> menuOps_;
    unsigned long popupX_ = 0;
    std::vector<tBoxOp> boxOps_;
    unsigned long boxX_ = 0;
    std::atomic<unsigned long> requests_{0};

    // The thread's own.
    std::string picturePath_;
    bool pictureDue_ = false;
    HWND pictured_ = nullptr;
    std::map<HWND, tShown> shown_;
    std::map<::Window, HWND> byX_;
    std::map<::Window, HWND> captionByX_;
    std::map<tTrayKey, tTrayShown> trays_;
    std::map<::Window, tTrayKey> trayByX_;
    SIZE screenSize_{};
    std::vector<tMenuWindow> menuWindows_;  // the open menus, the first one lowest
    HWND menuBar_ = nullptr;                // the window whose bar the menu loop runs, and its lit item
    int menuBarHot_ = -1;
    std::function<void(const tMenuInput&)> menuInput_;
    ::Window menuGrab_ = 0;
    std::unique_ptr<tBox> box_;
    std::thread thread_;
};

}  // namespace

std::unique_ptr<Presenter> makeX11Presenter(const std::string& display) {
    Display* d = XOpenDisplay(display.empty() ? nullptr : display.c_str());
    if (!d) {
        std::fprintf(stderr, "presenter: cannot open the X display %s\n", display.empty() ? "$DISPLAY" : display.c_str());
        return nullptr;
    }
    Visual* v = DefaultVisual(d, DefaultScreen(d));
    if (DefaultDepth(d, DefaultScreen(d)) < 24 || v->red_mask != 0xFF0000 || v->green_mask != 0xFF00 ||
        v->blue_mask != 0xFF) {
        std::fprintf(stderr, "presenter: the display's default visual is not 24-bit RGB\n");
        XCloseDisplay(d);
        return nullptr;
    }
    // Shared memory works only with a server on this machine; a remote one answers the query but
    // cannot attach, so the presenter then stays with plain images.
    const char* name = XDisplayString(d);
    const bool local = name && name[0] == ':';
    const bool shm = local && XShmQueryExtension(d) && !std::getenv("ZT_PRESENT_NO_SHM");
    return std::make_unique<X11Presenter>(d, shm);
}

}  // namespace platform::user32

