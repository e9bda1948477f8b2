#pragma once
// The presenter's fixture: an Xvfb of the suite's own, the presenter started on it for each
// test, and read-back of what the X server shows.
#include "../UserFixture.h"
#include "XWindowPixels.h"
#include "XvfbServer.h"

#include <libloaderapi.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

constexpr std::uint32_t kRed = 0x00FF0000;
constexpr std::uint32_t kBlue = 0x000000FF;
constexpr std::uint32_t kGreen = 0x0000FF00;

inline bool operator==(POINT a, POINT b) { return a.x == b.x && a.y == b.y; }

inline void fill(HWND w, const RECT& r, std::uint32_t rgb) {
    HDC dc = GetDC(w);
    HBRUSH b = CreateSolidBrush(RGB(rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF));
    FillRect(dc, &r, b);
    DeleteObject(b);
    ReleaseDC(w, dc);
}

// A user's input through a connection of their own: events sent straight to the X window they
// are meant for, in its coordinates.
struct XInput {
    Display* d;

    void send(::Window to, XEvent e) const {
        e.xany.window = to;
        e.xany.display = d;
        XSendEvent(d, to, False, 0, &e);
        XSync(d, False);
    }
    void move(::Window to, int x, int y) const {
        XEvent e{};
        e.xmotion.type = MotionNotify;
        e.xmotion.x = x;
        e.xmotion.y = y;
        send(to, e);
    }
    void button(::Window to, int type, int x, int y) const {
        XEvent e{};
        e.xbutton.type = type;
        e.xbutton.button = Button1;
        e.xbutton.x = x;
        e.xbutton.y = y;
        send(to, e);
    }
    void click(::Window to, int x, int y) const {
        move(to, x, y);
        button(to, ButtonPress, x, y);
        button(to, ButtonRelease, x, y);
    }
    void key(::Window to, KeySym k, int type = KeyPress) const {
        XEvent e{};
        e.xkey.type = type;
        e.xkey.keycode = XKeysymToKeycode(d, k);
        send(to, e);
    }
};

class PresenterTest : public UserTest {
protected:
    static void SetUpTestSuite() {
        server = new XvfbServer;
        if (!server->name().empty()) display = XOpenDisplay(server->name().c_str());
        // A window the test looks at may be gone or off the screen by the time its request arrives
        // (a window manager minimized it, or ended its client): the test's own requests on it fail
        // quietly and its readers come back empty, and every other connection's errors go where
        // they went. Installed once, before any presenter, which passes on what is not its own.
        static const XErrorHandler previous = XSetErrorHandler([](Display* d, XErrorEvent* e) {
            return d == display || d == ownDisplay.load() ? 0 : previous(d, e);
        });
    }
    static void TearDownTestSuite() {
        if (display) XCloseDisplay(display);
        display = nullptr;
        delete server;
    }
    void SetUp() override {
        UserTest::SetUp();
        ASSERT_NE(display, nullptr) << "Xvfb did not start";
        ASSERT_TRUE(platform::testing::startPresenter(server->name()));
    }
    void TearDown() override {
        platform::testing::stopPresenter();
        UserTest::TearDown();
    }

    HWND shown(DWORD style, int cx, int cy, const char16_t* title = u"test") {
        HWND w = CreateWindowExW(0, u"Recording", title, style | WS_VISIBLE, 40, 30, cx, cy, nullptr, nullptr,
                                 nullptr, nullptr);
        platform::testing::pumpUntilIdle();
        // The display's first Expose asks for a paint too: it is taken before the test goes on.
        platform::testing::flushPresenter();
        platform::testing::pumpUntilIdle();
        return w;
    }

    // The X window's pixels, rows from the top, as 0x00RRGGBB.
    static platform::testing::tPixels onScreen(HWND w) {
        platform::testing::flushPresenter();
        return xWindowPixels(display, platform::testing::presentedWindow(w));
    }

    static std::string property(::Window x, const char* name) {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        std::string out;
        if (XGetWindowProperty(display, x, XInternAtom(display, name, False), 0, 1024, False, AnyPropertyType, &type,
                               &format, &count, &after, &data) == Success &&
            data) {
            out.assign(reinterpret_cast<char*>(data), count * (format / 8));
            XFree(data);
        }
        return out;
    }

    static bool viewable(::Window x) {
        XWindowAttributes a{};
        return XGetWindowAttributes(display, x, &a) && a.map_state == IsViewable;
    }
    // The root's children, bottom to top, as the display on this connection or another sees them.
    static std::vector<::Window> rootChildren(Display* d) {
        std::vector<::Window> out;
        ::Window root, parent, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return out;
        out.assign(children, children + count);
        if (children) XFree(children);
        return out;
    }

    // The screen's new size as the server tells it (RandR): the root's ConfigureNotify.
    static void screenResized(int width, int height) {
        const ::Window root = DefaultRootWindow(display);
        XEvent e{};
        e.xconfigure.type = ConfigureNotify;
        e.xconfigure.event = e.xconfigure.window = root;
        e.xconfigure.width = width;
        e.xconfigure.height = height;
        XSendEvent(display, root, False, StructureNotifyMask, &e);
        XSync(display, False);
    }

    static void sendToWindow(::Window x, XEvent e) {
        e.xany.window = x;
        XSendEvent(display, x, False, 0, &e);
        XSync(display, False);
    }

    // Lets the presenter take the X events and the window's thread handle what they became.
    template <class Done>
    static bool settle(Done done) {
        for (int i = 0; i < 200 && !done(); ++i) {
            platform::testing::flushPresenter();
            platform::testing::pumpUntilIdle();
            if (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }

    // The program's side while a user thread clicks and types: the presenter and the window's
    // thread take what comes until the user is done and no menu is open any more, 20 s at most.
    static void serveUserUntilDone(const std::atomic<bool>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while ((!done || platform::testing::presentedPopupMenu()) && std::chrono::steady_clock::now() < deadline) {
            platform::testing::flushPresenter();
            platform::testing::pumpUntilIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // The test is the window manager while this lives: it holds the root's substructure
    // redirection, and lets go of it at the end.
    struct ActingAsWindowManager {
        ActingAsWindowManager() {
            XSelectInput(display, DefaultRootWindow(display), SubstructureRedirectMask);
            XSync(display, False);
        }
        ~ActingAsWindowManager() {
            XSelectInput(display, DefaultRootWindow(display), NoEventMask);
            XSync(display, False);
        }
    };

    // Clicks of the left button at a point of the screen, through XTEST as a mouse clicks.
    static void clickAt(POINT at, int times = 1) {
        XTestFakeMotionEvent(display, DefaultScreen(display), at.x, at.y, CurrentTime);
        for (int i = 0; i < times; ++i) {
            XTestFakeButtonEvent(display, 1, True, CurrentTime);
            XTestFakeButtonEvent(display, 1, False, CurrentTime);
        }
        XSync(display, False);
    }
    // A point of the screen over no window at all (the bare desktop), the pointer moved there;
    // {-1, -1} when every one tried is covered.
    static POINT bareDesktop() {
        for (POINT p : {POINT{700, 400}, POINT{900, 250}, POINT{600, 600}}) {
            XTestFakeMotionEvent(display, DefaultScreen(display), p.x, p.y, CurrentTime);
            ::Window root = 0, child = 0;
            int rx = 0, ry = 0, wx = 0, wy = 0;
            unsigned mask = 0;
            if (XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rx, &ry, &wx, &wy, &mask) &&
                child == None)
                return p;
        }
        return POINT{-1, -1};
    }
    // The window's first activation messages since the trace was cleared, as "message:LOWORD(wParam)".
    static std::vector<std::string> activationMessages(HWND w, std::size_t first = 4) {
        std::vector<std::string> out;
        for (const auto& t : platform::testing::messageTrace(w))
            if (t.message == WM_NCACTIVATE || t.message == WM_ACTIVATE || t.message == WM_ACTIVATEAPP ||
                t.message == WM_KILLFOCUS || t.message == WM_SETFOCUS)
                out.push_back(std::to_string(t.message) + ":" + std::to_string(LOWORD(t.wParam)));
        out.resize(std::min(out.size(), first));
        return out;
    }

    static int countOf(HWND w, UINT message) {
        return static_cast<int>(std::count(log().begin(), log().end(), std::make_pair(w, message)));
    }

    static inline XvfbServer* server = nullptr;
    static inline Display* display = nullptr;
    // A second connection of the test's own (a user's program beside the panel), whose requests
    // on windows that went fail as quietly as the first's.
    static inline std::atomic<Display*> ownDisplay{nullptr};
};

