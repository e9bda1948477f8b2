// The presenter on an Xvfb of the test's own: what the X window shows is read back with
// XGetImage and compared with the surfaces, the properties a window manager reads are checked,
// and X input arrives as window messages.
#include "../UserFixture.h"
#include "XWindowPixels.h"
#include "XvfbServer.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

namespace {

constexpr std::uint32_t kRed = 0x00FF0000;
constexpr std::uint32_t kBlue = 0x000000FF;
constexpr std::uint32_t kGreen = 0x0000FF00;

void fill(HWND w, const RECT& r, std::uint32_t rgb) {
    HDC dc = GetDC(w);
    HBRUSH b = CreateSolidBrush(RGB(rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF));
    FillRect(dc, &r, b);
    DeleteObject(b);
    ReleaseDC(w, dc);
}

}  // namespace

class PresenterTest : public UserTest {
protected:
    static void SetUpTestSuite() {
        server = new XvfbServer;
        if (!server->name().empty()) display = XOpenDisplay(server->name().c_str());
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

    static int countOf(HWND w, UINT message) {
        return static_cast<int>(std::count(log().begin(), log().end(), std::make_pair(w, message)));
    }

    static XvfbServer* server;
    static Display* display;
};

XvfbServer* PresenterTest::server = nullptr;
Display* PresenterTest::display = nullptr;

TEST_F(PresenterTest, TheXWindowShowsTheSurfaceAndOnlyChangesTravel) {
    HWND w = shown(WS_POPUP, 200, 100);
    fill(w, RECT{0, 0, 200, 100}, kRed);
    auto shownPixels = onScreen(w);
    ASSERT_EQ(shownPixels.width, 200);
    ASSERT_EQ(shownPixels.height, 100);
    EXPECT_EQ(shownPixels.pixels, platform::testing::windowPixels(w).pixels);

    const unsigned long before = platform::testing::presenterRequests();
    fill(w, RECT{50, 40, 70, 50}, kBlue);
    shownPixels = onScreen(w);

    EXPECT_EQ(shownPixels.at(55, 45), kBlue);
    EXPECT_EQ(shownPixels.at(49, 45), kRed);
    EXPECT_EQ(shownPixels.pixels, platform::testing::windowPixels(w).pixels);
    // One image for the changed rectangle, then the round trip that makes sure it arrived.
    EXPECT_LE(platform::testing::presenterRequests() - before, 3u);

    // Idle: nothing goes to the server.
    const unsigned long idle = platform::testing::presenterRequests();
    platform::testing::flushPresenter();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    platform::testing::flushPresenter();
    EXPECT_EQ(platform::testing::presenterRequests(), idle);
}

TEST_F(PresenterTest, TheWindowManagerReadsTitleClassCloseAndFixedSize) {
    HWND w = shown(WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, 300, 200, u"Zentrel \u2013 Mixer");
    platform::testing::flushPresenter();
    const ::Window x = platform::testing::presentedWindow(w);
    ASSERT_NE(x, 0u);
    EXPECT_EQ(property(x, "_NET_WM_NAME"), "Zentrel \xE2\x80\x93 Mixer");
    EXPECT_EQ(property(x, "WM_NAME"), "Zentrel ? Mixer");
    EXPECT_EQ(property(x, "WM_CLASS"), std::string("platform_win32_display_tests\0Platform_win32_display_tests\0", 58));

    Atom* protocols = nullptr;
    int count = 0;
    ASSERT_TRUE(XGetWMProtocols(display, x, &protocols, &count));
    ASSERT_EQ(count, 1);
    EXPECT_EQ(protocols[0], XInternAtom(display, "WM_DELETE_WINDOW", False));
    XFree(protocols);

    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(display, x, &hints, &supplied));
    RECT c;
    GetClientRect(w, &c);
    EXPECT_TRUE((hints.flags & PMinSize) && (hints.flags & PMaxSize));
    EXPECT_EQ(hints.min_width, c.right);
    EXPECT_EQ(hints.max_width, c.right);
    EXPECT_EQ(hints.min_height, c.bottom);
    EXPECT_EQ(hints.max_height, c.bottom);

    SetWindowTextW(w, u"Renamed");
    platform::testing::flushPresenter();
    EXPECT_EQ(property(x, "_NET_WM_NAME"), "Renamed");
}

TEST_F(PresenterTest, ChildrenAreComposedAboveTheParentAndLeaveItsPixelsWhenHidden) {
    HWND parent = shown(WS_POPUP, 120, 80);
    HWND child = CreateWindowExW(0, u"Recording", u"", WS_CHILD | WS_VISIBLE, 10, 20, 30, 15, parent, nullptr,
                                 nullptr, nullptr);
    platform::testing::pumpUntilIdle();
    fill(parent, RECT{0, 0, 120, 80}, kRed);
    fill(child, RECT{0, 0, 30, 15}, kBlue);
    auto p = onScreen(parent);
    ASSERT_EQ(p.width, 120);
    EXPECT_EQ(p.at(10, 20), kBlue);
    EXPECT_EQ(p.at(39, 34), kBlue);
    EXPECT_EQ(p.at(40, 34), kRed);
    EXPECT_EQ(platform::testing::pixelAt(parent, 10, 20), kRed);  // the parent's own pixels

    // A grandchild is clipped to its parent.
    HWND inner = CreateWindowExW(0, u"Recording", u"", WS_CHILD | WS_VISIBLE, 20, 5, 40, 40, child, nullptr,
                                 nullptr, nullptr);
    platform::testing::pumpUntilIdle();
    fill(inner, RECT{0, 0, 40, 40}, kGreen);
    p = onScreen(parent);
    EXPECT_EQ(p.at(30, 25), kGreen);
    EXPECT_EQ(p.at(45, 25), kRed);  // right of the child: outside it

    ShowWindow(child, SW_HIDE);
    p = onScreen(parent);
    EXPECT_EQ(p.pixels, platform::testing::windowPixels(parent).pixels);
    RECT u;
    EXPECT_FALSE(GetUpdateRect(parent, &u, FALSE));
}

TEST_F(PresenterTest, XInputAndTheCloseButtonBecomeWindowMessages) {
    HWND w = shown(WS_POPUP, 100, 60);
    SetActiveWindow(w);
    platform::testing::pumpUntilIdle();
    platform::testing::flushPresenter();
    const ::Window x = platform::testing::presentedWindow(w);
    log().clear();

    XEvent e{};
    e.xbutton.type = ButtonPress;
    e.xbutton.button = Button1;
    e.xbutton.x = 15;
    e.xbutton.y = 25;
    sendToWindow(x, e);
    e.xbutton.type = ButtonRelease;
    sendToWindow(x, e);
    ASSERT_TRUE(settle([&] { return countOf(w, WM_LBUTTONUP) == 1; }));
    const auto trace = platform::testing::messageTrace(w);
    auto down = std::find_if(trace.begin(), trace.end(), [](auto& t) { return t.message == WM_LBUTTONDOWN; });
    ASSERT_NE(down, trace.end());
    EXPECT_EQ(down->lParam, MAKELPARAM(15, 25));

    XEvent key{};
    key.xkey.type = KeyPress;
    key.xkey.display = display;
    key.xkey.keycode = XKeysymToKeycode(display, XK_a);
    sendToWindow(x, key);
    ASSERT_TRUE(settle([&] { return countOf(w, WM_CHAR) == 1; }));

    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    sendToWindow(x, close);
    ASSERT_TRUE(settle([&] { return countOf(w, WM_CLOSE) == 1; }));
    EXPECT_FALSE(IsWindow(w));  // the default answer to WM_CLOSE destroys it
    platform::testing::flushPresenter();
    EXPECT_EQ(platform::testing::presentedWindow(w), 0u);
}

TEST_F(PresenterTest, ActivationAsksTheWindowManagerToActivate) {
    HWND first = shown(WS_POPUP, 100, 60);
    HWND second = shown(WS_POPUP, 100, 60);
    platform::testing::flushPresenter();
    // Stand in for the window manager: listen to what is sent to the root window.
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    SetForegroundWindow(first);
    platform::testing::flushPresenter();
    const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    bool asked = false;
    XEvent e;
    while (XCheckTypedEvent(display, ClientMessage, &e))
        asked |= e.xclient.message_type == active && e.xclient.window == platform::testing::presentedWindow(first);
    XSelectInput(display, DefaultRootWindow(display), 0);
    EXPECT_TRUE(asked);
    EXPECT_NE(second, nullptr);
}

TEST_F(PresenterTest, AWindowMovedOnTheDisplayMovesInTheStandIn) {
    HWND w = shown(WS_POPUP, 100, 60);
    platform::testing::flushPresenter();
    XMoveWindow(display, platform::testing::presentedWindow(w), 300, 200);
    XSync(display, False);
    POINT origin{};
    ASSERT_TRUE(settle([&] {
        origin = POINT{0, 0};
        ClientToScreen(w, &origin);
        return origin.x == 300 && origin.y == 200;
    }));
    // Input still lands where the window now is.
    XEvent e{};
    e.xbutton.type = ButtonPress;
    e.xbutton.button = Button1;
    e.xbutton.x = 7;
    e.xbutton.y = 9;
    log().clear();
    sendToWindow(platform::testing::presentedWindow(w), e);
    ASSERT_TRUE(settle([&] { return countOf(w, WM_LBUTTONDOWN) == 1; }));
    const auto trace = platform::testing::messageTrace(w);
    auto down = std::find_if(trace.begin(), trace.end(), [](auto& t) { return t.message == WM_LBUTTONDOWN; });
    ASSERT_NE(down, trace.end());
    EXPECT_EQ(down->lParam, MAKELPARAM(7, 9));
}

TEST_F(PresenterTest, EventsForAWindowBeingDestroyedAreDropped) {
    HWND w = shown(WS_POPUP, 100, 60);
    platform::testing::flushPresenter();
    const ::Window x = platform::testing::presentedWindow(w);
    XEvent e{};
    e.xbutton.type = ButtonPress;
    e.xbutton.button = Button1;
    e.xbutton.x = 5;
    e.xbutton.y = 5;
    sendToWindow(x, e);  // queued for the presenter before the window goes
    e.xexpose.type = Expose;
    e.xexpose.width = 10;
    e.xexpose.height = 10;
    sendToWindow(x, e);
    DestroyWindow(w);
    log().clear();
    platform::testing::flushPresenter();
    platform::testing::pumpUntilIdle();
    EXPECT_TRUE(log().empty());
}
