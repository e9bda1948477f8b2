// Windows under a window manager that frames them (openbox on the suite's own display), used as a
// user does: minimized through the window manager and brought back as a task bar asks for it, a
// window comes back where it was, on the display and in the stand-in, also while the window
// manager still slides the frame out of its icon.
#include "WindowManagerProcess.h"
#include "PresenterFixture.h"

#include <X11/Xatom.h>

namespace {

class WindowManagerTest : public PresenterTest {
protected:
    static void SetUpTestSuite() {
        PresenterTest::SetUpTestSuite();
        if (display) manager = new WindowManagerProcess(display, server->name(), eWindowManager::Openbox);
    }
    static void TearDownTestSuite() {
        delete manager;
        manager = nullptr;
        PresenterTest::TearDownTestSuite();
    }
    void SetUp() override {
        if (manager && !manager->why().empty()) GTEST_SKIP() << manager->why();
        PresenterTest::SetUp();
    }

    // The X window's corner on the screen, and whether it is shown.
    static POINT xOrigin(::Window x) {
        int rx = 0, ry = 0;
        ::Window child;
        XTranslateCoordinates(display, x, DefaultRootWindow(display), 0, 0, &rx, &ry, &child);
        return POINT{rx, ry};
    }
    static POINT clientOrigin(HWND w) {
        POINT p{0, 0};
        ClientToScreen(w, &p);
        return p;
    }
    // As a task bar asks the window manager to bring a window up.
    static void activateAsATaskBar(::Window x) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = x;
        e.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = 2;  // from a pager
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        XSync(display, False);
    }
    // True once the condition has held on every look for a while (the window manager's frame
    // slides in and out of the icon, so the display shows the window on its way for a moment),
    // the presenter and the window's thread taking what came meanwhile; false when it never does.
    template <class Done>
    static bool comesToHold(Done done) {
        int held = 0;
        for (int i = 0; i < 400 && held < 50; ++i) {
            platform::testing::flushPresenter();
            platform::testing::pumpUntilIdle();
            held = done() ? held + 1 : 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return held >= 50;
    }
    // As settle and comesToHold, with the window's thread left alone: what it has not taken yet
    // (the minimize or restore that the window manager's iconifying or mapping asked for) waits.
    // The presenter has taken what the display told up to the moment the condition held.
    template <class Done>
    static bool cameWhileTheProgramWaits(Done done) {
        for (int i = 0; i < 400; ++i) {
            const bool came = done();
            platform::testing::flushPresenter();
            if (came) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    template <class Done>
    static bool holdsWhileTheProgramWaits(Done done) {
        for (int i = 0; i < 50; ++i) {
            platform::testing::flushPresenter();
            if (!done()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    static inline WindowManagerProcess* manager = nullptr;
};

TEST_F(WindowManagerTest, AWindowMinimizedAndRestoredComesBackWhereItWas) {
    HWND w = shown(WS_OVERLAPPEDWINDOW, 300, 200);
    fill(w, RECT{0, 0, 300, 200}, kGreen);  // painted, so shown
    const ::Window x = platform::testing::presentedWindow(w);
    ASSERT_NE(x, 0u);
    // The window manager framed and placed it; the stand-in followed.
    POINT start{};
    ASSERT_TRUE(settle([&] {
        start = xOrigin(x);
        return viewable(x) && clientOrigin(w) == start;
    }));
    ASSERT_TRUE(comesToHold([&] { return xOrigin(x) == start && clientOrigin(w) == start; }));

    for (int cycle = 1; cycle <= 5; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        XIconifyWindow(display, x, DefaultScreen(display));
        XSync(display, False);
        ASSERT_TRUE(settle([&] { return IsIconic(w) && !viewable(x); }));
        activateAsATaskBar(x);
        ASSERT_TRUE(settle([&] { return !IsIconic(w) && viewable(x); }));
        // Once the window manager's frame has slid back, the window is where it was; the stand-in
        // never took a place the frame passed through for the window's.
        POINT at{}, client{};
        bool followed = false;
        EXPECT_TRUE(comesToHold([&] {
            at = xOrigin(x);
            client = clientOrigin(w);
            followed |= !(client == start);
            return at == start && client == start;
        }) && !followed)
            << "started at " << start.x << "," << start.y << "; on the display at " << at.x << "," << at.y
            << ", in the stand-in at " << client.x << "," << client.y;
    }
}

// The program changes the window (its title, say) as the user minimizes it through the window
// manager or brings it back from a task bar: the window as the program had it before its thread
// took the minimize or the restore leaves the window where the manager put it, neither shown
// again for a moment nor minimized again for good.
TEST_F(WindowManagerTest, AWindowTheUserMinimizesOrRestoresStaysSoWhileTheProgramRenamesIt) {
    HWND w = shown(WS_OVERLAPPEDWINDOW, 300, 200);
    fill(w, RECT{0, 0, 300, 200}, kGreen);
    const ::Window x = platform::testing::presentedWindow(w);
    ASSERT_NE(x, 0u);
    ASSERT_TRUE(settle([&] { return viewable(x); }));
    for (int cycle = 1; cycle <= 3; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        XIconifyWindow(display, x, DefaultScreen(display));
        XSync(display, False);
        ASSERT_TRUE(cameWhileTheProgramWaits([&] { return !viewable(x); }));
        SetWindowTextW(w, u"renamed while minimized");
        EXPECT_TRUE(holdsWhileTheProgramWaits([&] { return !viewable(x); })) << "shown again before it was minimized";
        ASSERT_TRUE(comesToHold([&] { return IsIconic(w) && !viewable(x); }));

        activateAsATaskBar(x);
        ASSERT_TRUE(cameWhileTheProgramWaits([&] { return viewable(x); }));
        SetWindowTextW(w, u"renamed while restored");
        EXPECT_TRUE(holdsWhileTheProgramWaits([&] { return viewable(x); })) << "minimized again before it was restored";
        ASSERT_TRUE(comesToHold([&] { return !IsIconic(w) && viewable(x); }));
    }
}

}  // namespace

namespace {

// As the tray icon's double-click restores the window the window manager minimised.
TEST_F(WindowManagerTest, AWindowTheManagerMinimizedComesBackWhenTheProgramRestoresIt) {
    // The window paints itself green, unlike anything of the screen's (its black root, the
    // frame's colours), so that what the display shows is known to be the window's picture.
    answers()[WM_PAINT] = [](HWND hwnd, WPARAM, LPARAM) -> LRESULT {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        HBRUSH b = CreateSolidBrush(RGB(0, 0xFF, 0));
        FillRect(dc, &ps.rcPaint, b);
        DeleteObject(b);
        EndPaint(hwnd, &ps);
        return 0;
    };
    HWND w = shown(WS_OVERLAPPEDWINDOW, 300, 200);
    fill(w, RECT{0, 0, 300, 200}, kGreen);
    const ::Window x = platform::testing::presentedWindow(w);
    ASSERT_NE(x, 0u);
    ASSERT_TRUE(settle([&] { return viewable(x); }));
    for (int cycle = 1; cycle <= 3; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        XIconifyWindow(display, x, DefaultScreen(display));
        XSync(display, False);
        ASSERT_TRUE(settle([&] { return IsIconic(w) && !viewable(x); }));
        ShowWindow(w, SW_RESTORE);
        SetForegroundWindow(w);
        EXPECT_TRUE(settle([&] { return !IsIconic(w) && viewable(x); }));
        // The window manager maps the window again after the program sent its picture, which the
        // server then drops, and the frame slides out of the icon meanwhile: the window shows its
        // picture only once the presenter has answered the expose that follows.
        std::uint32_t drawn = 0, seen = 0;
        EXPECT_TRUE(comesToHold([&] {
            const auto shownPixels = onScreen(w);
            drawn = platform::testing::windowPixels(w).pixels.front();
            seen = shownPixels.pixels.empty() ? 0x1000000 : shownPixels.pixels.front();
            return seen == drawn && drawn == kGreen;
        })) << "the window came back showing " << std::hex << seen << " where it holds " << drawn;
    }
}

// What xfwm4 needs beside it, a session bus, listens in the test's own folder and leaves nothing
// in /tmp: the bus is ended with the manager's group before it could remove its socket there.
TEST(WindowManagerProcessTest, Xfwm4sSessionBusListensInTheTestsOwnFolder) {
    XvfbServer server;
    ASSERT_FALSE(server.name().empty());
    Display* display = XOpenDisplay(server.name().c_str());
    ASSERT_NE(display, nullptr);
    std::string address, socket;
    {
        WindowManagerProcess manager(display, server.name(), eWindowManager::Xfwm4);
        if (!manager.why().empty()) {
            XCloseDisplay(display);
            GTEST_SKIP() << manager.why();
        }
        // The address the launcher gave xfwm4, its child.
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
            std::ifstream stat(entry.path() / "stat");
            std::string line;
            std::getline(stat, line);
            const std::size_t nameEnd = line.rfind(')');
            std::istringstream fields(nameEnd == std::string::npos ? "" : line.substr(nameEnd + 1));
            char state = 0;
            long parent = 0;
            if (!(fields >> state >> parent) || parent != manager.pid()) continue;
            std::ifstream environment(entry.path() / "environ");
            std::string variable;
            while (std::getline(environment, variable, '\0'))
                if (variable.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0) address = variable.substr(25);
        }
        const std::string prefix = "unix:path=" + manager.home() + "/";
        EXPECT_EQ(address.rfind(prefix, 0), 0u) << address;
        socket = address.substr(10, address.find(',') - 10);
        EXPECT_TRUE(std::filesystem::exists(socket)) << socket;
    }
    XCloseDisplay(display);
    EXPECT_FALSE(std::filesystem::exists(socket)) << socket;
}

}  // namespace
