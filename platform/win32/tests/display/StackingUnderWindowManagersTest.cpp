// Windows under the window managers a user may run: the window manager draws the caption (the
// presenter draws none of its own), a place the program asks for is where the window lands,
// nothing the presenter asks is an X error, a task-modal box stays above the window it disabled
// when the user clicks that window, a window covered by another program's comes to the front with
// the focus when asked, and with the box it owns, a click on the bare desktop deactivates the
// window, a window hidden and shown again comes back where it was, the manager offers what the
// window's style allows, and Alt with a click elsewhere selects no menu bar.
#include "ManagedPresenterFixture.h"

#include "platform/testing/messagebox.h"
#include "platform/testing/tray.h"
#include "user32/MenuLayout.h"
#include "user32/Presenter.h"
#include "user32/UserState.h"

#include <X11/Xatom.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <shellapi.h>

#include <thread>

namespace {

class UnderWindowManagersTest : public ManagedPresenterTest {
protected:
    static POINT clientOrigin(HWND w) {
        POINT p{0, 0};
        ClientToScreen(w, &p);
        return p;
    }
    static bool hasClass(Display* d, ::Window x, const std::string& cls) {
        XClassHint hint{};
        if (!XGetClassHint(d, x, &hint)) return false;
        const bool same = cls == hint.res_class;
        XFree(hint.res_name);
        XFree(hint.res_class);
        return same;
    }
    // The window's frame (its ancestor that is a child of the root).
    static ::Window frameOf(Display* d, ::Window x) {
        for (;;) {
            ::Window root, parent, *children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(d, x, &root, &parent, &children, &count)) return 0;
            if (children) XFree(children);
            if (parent == root) return x;
            x = parent;
        }
    }
    // Whether the upper window's frame stands above the lower one's, from a single look at the
    // root's children: the window manager may still be restacking windows of its own (the frame of
    // a barrier's probe, on its way out), and two looks could each see a different order.
    static bool stackedAbove(Display* d, ::Window upper, ::Window lower) {
        const ::Window upperFrame = frameOf(d, upper), lowerFrame = frameOf(d, lower);
        const std::vector<::Window> order = rootChildren(d);
        const auto u = std::find(order.begin(), order.end(), upperFrame);
        const auto l = std::find(order.begin(), order.end(), lowerFrame);
        return u != order.end() && l != order.end() && u > l;
    }
    // The corner of the window's frame on the screen.
    static POINT frameOrigin(::Window x) {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(display, frameOf(display, x), &a)) return POINT{-1, -1};
        return POINT{a.x, a.y};
    }
    // A window of another program, framed by the window manager.
    static ::Window otherProgram(int x, int y, int width, int height) {
        const ::Window w = XCreateSimpleWindow(display, DefaultRootWindow(display), x, y, width, height, 0, 0, 0xFFFFFF);
        XSizeHints hints{};
        hints.flags = PPosition;
        XSetWMNormalHints(display, w, &hints);
        XMapWindow(display, w);
        XSync(display, False);
        waitForManager(display);
        return w;
    }
    // As settle, for what a window manager does, which may take it seconds on a loaded machine.
    template <class Done>
    static bool managed(Done done) {
        for (int i = 0; i < 5; ++i)
            if (settle(done)) return true;
        return false;
    }
    // Whether the window manager framed the window, with the frame around it.
    static bool framedAround(::Window x) {
        const POINT corner = xOrigin(x), frame = frameOrigin(x);
        return frameOf(display, x) != x && corner.x >= frame.x && corner.y > frame.y && corner.x - frame.x < 40 &&
               corner.y - frame.y < 80;
    }
    // A point in the middle of the title bar the manager's frame has above the window.
    static POINT titleBarOf(::Window x) {
        const POINT corner = xOrigin(x), frame = frameOrigin(x);
        return POINT{corner.x + 100, (frame.y + corner.y) / 2};
    }
    static POINT middleOf(::Window x) {
        XWindowAttributes a{};
        XGetWindowAttributes(display, x, &a);
        const POINT corner = xOrigin(x);
        return POINT{corner.x + a.width / 2, corner.y + a.height / 2};
    }
    // The width of a caption in DejaVu Sans Bold at the pixel size, measured apart from the
    // stand-in's own face; 0 without the font.
    static int titleWidth(const std::u16string& text, int pixels) {
        FT_Library library = nullptr;
        FT_Face face = nullptr;
        int width = 0;
        if (FT_Init_FreeType(&library) != 0) return 0;
        if (FT_New_Face(library, "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", 0, &face) == 0) {
            FT_Set_Pixel_Sizes(face, 0, pixels);
            for (char16_t c : text)
                if (FT_Load_Char(face, c, FT_LOAD_DEFAULT) == 0) width += static_cast<int>(face->glyph->advance.x >> 6);
            FT_Done_Face(face);
        }
        FT_Done_FreeType(library);
        return width;
    }
    // The sources and times of the activations asked for the window since the last look.
    static std::vector<std::pair<long, long>> activationsAsked(::Window x) {
        const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
        std::vector<std::pair<long, long>> asked;
        XEvent e;
        while (XCheckTypedEvent(display, ClientMessage, &e))
            if (e.xclient.message_type == active && e.xclient.window == x)
                asked.emplace_back(e.xclient.data.l[0], e.xclient.data.l[1]);
        return asked;
    }
};

TEST_P(UnderWindowManagersTest, TheManagerDrawsTheCaptionAndAPlaceAskedForIsWhereTheWindowLands) {
    ::testing::internal::CaptureStderr();
    HWND w = shown(WS_OVERLAPPEDWINDOW, 300, 200, u"Panel");
    SetActiveWindow(w);
    managerBarrier();
    const ::Window x = platform::testing::presentedWindow(w);
    ASSERT_NE(x, 0u);
    for (::Window c : rootChildren(display)) EXPECT_FALSE(hasClass(display, c, "ZtCaption")) << "a caption of its own";

    // The program's own moves, as a drag on a caption of its own would ask them one after another.
    std::vector<std::string> landed;
    for (const POINT to : {POINT{120, 200}, POINT{160, 230}, POINT{200, 260}}) {
        SetWindowPos(w, nullptr, to.x, to.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        platform::testing::pumpUntilIdle();
        const POINT asked = clientOrigin(w);
        managerBarrier();
        settle([&] { return xOrigin(x) == asked && clientOrigin(w) == asked; });
        const POINT at = xOrigin(x), client = clientOrigin(w);
        landed.push_back(std::to_string(at.x - asked.x) + "," + std::to_string(at.y - asked.y) + " / " +
                         std::to_string(client.x - asked.x) + "," + std::to_string(client.y - asked.y));
    }
    EXPECT_EQ(landed, std::vector<std::string>(3, "0,0 / 0,0"))
        << "how far from where it was asked the window landed, on the display / in the program";
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors.find("X error"), std::string::npos) << errors;
}

TEST_P(UnderWindowManagersTest, AClickOnTheWindowATaskModalBoxDisabledLeavesTheBoxAboveIt) {
    platform::testing::resetMessageBoxes();
    platform::Dispatcher::setIdleHook([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return true;
    });
    HWND panel = shown(WS_OVERLAPPEDWINDOW, 400, 300, u"Panel");
    SetActiveWindow(panel);
    managerBarrier();
    const ::Window panelX = platform::testing::presentedWindow(panel);
    ASSERT_NE(panelX, 0u);
    std::string stacking, transient;
    std::thread user([&] {
        Display* d = XOpenDisplay(server->name().c_str());
        HWND box = nullptr;
        ::Window boxX = 0;
        for (int i = 0; i < 2000 && !boxX; ++i) {
            if (!box) box = FindWindowW(u"#32770", u"Zentrel");
            platform::testing::flushPresenter();
            if (box) boxX = platform::testing::presentedWindow(box);
            if (!boxX) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (!d || !boxX) {
            stacking = "the box did not come";
        } else {
            const auto look = [&] {
                return std::string(stackedAbove(d, boxX, panelX) ? "box above" : "box below");
            };
            waitForManager(d);
            // A click on the panel where the box does not cover it, as a mouse clicks.
            const POINT corner = xOrigin(panelX);
            XTestFakeMotionEvent(d, DefaultScreen(d), corner.x + 10, corner.y + 10, CurrentTime);
            XTestFakeButtonEvent(d, 1, True, CurrentTime);
            XTestFakeButtonEvent(d, 1, False, CurrentTime);
            XSync(d, False);
            waitForManager(d);
            // What the presenter does with the click (it has it once the window manager let it
            // through), and what the window manager does with that.
            platform::testing::flushPresenter();
            waitForManager(d);
            stacking = look();
            Atom type;
            int format;
            unsigned long count, after;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(d, boxX, XA_WM_TRANSIENT_FOR, 0, 1, False, XA_WINDOW, &type, &format, &count,
                                   &after, &data) == Success && data && count == 1)
                transient = *reinterpret_cast<const ::Window*>(data) == panelX ? "the panel" : "another window";
            if (data) XFree(data);
            XInput{d}.key(boxX, XK_Return);
        }
        if (d) XCloseDisplay(d);
    });
    EXPECT_EQ(MessageBoxW(nullptr, u"Show the guide?", u"Zentrel", MB_OK | MB_TASKMODAL | MB_SETFOREGROUND), IDOK);
    user.join();
    EXPECT_EQ(stacking, "box above") << "after a click on the panel";
    EXPECT_EQ(transient, "the panel") << "the box is transient for";
}

// The user clicks another program's window over the panel, then asks for the panel: by starting
// the program again (which hands over to the running one, asking on the user's behalf), or by a
// double-click on its tray icon (whose program brings its window forward). The panel stops being
// the active window when the other program takes the focus, as on Win32, and each way brings it to
// the front with the focus, asked of the window manager with a time that is not 0.
TEST_P(UnderWindowManagersTest, ACoveredWindowComesToTheFrontWithTheFocusWhenAsked) {
    constexpr UINT kTrayMessage = WM_APP + 1;
    HWND panel = shown(WS_OVERLAPPEDWINDOW, 300, 200, u"Panel");
    answers()[kTrayMessage] = [panel](HWND, WPARAM, LPARAM l) -> LRESULT {
        if (l == WM_LBUTTONDBLCLK) SetForegroundWindow(panel);
        return 0;
    };
    NOTIFYICONDATAW tray{};
    tray.cbSize = sizeof tray;
    tray.hWnd = panel;
    tray.uID = 1;
    tray.uFlags = NIF_MESSAGE | NIF_TIP;
    tray.uCallbackMessage = kTrayMessage;
    std::char_traits<char16_t>::copy(tray.szTip, u"Panel", 6);
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &tray));
    managerBarrier();
    SetForegroundWindow(panel);  // asked again now that the manager has the window
    const ::Window x = platform::testing::presentedWindow(panel);
    const ::Window icon = platform::testing::presentedTrayIcon(panel, 1);
    ASSERT_NE(x, 0u);
    ASSERT_NE(icon, 0u);
    ASSERT_TRUE(managed([&] { return focused() == x; })) << "the panel never had the focus";
    RECT r{};
    GetWindowRect(panel, &r);
    // Over the whole panel; clicked where the panel, in front, does not reach.
    const ::Window other = otherProgram(r.left, r.top, 500, 400);
    const auto otherCorner = [&] {
        const POINT corner = xOrigin(other);
        return POINT{corner.x + 480, corner.y + 380};
    };
    // The window manager's requests are seen as it sees them.
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    const struct {
        const char* name;
        std::function<void()> ask;
        long source;  // 1: an application, 2: a pager
    } ways[] = {
        {"a second start", [&] { platform::user32::bringToForeground(panel, platform::user32::eForegroundAsker::OtherProgram); }, 2},
        // Sent to the icon's window as it is now: a tray that comes after the icon (icewm's, late
        // on a loaded machine) takes it in a window of its own.
        {"a double-click on the tray icon",
         [&] {
             const ::Window now = platform::testing::presentedTrayIcon(panel, 1);
             XInput{display}.click(now, 16, 16);
             XInput{display}.click(now, 16, 16);
         },
         1},
    };
    // Each way twice over: what a way leaves behind must not keep the next from asking. A way is
    // judged where the other program's window did cover the panel (a manager may pass the focus
    // around a new window for a moment, and a user clicks again); each is judged at least once.
    std::vector<std::string> outcomes;
    int judged[2] = {0, 0};
    for (int i = 0; i < 4; ++i) {
        const auto& way = ways[i % 2];
        bool covered = false;
        for (int click = 0; click < 3 && !covered; ++click) {
            clickAt(otherCorner());
            covered = managed([&] {
                return focused() == other && stackedAbove(display, other, x) && GetActiveWindow() == nullptr;
            });
        }
        activationsAsked(x);
        way.ask();
        managed([&] { return focused() == x && stackedAbove(display, x, other) && GetActiveWindow() == panel; });
        if (!covered) continue;
        ++judged[i % 2];
        const auto asked = activationsAsked(x);
        outcomes.push_back(std::string(way.name) + ": in front " + (stackedAbove(display, x, other) ? "yes" : "no") +
                           ", the focus " + (focused() == x ? "yes" : "no") + ", active " +
                           (GetActiveWindow() == panel ? "yes" : "no") + ", asked last as " +
                           (asked.empty() ? "nothing" : std::to_string(asked.back().first)) +
                           (std::any_of(asked.begin(), asked.end(), [](auto a) { return a.second == 0; }) ? " at time 0"
                                                                                                          : ""));
    }
    XSelectInput(display, DefaultRootWindow(display), 0);
    EXPECT_GT(judged[0], 0) << "the other program's window never covered the panel before a second start";
    EXPECT_GT(judged[1], 0) << "the other program's window never covered the panel before a double-click";
    for (const std::string& outcome : outcomes)
        EXPECT_NE(outcome.find("in front yes, the focus yes, active yes, asked last as " +
                               std::string(outcome.rfind("a second start", 0) == 0 ? "2" : "1")),
                  std::string::npos)
            << outcome;
    for (const std::string& outcome : outcomes) EXPECT_EQ(outcome.find("at time 0"), std::string::npos) << outcome;
    XDestroyWindow(display, other);
    Shell_NotifyIconW(NIM_DELETE, &tray);
    platform::testing::resetTray();
}

// A window brought to the front while the box it owns is up (and has disabled it) comes with
// its box, as on Win32: the box on top with the focus, the window just below it, both above the
// other program's window that covered them. A manager that raises only the window it activates
// (the box) would leave the window behind.
TEST_P(UnderWindowManagersTest, AWindowBroughtForwardUnderItsBoxComesToTheFrontWithIt) {
    HWND panel = shown(WS_OVERLAPPEDWINDOW, 300, 200, u"Panel");
    HWND box = CreateWindowExW(0, u"Recording", u"Box", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 120, 90, 200,
                               100, panel, nullptr, nullptr, nullptr);
    EnableWindow(panel, FALSE);
    platform::testing::pumpUntilIdle();
    managerBarrier();
    SetForegroundWindow(box);
    const ::Window panelX = platform::testing::presentedWindow(panel);
    const ::Window boxX = platform::testing::presentedWindow(box);
    ASSERT_NE(panelX, 0u);
    ASSERT_NE(boxX, 0u);
    ASSERT_TRUE(managed([&] { return focused() == boxX; })) << "the box never had the focus";
    // A manager that focuses the disabled window of its own accord (xfwm4 may, with the window
    // mapped just before its box): the focus goes on to the box.
    XSetInputFocus(display, panelX, RevertToPointerRoot, CurrentTime);
    XSync(display, False);
    EXPECT_TRUE(managed([&] { return focused() == boxX; })) << "the focus stayed on the window the box disabled";
    RECT r{};
    GetWindowRect(panel, &r);
    const ::Window other = otherProgram(r.left, r.top, 500, 400);
    bool covered = false;
    for (int click = 0; click < 3 && !covered; ++click) {
        const POINT corner = xOrigin(other);
        clickAt(POINT{corner.x + 480, corner.y + 380});
        covered = managed([&] {
            return focused() == other && stackedAbove(display, other, boxX) && stackedAbove(display, other, panelX);
        });
    }
    ASSERT_TRUE(covered) << "the other program's window never covered the panel and its box";

    platform::user32::bringToForeground(panel, platform::user32::eForegroundAsker::OtherProgram);
    const auto outcome = [&] {
        return std::string("box over the panel ") + (stackedAbove(display, boxX, panelX) ? "yes" : "no") +
               ", the panel over the other window " + (stackedAbove(display, panelX, other) ? "yes" : "no") +
               ", the focus on the box " + (focused() == boxX ? "yes" : "no");
    };
    const std::string expected = "box over the panel yes, the panel over the other window yes, the focus on the box yes";
    managed([&] { return outcome() == expected; });
    EXPECT_EQ(outcome(), expected);
    EnableWindow(panel, TRUE);
    DestroyWindow(box);
    XDestroyWindow(display, other);
}

// Win32's messages when another program takes the focus from the active window, and when the
// window manager gives it back (the user clicks the panel's title bar).
TEST_P(UnderWindowManagersTest, AnotherProgramTakingTheFocusDeactivatesTheWindowAsOnWin32) {
    HWND panel = shown(WS_OVERLAPPEDWINDOW, 300, 200, u"Panel");
    managerBarrier();
    SetForegroundWindow(panel);
    const ::Window x = platform::testing::presentedWindow(panel);
    ASSERT_TRUE(managed([&] { return focused() == x && GetFocus() == panel; })) << "the panel never had the focus";
    platform::testing::clearMessageTrace();
    // A manager may give the new window the focus at once; the click gives it in any case.
    const ::Window other = otherProgram(600, 500, 200, 150);
    bool taken = false;
    for (int click = 0; click < 3 && !taken; ++click) {
        clickAt(middleOf(other));
        taken = managed([&] { return focused() == other && GetActiveWindow() == nullptr && GetFocus() == nullptr; });
    }
    EXPECT_TRUE(taken) << "the focus on " << (focused() == other ? "the other program's window" : focused() == x ? "the panel" : "another window")
                       << ", the panel " << (GetActiveWindow() == panel ? "active" : "inactive");
    // The first four activation messages (a manager may pass the focus on through a window of its
    // own meanwhile, which deactivates the window and activates it once more).
    const auto messages = [&] { return activationMessages(panel); };
    EXPECT_EQ(messages(), (std::vector<std::string>{"134:0", "6:0", "8:0", "28:0"}))
        << "WM_NCACTIVATE, WM_ACTIVATE and WM_ACTIVATEAPP, all FALSE, and WM_KILLFOCUS";
    platform::testing::clearMessageTrace();
    bool back = false;
    for (int click = 0; click < 3 && !back; ++click) {
        clickAt(titleBarOf(x));
        back = managed([&] { return GetActiveWindow() == panel && GetFocus() == panel; });
    }
    EXPECT_TRUE(back);
    EXPECT_EQ(messages(), (std::vector<std::string>{"28:1", "134:1", "6:1", "7:0"}))
        << "WM_ACTIVATEAPP, WM_NCACTIVATE and WM_ACTIVATE, all TRUE, and WM_SETFOCUS";
    XDestroyWindow(display, other);
}

// A click on the bare desktop (no window under the pointer) deactivates the window, as on Win32,
// where the desktop takes the activation and the keyboard: what closes a drop-down list drawn
// inside the window. Most managers move no focus for it, so the window lets go of the keyboard
// itself; a click on its title bar or on the window gives both back.
TEST_P(UnderWindowManagersTest, AClickOnTheBareDesktopDeactivatesTheWindowAsOnWin32) {
    HWND panel = shown(WS_OVERLAPPEDWINDOW, 300, 200, u"Panel");
    managerBarrier();
    SetForegroundWindow(panel);
    const ::Window x = platform::testing::presentedWindow(panel);
    ASSERT_TRUE(managed([&] { return focused() == x && GetFocus() == panel; })) << "the panel never had the focus";
    const POINT desktop = bareDesktop();
    ASSERT_NE(desktop.x, -1) << "no bare desktop to click";
    const auto deactivated = [&] { return GetActiveWindow() == nullptr && GetFocus() == nullptr; };
    const auto activated = [&] { return GetActiveWindow() == panel && GetFocus() == panel && focused() == x; };
    // Where the window is at the click: a manager may have moved it.
    const struct {
        const char* name;
        std::function<POINT()> at;
    } clicks[] = {{"its title bar", [&] { return titleBarOf(x); }}, {"the window", [&] { return middleOf(x); }}};
    for (const auto& back : clicks) {
        SCOPED_TRACE(back.name);
        platform::testing::clearMessageTrace();
        clickAt(desktop);
        EXPECT_TRUE(managed(deactivated)) << "the panel still active after a click on the desktop";
        EXPECT_EQ(activationMessages(panel), (std::vector<std::string>{"134:0", "6:0", "8:0", "28:0"}))
            << "WM_NCACTIVATE, WM_ACTIVATE and WM_ACTIVATEAPP, all FALSE, and WM_KILLFOCUS";
        platform::testing::clearMessageTrace();
        // Not a double-click with the click on the desktop, which a manager may take as one on the
        // title bar (fluxbox shades the window then).
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        clickAt(back.at());
        EXPECT_TRUE(managed(activated)) << "a click on " << back.name << " did not activate it";
        // Activated by the click (WA_CLICKACTIVE) or by the focus a manager gives on it (WA_ACTIVE),
        // whichever the window hears of first.
        std::vector<std::string> again = activationMessages(panel);
        if (again.size() > 2 && again[2] == "6:2") again[2] = "6:1";
        EXPECT_EQ(again, (std::vector<std::string>{"28:1", "134:1", "6:1", "7:0"}))
            << "WM_ACTIVATEAPP, WM_NCACTIVATE and WM_ACTIVATE, all TRUE, and WM_SETFOCUS";
    }
}

// Hidden and shown again ten times (the close button and the tray icon's Show), the window comes
// back where it was, its frame too: no manager's place for a window it lets go of is followed
// (metacity leaves it where its frame was, the title bar's height higher). Every other time the
// window is shown again before the manager has let go of it (the test holds the server while the
// presenter hides and shows it), which a manager tells of only after the window was shown.
TEST_P(UnderWindowManagersTest, AWindowHiddenAndShownAgainComesBackWhereItWas) {
    HWND w = shown(WS_OVERLAPPEDWINDOW, 300, 200, u"Panel");
    SetWindowPos(w, nullptr, 200, 300, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    SetForegroundWindow(w);
    managerBarrier();
    const ::Window x = platform::testing::presentedWindow(w);
    ASSERT_NE(x, 0u);
    ASSERT_TRUE(managed([&] { return viewable(x) && xOrigin(x) == clientOrigin(w) && framedAround(x); }))
        << "the window never got to a place";
    // A manager may still be putting its frame in place (icewm, slowly on a loaded machine): the
    // frame's place counts once two looks across a barrier agree.
    POINT frameStart = frameOrigin(x);
    managed([&] {
        managerBarrier();
        const POINT now = frameOrigin(x);
        const bool same = now == frameStart;
        frameStart = now;
        return same;
    });
    const POINT start = clientOrigin(w);
    std::vector<std::string> places;
    for (int i = 0; i < 10; ++i) {
        const bool raced = i % 2 == 1;
        if (raced) XGrabServer(display);
        ShowWindow(w, SW_HIDE);
        platform::testing::pumpUntilIdle();
        if (!raced) {
            managerBarrier();
            managed([&] { return !viewable(x); });
        }
        ShowWindow(w, SW_SHOW);
        SetForegroundWindow(w);
        platform::testing::pumpUntilIdle();
        if (raced) {
            // The presenter's requests wait for the server, which then takes them before the
            // manager's answer to the hiding.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            XUngrabServer(display);
            XSync(display, False);
        }
        managerBarrier();
        managed([&] { return viewable(x) && xOrigin(x) == start && clientOrigin(w) == start && frameOrigin(x) == frameStart; });
        const POINT at = xOrigin(x), client = clientOrigin(w), frame = frameOrigin(x);
        places.push_back(std::to_string(at.x - start.x) + "," + std::to_string(at.y - start.y) + " / " +
                         std::to_string(client.x - start.x) + "," + std::to_string(client.y - start.y) + " / " +
                         std::to_string(frame.x - frameStart.x) + "," + std::to_string(frame.y - frameStart.y) +
                         (viewable(x) ? "" : " not shown"));
    }
    EXPECT_EQ(places, std::vector<std::string>(10, "0,0 / 0,0 / 0,0"))
        << "how far from where it was the window came back: on the display / in the program / its frame";
}

// The manager offers what the window's style allows: the panel's (fixed size, a minimize box) no
// maximize, a message box's no minimize and no maximize, an overlapped window's all of them. A
// message box is wide enough for its caption. Alt held over a click elsewhere and released then
// selects no menu bar, as on Win32, where a mouse button between Alt's press and release does so.
TEST_P(UnderWindowManagersTest, TheManagerOffersWhatTheStyleAllowsAndAltWithAClickSelectsNothing) {
    // What the manager says the user may do with the window (EWMH _NET_WM_ALLOWED_ACTIONS).
    const auto allowed = [&](HWND w) {
        const ::Window x = platform::testing::presentedWindow(w);
        std::vector<std::string> actions;
        managed([&] {
            actions.clear();
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(display, x, XInternAtom(display, "_NET_WM_ALLOWED_ACTIONS", False), 0, 64, False,
                                   XA_ATOM, &type, &format, &count, &after, &data) == Success &&
                data && format == 32)
                for (unsigned long i = 0; i < count; ++i)
                    if (char* name = XGetAtomName(display, reinterpret_cast<const Atom*>(data)[i])) {
                        actions.emplace_back(name);
                        XFree(name);
                    }
            if (data) XFree(data);
            return !actions.empty();
        });
        if (actions.empty()) return std::string("nothing said");
        const auto has = [&](const char* prefix) {
            return std::any_of(actions.begin(), actions.end(), [&](const std::string& a) { return a.rfind(prefix, 0) == 0; });
        };
        return std::string(has("_NET_WM_ACTION_MINIMIZE") ? "minimize" : "no minimize") + ", " +
               (has("_NET_WM_ACTION_MAXIMIZE") ? "maximize" : "no maximize");
    };
    HWND overlapped = shown(WS_OVERLAPPEDWINDOW, 300, 200, u"Overlapped");
    HWND fixed = shown(WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 300, 200, u"Panel");
    HWND box = shown(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 300, 200, u"Box");
    managerBarrier();
    EXPECT_EQ(allowed(overlapped), "minimize, maximize");
    EXPECT_EQ(allowed(fixed), "minimize, no maximize");
    // openbox offers its minimize to every window, whatever the window says.
    EXPECT_EQ(allowed(box), GetParam() == eWindowManager::Openbox ? "minimize, no maximize" : "no minimize, no maximize");
    DestroyWindow(overlapped);
    DestroyWindow(box);

    // A box with a long caption and a short text, as the user sees it.
    const std::u16string caption = u"Quorvane Zentrel Control Panel \u2013 Firmware Update of the Interface";
    int boxWidth = 0;
    platform::testing::resetMessageBoxes();
    platform::Dispatcher::setIdleHook([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return true;
    });
    std::thread user([&] {
        HWND b = nullptr;
        // Looked at once the display shows it: the box is sized before it shows, and may be found
        // before that.
        ::Window shownX = 0;
        for (int i = 0; i < 2000 && !shownX; ++i) {
            if (!b) b = FindWindowW(u"#32770", caption.c_str());
            platform::testing::flushPresenter();
            if (b) shownX = platform::testing::presentedWindow(b);
            if (!shownX) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        RECT c{};
        if (b) GetClientRect(b, &c);
        boxWidth = c.right;
        if (b) PostMessageW(b, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    MessageBoxW(nullptr, u"Done.", caption.c_str(), MB_OK);
    user.join();
    platform::Dispatcher::setIdleHook(nullptr);
    // As a window manager titles it: DejaVu Sans Bold at 16 pixels, and room for an icon, a
    // window menu and two buttons of 24 pixels.
    const int needed = titleWidth(caption, 16) + 4 * 24;
    EXPECT_GE(boxWidth, needed) << "the box is narrower than its caption";

    // Alt on the panel, a click on its title bar (which the manager takes: Alt with a press there
    // moves the window), Alt released: Down then opens no menu.
    HMENU bar = CreateMenu(), file = CreatePopupMenu();
    AppendMenuW(file, MF_STRING, 1, u"&Open");
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), u"&File");
    SetMenu(fixed, bar);
    SetForegroundWindow(fixed);
    const ::Window x = platform::testing::presentedWindow(fixed);
    ASSERT_TRUE(managed([&] { return focused() == x && GetActiveWindow() == fixed; })) << "the panel never had the focus";
    log().clear();
    const POINT titleBar = titleBarOf(x);
    std::thread alt([&] {
        Display* d = XOpenDisplay(server->name().c_str());
        const auto key = [d](KeySym k, bool down) {
            XTestFakeKeyEvent(d, XKeysymToKeycode(d, k), down, CurrentTime);
            XSync(d, False);
        };
        key(XK_Alt_L, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        XTestFakeMotionEvent(d, DefaultScreen(d), titleBar.x, titleBar.y, CurrentTime);
        XTestFakeButtonEvent(d, 1, True, CurrentTime);
        XTestFakeButtonEvent(d, 1, False, CurrentTime);
        XSync(d, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        key(XK_Alt_L, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Down opens the File menu if the bar was selected; Escape twice leaves it.
        for (KeySym k : {XK_Down, XK_Escape, XK_Escape}) {
            key(k, true);
            key(k, false);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        XCloseDisplay(d);
    });
    for (int i = 0; i < 100; ++i) {
        platform::testing::flushPresenter();
        platform::testing::pumpUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    alt.join();
    settle([] { return false; });  // what the last keys became arrives
    EXPECT_EQ(countOf(fixed, WM_ENTERMENULOOP), 0) << "the menu bar was selected";
    DestroyWindow(fixed);
}

INSTANTIATE_TEST_SUITE_P(, UnderWindowManagersTest,
                         ::testing::Values(eWindowManager::Openbox, eWindowManager::Metacity, eWindowManager::Xfwm4,
                                           eWindowManager::Fluxbox, eWindowManager::Icewm),
                         managerName);

}  // namespace
