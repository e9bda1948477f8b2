// The X11 presenter: one X window per visible top-level window, showing its client area composed
// from the surfaces of the window and its children. A thread of its own owns the connection: it
// applies the snapshots the window manager sends, drains the surfaces' damage into a client-side
// image (in shared memory when the server offers MIT-SHM) and sends only the changed rectangles,
// and turns X events into the stand-in's input. Between changes it sends nothing.
// With ZT_PRESENT_PNG=<file> it also keeps that file a picture of the last top-level window it
// changed, for a display nobody looks at (a virtual one).
#include "user32/Presenter.h"
#include "user32/UserState.h"

#include "platform/Text.h"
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

// Wakes the presenter's thread; shared with the surfaces' damage listeners, which may still
// call it while the presenter goes away.
class WakePipe {
public:
    WakePipe() {
        if (::pipe2(mFds, O_CLOEXEC | O_NONBLOCK) != 0) mFds[0] = mFds[1] = -1;
    }
    ~WakePipe() {
        ::close(mFds[0]);
        ::close(mFds[1]);
    }
    void wake() {
        const char c = 1;
        [[maybe_unused]] ssize_t n = ::write(mFds[1], &c, 1);  // a full pipe is awake already
    }
    void drain() {
        char buffer[64];
        while (::read(mFds[0], buffer, sizeof buffer) > 0) {
        }
    }
    int fd() const { return mFds[0]; }

private:
    int mFds[2];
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
    X11Presenter(Display* display, bool shm) : mDisplay(display), mShm(shm) {
        mScreen = DefaultScreen(mDisplay);
        mAtoms.deleteWindow = XInternAtom(mDisplay, "WM_DELETE_WINDOW", False);
        mAtoms.protocols = XInternAtom(mDisplay, "WM_PROTOCOLS", False);
        mAtoms.netName = XInternAtom(mDisplay, "_NET_WM_NAME", False);
        mAtoms.utf8 = XInternAtom(mDisplay, "UTF8_STRING", False);
        mAtoms.netActive = XInternAtom(mDisplay, "_NET_ACTIVE_WINDOW", False);
        mProgram = programName();
        if (const char* png = std::getenv("ZT_PRESENT_PNG")) mPicturePath = png;
        mThread = std::thread([this] { run(); });
    }

    ~X11Presenter() override {
        {
            std::lock_guard<std::mutex> g(mMutex);
            mStop = true;
        }
        mWake->wake();
        mThread.join();
        for (auto& entry : mShown) destroy(entry.second);
        XCloseDisplay(mDisplay);
    }

    void update(tWindowView view) override {
        const HWND hwnd = view.hwnd;
        enqueue(tOp{hwnd, std::move(view), false});
    }
    void remove(HWND hwnd) override { enqueue(tOp{hwnd, {}, true}); }

    void flush() override {
        std::unique_lock<std::mutex> g(mMutex);
        const std::uint64_t ticket = ++mAsked;
        mWake->wake();
        mIdle.wait(g, [&] { return mDone >= ticket || mStop; });
    }

    unsigned long xWindowOf(HWND hwnd) override {
        std::lock_guard<std::mutex> g(mMutex);
        auto it = mXIds.find(hwnd);
        return it == mXIds.end() ? 0 : it->second;
    }

    unsigned long requestCount() override { return mRequests.load(); }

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
        int width = 0;  // of the image and the X window
        int height = 0;
        bool mapped = false;
        bool iconified = false;
    };

    struct tAtoms {
        Atom deleteWindow, protocols, netName, utf8, netActive;
    };

    void enqueue(tOp op) {
        {
            std::lock_guard<std::mutex> g(mMutex);
            mOps.push_back(std::move(op));
        }
        mWake->wake();
    }

    void run() {
        const int xfd = ConnectionNumber(mDisplay);
        for (;;) {
            std::vector<tOp> ops;
            std::uint64_t asked;
            {
                std::lock_guard<std::mutex> g(mMutex);
                if (mStop) break;
                ops.swap(mOps);
                asked = mAsked;
            }
            mWake->drain();
            bool sent = false;
            for (tOp& op : ops) sent |= apply(op) && noteChanged(op.hwnd);
            while (XPending(mDisplay)) {
                XEvent event;
                XNextEvent(mDisplay, &event);
                sent |= handle(event);
            }
            for (auto& entry : mShown) sent |= presentDamage(entry.second) && noteChanged(entry.first);
            if (sent) XSync(mDisplay, False);
            if (mPictureDue) writePicture();
            mRequests = NextRequest(mDisplay) - 1;
            {
                std::lock_guard<std::mutex> g(mMutex);
                mDone = asked;
            }
            mIdle.notify_all();
            {
                std::lock_guard<std::mutex> g(mMutex);
                if (!mOps.empty() || mAsked != asked || mStop) continue;
            }
            if (XPending(mDisplay)) continue;
            pollfd fds[2] = {{xfd, POLLIN, 0}, {mWake->fd(), POLLIN, 0}};
            ::poll(fds, 2, -1);
        }
        mIdle.notify_all();
    }

    // ---- Windows

    bool apply(tOp& op) {
        auto it = mShown.find(op.hwnd);
        if (op.remove) {
            if (it == mShown.end()) return false;
            destroy(it->second);
            mShown.erase(it);
            return true;
        }
        tWindowView& view = op.view;
        const bool fresh = it == mShown.end();
        if (fresh) {
            if (!view.visible) return false;
            it = mShown.emplace(op.hwnd, tShown{}).first;
            create(it->second, view);
        }
        tShown& s = it->second;
        const tWindowView old = std::move(s.view);
        s.view = std::move(view);
        listen(s);
        if (fresh || old.title != s.view.title) setTitle(s);
        const int w = s.view.client.right - s.view.client.left;
        const int h = s.view.client.bottom - s.view.client.top;
        if (!s.view.minimized && w > 0 && h > 0 && (w != s.width || h != s.height)) resize(s, w, h);
        if (!s.view.minimized && (old.client.left != s.view.client.left || old.client.top != s.view.client.top))
            XMoveWindow(mDisplay, s.xwin, s.view.client.left, s.view.client.top);
        showState(s);
        if (s.view.active && !old.active) activate(s);
        // A child moved, appeared or went: the whole window is composed again from the surfaces.
        if (!s.view.minimized) presentAll(s);
        return true;
    }

    void create(tShown& s, const tWindowView& view) {
        const int w = std::max<int>(1, view.client.right - view.client.left);
        const int h = std::max<int>(1, view.client.bottom - view.client.top);
        s.xwin = XCreateSimpleWindow(mDisplay, RootWindow(mDisplay, mScreen), view.client.left, view.client.top, w, h,
                                     0, 0, 0);
        XSelectInput(mDisplay, s.xwin,
                     ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                         KeyReleaseMask | StructureNotifyMask);
        XSetWMProtocols(mDisplay, s.xwin, &mAtoms.deleteWindow, 1);
        std::string name = mProgram;
        std::string cls = mProgram;
        if (!cls.empty()) cls[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(cls[0])));
        XClassHint hint{name.data(), cls.data()};
        XSetClassHint(mDisplay, s.xwin, &hint);
        s.gc = XCreateGC(mDisplay, s.xwin, 0, nullptr);
        {
            std::lock_guard<std::mutex> g(mMutex);
            mXIds[view.hwnd] = s.xwin;
        }
        mByX[s.xwin] = view.hwnd;
        s.view.fixedSize = view.fixedSize;
        resize(s, w, h);
    }

    void destroy(tShown& s) {
        for (const tLayer& l : s.view.layers) l.surface->setDamageListener(nullptr);
        dropImage(s);
        if (s.gc) XFreeGC(mDisplay, s.gc);
        mByX.erase(s.xwin);  // events still queued for it find no window and are dropped
        XDestroyWindow(mDisplay, s.xwin);
        std::lock_guard<std::mutex> g(mMutex);
        mXIds.erase(s.view.hwnd);
    }

    void listen(tShown& s) {
        std::shared_ptr<WakePipe> wake = mWake;
        for (const tLayer& l : s.view.layers) l.surface->setDamageListener([wake] { wake->wake(); });
    }

    void setTitle(tShown& s) {
        const std::string utf8 = platform::utf16ToUtf8(s.view.title);
        XChangeProperty(mDisplay, s.xwin, mAtoms.netName, mAtoms.utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
        std::string latin1;
        for (char16_t c : s.view.title) latin1.push_back(c < 0x100 ? static_cast<char>(c) : '?');
        XChangeProperty(mDisplay, s.xwin, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(latin1.data()), static_cast<int>(latin1.size()));
    }

    void resize(tShown& s, int w, int h) {
        XResizeWindow(mDisplay, s.xwin, w, h);
        XSizeHints* hints = XAllocSizeHints();
        hints->flags = PPosition | PSize;
        if (s.view.fixedSize) {
            hints->flags |= PMinSize | PMaxSize;
            hints->min_width = hints->max_width = w;
            hints->min_height = hints->max_height = h;
        }
        XSetWMNormalHints(mDisplay, s.xwin, hints);
        XFree(hints);
        dropImage(s);
        makeImage(s, w, h);
        s.width = w;
        s.height = h;
    }

    void showState(tShown& s) {
        if (!s.view.visible) {
            if (s.mapped) XUnmapWindow(mDisplay, s.xwin);
            s.mapped = false;
            return;
        }
        if (s.view.minimized) {
            if (!s.iconified) XIconifyWindow(mDisplay, s.xwin, mScreen);
            s.iconified = true;
            return;
        }
        if (!s.mapped || s.iconified) XMapRaised(mDisplay, s.xwin);
        s.mapped = true;
        s.iconified = false;
    }

    void activate(tShown& s) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = s.xwin;
        e.xclient.message_type = mAtoms.netActive;
        e.xclient.format = 32;
        e.xclient.data.l[0] = 1;  // from an application
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(mDisplay, RootWindow(mDisplay, mScreen), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &e);
        XRaiseWindow(mDisplay, s.xwin);
    }

    // ---- Pixels

    void makeImage(tShown& s, int w, int h) {
        Visual* visual = DefaultVisual(mDisplay, mScreen);
        const int depth = DefaultDepth(mDisplay, mScreen);
        if (mShm) {
            s.image = XShmCreateImage(mDisplay, visual, depth, ZPixmap, nullptr, &s.shm, w, h);
            if (s.image) {
                s.shm.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(s.image->bytes_per_line) * h, IPC_CREAT | 0600);
                s.shm.shmaddr = s.image->data = static_cast<char*>(shmat(s.shm.shmid, nullptr, 0));
                s.shm.readOnly = False;
                XShmAttach(mDisplay, &s.shm);
                XSync(mDisplay, False);
                shmctl(s.shm.shmid, IPC_RMID, nullptr);  // gone once both ends detach
                return;
            }
        }
        char* data = static_cast<char*>(std::calloc(static_cast<size_t>(w) * h, 4));
        s.image = XCreateImage(mDisplay, visual, depth, ZPixmap, 0, data, w, h, 32, 0);
    }

    void dropImage(tShown& s) {
        if (!s.image) return;
        if (mShm) {
            XShmDetach(mDisplay, &s.shm);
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
                    char* row = s.image->data + static_cast<size_t>(y + l.offset.y) * s.image->bytes_per_line;
                    std::memcpy(row + static_cast<size_t>(src.left + l.offset.x) * 4, v.pixels + static_cast<size_t>(y) * v.width + src.left,
                                static_cast<size_t>(src.right - src.left) * 4);
                }
            });
        }
    }

    void put(tShown& s, const RECT& r) {
        const RECT c = intersectRects(r, RECT{0, 0, s.width, s.height});
        if (isEmptyRect(c) || !s.image) return;
        compose(s, c);
        const unsigned w = static_cast<unsigned>(c.right - c.left);
        const unsigned h = static_cast<unsigned>(c.bottom - c.top);
        if (mShm)
            XShmPutImage(mDisplay, s.xwin, s.gc, s.image, c.left, c.top, c.left, c.top, w, h, False);
        else
            XPutImage(mDisplay, s.xwin, s.gc, s.image, c.left, c.top, c.left, c.top, w, h);
    }

    void presentAll(tShown& s) {
        for (const tLayer& l : s.view.layers) l.surface->takeDamage();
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
                put(s, r);
                sent = true;
            }
        }
        return sent;
    }

    // ---- The picture file

    bool noteChanged(HWND hwnd) {
        mPictureDue = !mPicturePath.empty();
        mPictured = hwnd;
        return true;
    }

    // Writes the window's composed pixels beside the file, then renames it over the file, so a
    // viewer never reads half a picture.
    void writePicture() {
        mPictureDue = false;
        auto it = mShown.find(mPictured);
        if (it == mShown.end() || !it->second.image || !it->second.mapped) return;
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
        const std::string temporary = mPicturePath + ".tmp";
        if (png_image_write_to_file(&png, temporary.c_str(), 0, pixels.data(), 0, nullptr))
            std::rename(temporary.c_str(), mPicturePath.c_str());
    }

    // ---- Events

    bool handle(XEvent& e) {
        auto it = mByX.find(e.xany.window);
        if (it == mByX.end()) return false;  // a window being destroyed: dropped
        const HWND hwnd = it->second;
        tShown& s = mShown[hwnd];
        const POINT origin{s.view.client.left, s.view.client.top};
        switch (e.type) {
        case Expose: {
            const RECT r{e.xexpose.x, e.xexpose.y, e.xexpose.x + e.xexpose.width, e.xexpose.y + e.xexpose.height};
            put(s, r);
            InvalidateRect(hwnd, &r, FALSE);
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
            if (e.xclient.message_type == mAtoms.protocols &&
                static_cast<Atom>(e.xclient.data.l[0]) == mAtoms.deleteWindow)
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
            // The window manager (or the user through it) moved the window: the stand-in's window
            // follows, on its own thread.
            int x = 0, y = 0;
            ::Window child;
            XTranslateCoordinates(mDisplay, s.xwin, RootWindow(mDisplay, mScreen), 0, 0, &x, &y, &child);
            const int dx = x - origin.x;
            const int dy = y - origin.y;
            if (s.view.minimized || (dx == 0 && dy == 0)) return false;
            s.view.client = RECT{x, y, x + s.width, y + s.height};
            runOnWindowThread(hwnd, [hwnd, dx, dy] {
                RECT r;
                if (GetWindowRect(hwnd, &r))
                    SetWindowPos(hwnd, nullptr, r.left + dx, r.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            });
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

    Display* mDisplay;
    bool mShm;
    int mScreen = 0;
    tAtoms mAtoms{};
    std::string mProgram;
    std::shared_ptr<WakePipe> mWake = std::make_shared<WakePipe>();

    std::mutex mMutex;
    std::condition_variable mIdle;
    std::vector<tOp> mOps;
    std::uint64_t mAsked = 0;
    std::uint64_t mDone = 0;
    bool mStop = false;
    std::map<HWND, unsigned long> mXIds;
    std::atomic<unsigned long> mRequests{0};

    // The thread's own.
    std::string mPicturePath;
    bool mPictureDue = false;
    HWND mPictured = nullptr;
    std::map<HWND, tShown> mShown;
    std::map<::Window, HWND> mByX;
    std::thread mThread;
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

