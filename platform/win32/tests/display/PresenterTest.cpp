// The presenter on an Xvfb of the test's own: what the X window shows is read back with
// XGetImage and compared with the surfaces, the properties a window manager reads are checked,
// and X input arrives as window messages.
#include "PresenterFixture.h"

#include "user32/Presenter.h"
#include "user32/UserState.h"

#include <shellapi.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <thread>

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

// What the display shows of a window is read while a window manager may take it off the screen at
// any moment (minimized, or being framed): a window that is not shown reads back as nothing, and
// the test goes on to say so rather than ending on the server's refusal.
TEST_F(PresenterTest, AWindowNotOnTheScreenReadsBackAsNothing) {
    HWND w = shown(WS_POPUP, 200, 100);
    const ::Window x = platform::testing::presentedWindow(w);
    ASSERT_NE(x, 0u);
    XUnmapWindow(display, x);
    XSync(display, False);
    EXPECT_TRUE(xWindowPixels(display, x).pixels.empty());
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

// A click reaches the window under the pointer even before that window is the foreground one
// (as at the moment it first shows): it activates it and arrives, and the release follows it.
TEST_F(PresenterTest, AClickOnAWindowThatIsNotYetTheForegroundOneReachesIt) {
    HWND w = create(WS_POPUP, 40, 30, 100, 60);
    ShowWindow(w, SW_SHOWNOACTIVATE);
    platform::testing::pumpUntilIdle();
    platform::testing::flushPresenter();
    ASSERT_EQ(GetForegroundWindow(), nullptr);
    const ::Window x = platform::testing::presentedWindow(w);
    ASSERT_NE(x, 0u);
    log().clear();

    const XInput user{display};
    user.button(x, ButtonPress, 15, 25);
    user.button(x, ButtonRelease, 15, 25);
    EXPECT_TRUE(settle([&] { return countOf(w, WM_LBUTTONUP) == 1; }));
    EXPECT_EQ(countOf(w, WM_LBUTTONDOWN), 1);
    EXPECT_EQ(GetForegroundWindow(), w);
}

// Where no window manager runs, a click on the bare desktop deactivates the window as it does
// under one, and a click on the window activates it again. The wheel turned over the desktop
// deactivates nothing, as on Win32.
TEST_F(PresenterTest, AClickOnTheBareDesktopDeactivatesTheWindowWithoutAWindowManager) {
    HWND w = shown(WS_POPUP, 100, 60);
    SetForegroundWindow(w);
    ASSERT_TRUE(settle([&] { return GetActiveWindow() == w && GetFocus() == w; }));
    const POINT desktop = bareDesktop();
    ASSERT_NE(desktop.x, -1) << "no bare desktop to click";
    const POINT onWindow{40 + 50, 30 + 30};
    platform::testing::clearMessageTrace();
    log().clear();
    for (unsigned wheel : {Button4, Button5}) {  // the pointer over the desktop
        XTestFakeButtonEvent(display, wheel, True, CurrentTime);
        XTestFakeButtonEvent(display, wheel, False, CurrentTime);
    }
    XSync(display, False);
    platform::testing::flushPresenter();  // the wheel heard of with the pointer still there
    clickAt(onWindow);
    ASSERT_TRUE(settle([&] { return countOf(w, WM_LBUTTONUP) == 1; }));
    EXPECT_EQ(activationMessages(w), std::vector<std::string>{}) << "the wheel over the desktop deactivated it";

    platform::testing::clearMessageTrace();
    clickAt(desktop);
    EXPECT_TRUE(settle([&] { return GetActiveWindow() == nullptr && GetFocus() == nullptr; }));
    EXPECT_EQ(activationMessages(w), (std::vector<std::string>{"134:0", "6:0", "8:0", "28:0"}));
    platform::testing::clearMessageTrace();
    clickAt(onWindow);
    EXPECT_TRUE(settle([&] { return GetActiveWindow() == w && GetFocus() == w; }));
    // Activated by the click (WA_CLICKACTIVE) or by the keyboard the click takes back (WA_ACTIVE),
    // whichever the window hears of first.
    std::vector<std::string> back = activationMessages(w);
    if (back.size() > 2 && back[2] == "6:2") back[2] = "6:1";
    EXPECT_EQ(back, (std::vector<std::string>{"28:1", "134:1", "6:1", "7:0"}));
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

// A second start or a tray of another program asks for the window on the user's behalf: the
// window manager is asked, as a pager asks, even where the window had the focus when last heard
// of, since the user may have just clicked another program's window whose focus is not read yet.
TEST_F(PresenterTest, AWindowAnotherProgramAsksForIsAskedOfTheWindowManagerEvenWithTheFocus) {
    HWND w = shown(WS_POPUP, 100, 60);
    const ::Window x = platform::testing::presentedWindow(w);
    SetForegroundWindow(w);
    ASSERT_TRUE(settle([&] {
        ::Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        return focus == x;
    }));
    platform::testing::flushPresenter();  // its FocusIn read
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    platform::user32::bringToForeground(w, platform::user32::eForegroundAsker::OtherProgram);
    platform::testing::flushPresenter();
    const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    long source = 0;
    XEvent e;
    while (XCheckTypedEvent(display, ClientMessage, &e))
        if (e.xclient.message_type == active && e.xclient.window == x) source = e.xclient.data.l[0];
    XSelectInput(display, DefaultRootWindow(display), 0);
    EXPECT_EQ(source, 2) << "asked as a pager on the user's behalf";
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

// A window manager tells where a window is for reasons of its own (an activation, say), also after
// the program asked to move the window and before it took the move: that place is where the
// window was, and the window does not go back there. Here the test is the window manager.
TEST_F(PresenterTest, APlaceTheWindowManagerToldBeforeItTookAMoveIsNotFollowed) {
    const ActingAsWindowManager managing;
    const auto origin = [](HWND w) {
        POINT p{0, 0};
        ClientToScreen(w, &p);
        return p;
    };
    HWND w = shown(WS_POPUP, 100, 60);
    const ::Window x = platform::testing::presentedWindow(w);
    ASSERT_NE(x, 0u);
    const POINT before = origin(w);
    // Tells the window where it is, as a window manager does, in root coordinates.
    const auto tell = [&](POINT at) {
        XEvent e{};
        e.xconfigure.type = ConfigureNotify;
        e.xconfigure.event = e.xconfigure.window = x;
        e.xconfigure.x = at.x;
        e.xconfigure.y = at.y;
        e.xconfigure.width = 100;
        e.xconfigure.height = 60;
        XSendEvent(display, x, False, StructureNotifyMask, &e);
    };
    // Maps what is asked to be mapped; a move is taken after the place the window still has was
    // told.
    int moves = 0;
    const auto manage = [&] {
        platform::testing::flushPresenter();
        XSync(display, False);
        while (XPending(display)) {
            XEvent e{};
            XNextEvent(display, &e);
            if (e.type == MapRequest) XMapWindow(display, e.xmaprequest.window);
            if (e.type != ConfigureRequest) continue;
            XWindowAttributes now{};
            XGetWindowAttributes(display, x, &now);
            tell(POINT{now.x, now.y});
            XMoveWindow(display, x, e.xconfigurerequest.x, e.xconfigurerequest.y);
            tell(POINT{e.xconfigurerequest.x, e.xconfigurerequest.y});
            ++moves;
        }
        XSync(display, False);
        platform::testing::pumpUntilIdle();
    };
    manage();
    SetWindowPos(w, nullptr, 200, 150, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    platform::testing::pumpUntilIdle();
    bool wentBack = false;
    for (int i = 0; i < 40; ++i) {
        manage();
        const POINT at = origin(w);
        wentBack |= at.x == before.x && at.y == before.y;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GE(moves, 1);
    EXPECT_FALSE(wentBack) << "the window followed the place told before the move was taken";
    EXPECT_EQ(origin(w).x, 200);
    EXPECT_EQ(origin(w).y, 150);
}

// A window manager iconifies a window by unmapping it and marking it iconic in its WM_STATE, in
// either order (openbox unmaps it first): the window is minimized once both hold, and restored
// when the manager maps it again. Here the test is the window manager.
TEST_F(PresenterTest, AWindowTheWindowManagerUnmapsAndMarksIconicInEitherOrderIsMinimized) {
    const ActingAsWindowManager managing;
    HWND w = shown(WS_POPUP, 100, 60);
    const ::Window x = platform::testing::presentedWindow(w);
    ASSERT_NE(x, 0u);
    const Atom wmState = XInternAtom(display, "WM_STATE", False);
    const auto mark = [&](long state) {
        const long data[2] = {state, None};
        XChangeProperty(display, x, wmState, wmState, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(data), 2);
    };
    // Maps what the presenter asks to be mapped, as the manager does.
    const auto manage = [&] {
        platform::testing::flushPresenter();
        XSync(display, False);
        while (XPending(display)) {
            XEvent e{};
            XNextEvent(display, &e);
            if (e.type == MapRequest) XMapWindow(display, e.xmaprequest.window);
        }
        XSync(display, False);
    };
    manage();
    mark(NormalState);
    const auto step = [&](const std::function<void()>& f) {
        f();
        XSync(display, False);
        platform::testing::flushPresenter();  // the presenter reads it before the next step
    };
    const std::function<void()> unmap = [&] { XUnmapWindow(display, x); };
    const std::function<void()> markIconic = [&] { mark(IconicState); };
    const struct {
        const char* name;
        std::function<void()> first, then;
    } orders[] = {{"marked iconic, then unmapped", markIconic, unmap},
                  {"unmapped, then marked iconic", unmap, markIconic}};
    for (const auto& order : orders) {
        SCOPED_TRACE(order.name);
        step(order.first);
        step(order.then);
        EXPECT_TRUE(settle([&] { return IsIconic(w); }));
        step([&] {
            mark(NormalState);
            XMapWindow(display, x);
        });
        EXPECT_TRUE(settle([&] { return !IsIconic(w); }));
        manage();
    }
}

TEST_F(PresenterTest, AResizeOnTheDisplayResizesAResizableWindowAndNotAFixedOne) {
    HWND w = shown(WS_POPUP | WS_THICKFRAME, 200, 100);
    platform::testing::flushPresenter();
    const RECT frame = windowRect(w);
    const RECT client = clientRect(w);
    platform::testing::clearMessageTrace();
    XResizeWindow(display, platform::testing::presentedWindow(w), 260, 150);
    XSync(display, False);
    ASSERT_TRUE(settle([&] { return clientRect(w).right == 260 && clientRect(w).bottom == 150; }));
    // The frame keeps its size around the client area, and the window stays where it was.
    const RECT resized = windowRect(w);
    EXPECT_EQ(resized.left, frame.left);
    EXPECT_EQ(resized.top, frame.top);
    EXPECT_EQ(resized.right - resized.left - 260, frame.right - frame.left - client.right);
    auto traced = [](HWND hwnd, UINT message) {
        const auto numbers = messagesOf(hwnd);
        return std::count(numbers.begin(), numbers.end(), message);
    };
    ASSERT_TRUE(settle([&] { return traced(w, WM_PAINT) > 0; }));
    std::vector<UINT> order;
    LPARAM sizeParam = 0;
    for (const auto& t : platform::testing::messageTrace(w)) {
        if (t.message == WM_SIZE) sizeParam = t.lParam;
        if (t.message == WM_WINDOWPOSCHANGING || t.message == WM_WINDOWPOSCHANGED || t.message == WM_SIZE ||
            t.message == WM_PAINT)
            order.push_back(t.message);
    }
    EXPECT_EQ(order, (std::vector<UINT>{WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_SIZE, WM_PAINT}));
    EXPECT_EQ(sizeParam, MAKELPARAM(260, 150));
    fill(w, RECT{0, 0, 260, 150}, kGreen);
    fill(w, RECT{250, 140, 260, 150}, kBlue);
    const auto pixels = onScreen(w);
    ASSERT_EQ(pixels.width, 260);
    ASSERT_EQ(pixels.height, 150);
    EXPECT_EQ(pixels.at(255, 145), kBlue);
    EXPECT_EQ(pixels.pixels, platform::testing::windowPixels(w).pixels);

    // A window without a sizing frame goes back to its size on the display.
    HWND fixed = shown(WS_POPUP, 120, 80);
    platform::testing::flushPresenter();
    const ::Window x = platform::testing::presentedWindow(fixed);
    platform::testing::clearMessageTrace();
    XResizeWindow(display, x, 300, 200);
    XSync(display, False);
    XWindowAttributes attributes{};
    ASSERT_TRUE(settle([&] {
        XGetWindowAttributes(display, x, &attributes);
        return attributes.width == 120 && attributes.height == 80;
    }));
    EXPECT_EQ(clientRect(fixed).right, 120);
    EXPECT_EQ(clientRect(fixed).bottom, 80);
    EXPECT_EQ(traced(fixed, WM_SIZE), 0);

    // With a menu bar the X window is the bar and the client area; the bar keeps its height.
    HWND withMenu = shown(WS_POPUP | WS_THICKFRAME, 200, 100);
    HMENU bar = CreateMenu();
    AppendMenuW(bar, MF_STRING, 1, u"&File");
    SetMenu(withMenu, bar);
    platform::testing::pumpUntilIdle();
    platform::testing::flushPresenter();
    XResizeWindow(display, platform::testing::presentedWindow(withMenu), 240,
                  120 + platform::user32::kMenuBarHeight);
    XSync(display, False);
    EXPECT_TRUE(settle([&] { return clientRect(withMenu).right == 240 && clientRect(withMenu).bottom == 120; }));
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

// A window manager (or another client) destroys the X window of a shown window: requests the
// presenter still makes on it fail quietly, the window is closed as by its close button, and
// shown again it gets an X window of its own anew.
TEST_F(PresenterTest, AnXWindowDestroyedFromOutsideClosesTheWindowAndShowingItAgainMakesANewOne) {
    answers()[WM_CLOSE] = [](HWND hwnd, WPARAM, LPARAM) {
        ShowWindow(hwnd, SW_HIDE);  // as a panel that hides to its tray icon does
        return LRESULT{0};
    };
    HWND w = shown(WS_OVERLAPPEDWINDOW, 200, 100);
    fill(w, RECT{0, 0, 200, 100}, kRed);
    platform::testing::flushPresenter();
    const ::Window gone = platform::testing::presentedWindow(w);
    ASSERT_NE(gone, 0u);

    XDestroyWindow(display, gone);
    XSync(display, False);
    fill(w, RECT{0, 0, 20, 20}, kBlue);  // pixels for the X window that is no more
    ASSERT_TRUE(settle([&] { return countOf(w, WM_CLOSE) == 1; }));
    EXPECT_FALSE(IsWindowVisible(w));
    platform::testing::flushPresenter();
    EXPECT_EQ(platform::testing::presentedWindow(w), 0u);

    ShowWindow(w, SW_SHOW);
    platform::testing::pumpUntilIdle();
    fill(w, RECT{0, 0, 200, 100}, kGreen);
    const auto pixels = onScreen(w);
    EXPECT_NE(platform::testing::presentedWindow(w), gone);
    EXPECT_EQ(pixels.pixels, platform::testing::windowPixels(w).pixels);
    EXPECT_EQ(pixels.at(10, 10), kGreen);
}

TEST_F(PresenterTest, TheWindowsIconIsOfferedInEachOfItsSizes) {
    HWND w = shown(WS_POPUP, 100, 60);
    HICON icon = LoadIconW(GetModuleHandleW(nullptr), u"TRAY");
    ASSERT_NE(icon, nullptr);
    SendMessageW(w, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    platform::testing::flushPresenter();
    const ::Window x = platform::testing::presentedWindow(w);
    auto netIcon = [&] {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        std::vector<unsigned long> out;
        if (XGetWindowProperty(display, x, XInternAtom(display, "_NET_WM_ICON", False), 0, 1 << 16, False,
                               XA_CARDINAL, &type, &format, &count, &after, &data) == Success && data) {
            const auto* values = reinterpret_cast<const unsigned long*>(data);
            for (unsigned long i = 0; i < count; ++i) out.push_back(values[i] & 0xFFFFFFFFu);  // Xlib widens signed
            XFree(data);
        }
        return out;
    };
    // The group's 16-pixel image (opaque green), then its 32-pixel one (opaque red at the top
    // left, transparent at the top right, half-transparent blue along the bottom).
    const auto values = netIcon();
    ASSERT_EQ(values.size(), 2 + 16 * 16 + 2 + 32 * 32u);
    EXPECT_EQ(values[0], 16u);
    EXPECT_EQ(values[1], 16u);
    EXPECT_TRUE(std::all_of(values.begin() + 2, values.begin() + 2 + 256, [](unsigned long p) { return p == 0xFF00FF00u; }));
    const auto* big = values.data() + 2 + 256;
    EXPECT_EQ(big[0], 32u);
    EXPECT_EQ(big[1], 32u);
    EXPECT_EQ(big[2 + 0], 0xFFFF0000u);
    EXPECT_EQ(big[2 + 20] >> 24, 0u);
    EXPECT_EQ(big[2 + 31 * 32], 0x800000FFu);

    SendMessageW(w, WM_SETICON, ICON_BIG, 0);
    platform::testing::flushPresenter();
    EXPECT_TRUE(netIcon().empty());  // no icon: the window manager shows its own
}

namespace {
std::atomic<int> hangUps{0};
}

// The server going away (the session ends) is said once and raised as SIGHUP for the program to
// end; the presenter then goes when the program stops it, sending nothing more on the broken
// connection, with windows, a tray icon and a menu bar still shown.
TEST_F(PresenterTest, APresenterWhoseServerWentStopsWithoutWaitingForIt) {
    auto own = std::make_unique<XvfbServer>();
    ASSERT_FALSE(own->name().empty());
    platform::testing::stopPresenter();
    ASSERT_TRUE(platform::testing::startPresenter(own->name()));
    struct sigaction note {}, saved {};
    note.sa_handler = [](int) { ++hangUps; };
    sigaction(SIGHUP, &note, &saved);
    hangUps = 0;
    HWND w = shown(WS_OVERLAPPEDWINDOW, 200, 100);
    fill(w, RECT{0, 0, 200, 100}, kRed);
    HMENU bar = CreateMenu();
    AppendMenuW(bar, MF_STRING, 1, u"&File");
    SetMenu(w, bar);
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = w;
    data.uID = 1;
    data.uFlags = NIF_TIP;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
    platform::testing::flushPresenter();
    ASSERT_NE(platform::testing::presentedTrayIcon(w, 1), 0u);

    ::testing::internal::CaptureStderr();
    own.reset();  // the server ends
    for (int i = 0; i < 2000 && hangUps == 0; ++i) {
        fill(w, RECT{0, 0, 200, 100}, i % 2 ? kRed : kBlue);  // drawing goes on meanwhile
        platform::testing::flushPresenter();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(hangUps, 1);
    EXPECT_NE(said.find("presenter: the connection to the X display"), std::string::npos) << said;
    // What the program does as it ends: its windows go, and the presenter is stopped.
    Shell_NotifyIconW(NIM_DELETE, &data);
    DestroyWindow(w);
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        platform::testing::stopPresenter();
        stopped = true;
    });
    for (int i = 0; i < 1000 && !stopped; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(stopped) << "stopping the presenter waits for the server that went";
    if (stopped) stopper.join(); else stopper.detach();
    sigaction(SIGHUP, &saved, nullptr);
    // The fixture's own server is there again for the tests that follow.
    ASSERT_TRUE(stopped);
    ASSERT_TRUE(platform::testing::startPresenter(server->name()));
}
