// A window manager that ends while a window is shown, and another started after it, as a user who
// kills theirs and starts another: the presenter draws the window's caption while none runs, the
// next manager takes it over at once, and the window stays shown as it was throughout; a menu open
// meanwhile stays in sight, the active window keeps the keyboard, and a window the ended manager
// had minimized stays shown under the next.
#include "ManagedPresenterFixture.h"

#include "user32/MenuLayout.h"

#include <X11/Xatom.h>

#include <sstream>
#include <thread>
#include <utility>

namespace {

// The presenter's own captions, which it shows only while no manager runs.
template <class Fixture>
class CaptionsSeen : public Fixture {
protected:
    // The presenter's own captions shown on the screen.
    static int captionsShown() {
        platform::testing::flushPresenter();
        const std::vector<::Window> children = Fixture::rootChildren(Fixture::display);
        return static_cast<int>(std::count_if(children.begin(), children.end(), [](::Window c) {
            return isCaption(Fixture::display, c) && Fixture::viewable(c);
        }));
    }
    static bool isCaption(Display* d, ::Window x) {
        XClassHint hint{};
        if (!XGetClassHint(d, x, &hint)) return false;
        const bool caption = std::string(hint.res_class) == "ZtCaption";
        XFree(hint.res_name);
        XFree(hint.res_class);
        return caption;
    }
};

class ManagerReplacedTest : public CaptionsSeen<ManagedPresenterTest> {
protected:
    // Opens the window's File menu with a click through d, as a user does, from a thread other
    // than the window's, which runs the menu loop: the menu's X window, 0 when none opened.
    static ::Window openFileMenu(Display* d, ::Window x) {
        XInput{d}.click(x, 10, platform::user32::kMenuBarHeight / 2);
        ::Window menu = 0;
        for (int i = 0; i < 2000 && !(menu = platform::testing::presentedPopupMenu()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return menu;
    }
    static int keyDowns(HWND w) {
        int out = 0;
        for (const auto& t : platform::testing::messageTrace(w)) out += t.message == WM_KEYDOWN;
        return out;
    }
    // A window with a menu bar of one menu, File, that opens on a click at its left end.
    HWND shownWithFileMenu() {
        HMENU bar = CreateMenu(), file = CreatePopupMenu();
        AppendMenuW(file, MF_STRING, 1, u"&Open");
        AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), u"&File");
        HWND w = shown(WS_OVERLAPPEDWINDOW, 300, 200, u"Panel");
        SetMenu(w, bar);
        platform::testing::pumpUntilIdle();
        return w;
    }
    static int minimizes(HWND w) {
        int out = 0;
        for (const auto& t : platform::testing::messageTrace(w))
            out += t.message == WM_SYSCOMMAND && (t.wParam & 0xFFF0) == SC_MINIMIZE;
        return out;
    }
};

// The manager started after the test's own ends: one that only names itself (fluxbox) among
// those that take the manager selection.
eWindowManager nextAfter(eWindowManager ended) {
    switch (ended) {
    case eWindowManager::Openbox: return eWindowManager::Metacity;
    case eWindowManager::Metacity: return eWindowManager::Fluxbox;
    default: return eWindowManager::Openbox;
    }
}

TEST_P(ManagerReplacedTest, TheCaptionOfItsOwnShowsOnlyWhileNoManagerRunsAndTheWindowStaysShown) {
    HWND w = shown(WS_OVERLAPPEDWINDOW, 300, 200, u"Panel");
    fill(w, RECT{0, 0, 300, 200}, kGreen);
    const ::Window x = platform::testing::presentedWindow(w);
    ASSERT_NE(x, 0u);
    ASSERT_TRUE(settle([&] { return viewable(x); }));
    managerBarrier();
    EXPECT_EQ(captionsShown(), 0);

    manager.reset();
    EXPECT_TRUE(settle([&] { return captionsShown() == 1; })) << "no caption while no manager runs";

    const eWindowManager next = nextAfter(GetParam());
    manager = std::make_unique<WindowManagerProcess>(display, server->name(), next);
    ASSERT_TRUE(manager->why().empty()) << manager->why();
    managerBarrier();
    EXPECT_TRUE(settle([&] { return captionsShown() == 0; }))
        << "the presenter's caption stays over " << WindowManagerProcess::nameOf(next) << "'s";
    managerBarrier();
    EXPECT_TRUE(viewable(x) && !IsIconic(w)) << "the window is not shown as it was";
    EXPECT_EQ(minimizes(w), 0) << "a manager framing or letting go of the window minimized it";
}

// A menu of the bar open when the manager ends stays in sight over the window: the server puts
// the window it gives back on top of the root's windows, over the menu, and the presenter's caption
// comes over it too.
TEST_P(ManagerReplacedTest, AMenuOpenWhenTheManagerEndsStaysAboveTheWindow) {
    HWND w = shownWithFileMenu();
    const ::Window x = platform::testing::presentedWindow(w);
    ASSERT_NE(x, 0u);
    managerBarrier();
    ASSERT_TRUE(settle([&] { return viewable(x); }));
    std::string stacking = "the menu did not open";
    std::atomic<bool> done{false};
    std::thread user([&] {
        Display* d = XOpenDisplay(server->name().c_str());
        ownDisplay = d;
        const ::Window menu = openFileMenu(d, x);
        if (menu) {
            manager.reset();
            // Once the window is back on the root with the presenter's caption over it.
            const auto look = [&] {
                const std::vector<::Window> order = rootChildren(d);
                const auto at = [&](::Window of) { return std::find(order.begin(), order.end(), of) - order.begin(); };
                const auto caption = std::find_if(order.begin(), order.end(), [&](::Window c) { return isCaption(d, c); });
                if (at(x) == static_cast<long>(order.size()) || caption == order.end()) return std::string("not yet");
                return std::string(at(menu) > at(x) && at(menu) > caption - order.begin() ? "the menu on top"
                                                                                           : "the menu under the window");
            };
            for (int i = 0; i < 400 && look() != "the menu on top"; ++i) {
                platform::testing::flushPresenter();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            stacking = look();
            XInput{d}.click(x, 150, 150);  // closes the menu
        }
        ownDisplay = nullptr;
        XCloseDisplay(d);
        done = true;
    });
    serveUserUntilDone(done);
    user.join();
    EXPECT_EQ(stacking, "the menu on top");
}

// A menu of the bar open while no manager runs stays in sight when one starts: the manager puts
// the window into a frame it makes, and a window made now lands on top of the root's windows, over
// the menu (icewm and fluxbox leave it there).
TEST_P(ManagerReplacedTest, AMenuOpenWhenAManagerStartsStaysAboveTheWindow) {
    HWND w = shownWithFileMenu();
    const ::Window x = platform::testing::presentedWindow(w);
    ASSERT_NE(x, 0u);
    managerBarrier();
    manager.reset();
    ASSERT_TRUE(settle([&] { return captionsShown() == 1; })) << "the presenter did not hear the manager end";
    std::string stacking = "the menu did not open";
    std::atomic<bool> done{false}, managerEnded{false};
    // The manager starts while this thread's menu loop runs; tied to the thread that starts it, it
    // is ended here before that thread ends.
    std::thread user([&] {
        Display* d = XOpenDisplay(server->name().c_str());
        const ::Window menu = openFileMenu(d, x);
        if (menu) {
            manager = std::make_unique<WindowManagerProcess>(d, server->name(), GetParam());
            stacking = manager->why();
            waitForManager(d);
            // Once the window is in the manager's frame, and that is shown.
            const auto look = [&] {
                ::Window root, parent = 0, *children = nullptr;
                unsigned count = 0;
                if (!XQueryTree(d, x, &root, &parent, &children, &count)) return std::string("not yet");
                if (children) XFree(children);
                if (parent == root) return std::string("not yet");
                const std::vector<::Window> order = rootChildren(d);
                const auto at = [&](::Window of) { return std::find(order.begin(), order.end(), of) - order.begin(); };
                ::Window frame = x;
                while (at(frame) == static_cast<long>(order.size())) {
                    if (!XQueryTree(d, frame, &root, &parent, &children, &count)) return std::string("not yet");
                    if (children) XFree(children);
                    frame = parent;
                }
                XWindowAttributes a{};
                if (!XGetWindowAttributes(d, frame, &a) || a.map_state != IsViewable) return std::string("not yet");
                return std::string(at(menu) > at(frame) ? "the menu on top" : "the menu under the window");
            };
            for (int i = 0; stacking.empty() && i < 400 && look() != "the menu on top"; ++i) {
                platform::testing::flushPresenter();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            if (stacking.empty()) stacking = look();
            XInput{d}.click(x, 150, 150);  // closes the menu
        }
        XCloseDisplay(d);
        done = true;
        while (!managerEnded) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    serveUserUntilDone(done);
    manager.reset();
    managerEnded = true;
    user.join();
    EXPECT_EQ(stacking, "the menu on top");
}

// A menu of the bar open when the manager ends still holds the keyboard, as it did before: the
// server lets go of the loop's grab when it unmaps the window to give it back to the root, and
// Escape typed with the focus elsewhere (the pointer's, over the desktop) went nowhere.
TEST_P(ManagerReplacedTest, AMenuOpenWhenTheManagerEndsClosesOnEscape) {
    HWND w = shownWithFileMenu();
    const ::Window x = platform::testing::presentedWindow(w);
    ASSERT_NE(x, 0u);
    managerBarrier();
    SetForegroundWindow(w);
    ASSERT_TRUE(settle([&] { return focused() == x && GetForegroundWindow() == w; })) << "the window never had the focus";
    std::string outcome = "the menu did not open";
    std::atomic<bool> done{false};
    std::thread user([&] {
        Display* d = XOpenDisplay(server->name().c_str());
        if (openFileMenu(d, x)) {
            manager->killOutright();
            const auto focus = [&] {
                ::Window f = 0;
                int revert = 0;
                XGetInputFocus(d, &f, &revert);
                return f;
            };
            const auto onRoot = [&] {
                ::Window root, parent, *children = nullptr;
                unsigned count = 0;
                if (!XQueryTree(d, x, &root, &parent, &children, &count)) return false;
                if (children) XFree(children);
                return parent == root;
            };
            for (int i = 0; i < 1000 && (!onRoot() || focus() != x); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            outcome = "the focus is not on the window";
            // Once the presenter has taken all the server told of the manager's end.
            platform::testing::flushPresenter();
            platform::testing::flushPresenter();
            if (focus() == x) {
                XSetInputFocus(d, PointerRoot, RevertToPointerRoot, CurrentTime);
                XTestFakeMotionEvent(d, DefaultScreen(d), 1000, 740, CurrentTime);
                XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Escape), True, CurrentTime);
                XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Escape), False, CurrentTime);
                XSync(d, False);
                for (int i = 0; i < 1000 && platform::testing::presentedPopupMenu(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                outcome = platform::testing::presentedPopupMenu() ? "Escape left the menu open" : "closed";
            }
            XInput{d}.click(x, 150, 150);  // closes the menu, if still open, and ends the loop
        }
        XCloseDisplay(d);
        done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done && std::chrono::steady_clock::now() < deadline) {
        platform::testing::flushPresenter();
        platform::testing::pumpUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    user.join();
    manager.reset();
    EXPECT_EQ(outcome, "closed");
}

// The window active when the manager ends keeps the keyboard: nobody gives it back the focus the
// manager held for it, and keys would go to whatever lies under the pointer, or nowhere.
TEST_P(ManagerReplacedTest, TheActiveWindowKeepsTheKeysWhenTheManagerEnds) {
    HWND w = shown(WS_OVERLAPPEDWINDOW, 300, 200, u"Panel");
    fill(w, RECT{0, 0, 300, 200}, kGreen);
    const ::Window x = platform::testing::presentedWindow(w);
    ASSERT_NE(x, 0u);
    managerBarrier();
    SetForegroundWindow(w);
    ASSERT_TRUE(settle([&] { return focused() == x && GetForegroundWindow() == w; })) << "the window never had the focus";
    // Away from the window: the keys do not follow the pointer there.
    XTestFakeMotionEvent(display, DefaultScreen(display), 1000, 740, CurrentTime);
    XSync(display, False);

    manager->killOutright();
    manager.reset();
    EXPECT_TRUE(settle([&] { return focused() == x; })) << "the focus is not on the window once no manager runs";
    platform::testing::clearMessageTrace();
    chord({XK_a});
    EXPECT_TRUE(settle([&] { return keyDowns(w) == 1; })) << "a key typed after the manager ended did not reach the window";
    EXPECT_EQ(GetForegroundWindow(), w);
}

// A window minimized under a manager that ends comes back (the server maps it again), and the
// next manager takes it on as it is now, shown, not as the one before left it marked.
TEST_P(ManagerReplacedTest, AWindowShownAgainWhenTheManagerEndsStaysShownUnderTheNext) {
    HWND w = shown(WS_OVERLAPPEDWINDOW, 300, 200, u"Panel");
    fill(w, RECT{0, 0, 300, 200}, kGreen);
    const ::Window x = platform::testing::presentedWindow(w);
    ASSERT_NE(x, 0u);
    managerBarrier();
    ShowWindow(w, SW_MINIMIZE);
    managerBarrier();
    ASSERT_TRUE(settle([&] { return !viewable(x) && IsIconic(w); })) << "the window was not minimized";

    manager->killOutright();
    manager.reset();
    ASSERT_TRUE(settle([&] { return viewable(x) && !IsIconic(w); })) << "the window did not come back";
    platform::testing::clearMessageTrace();

    const eWindowManager next = nextAfter(GetParam());
    manager = std::make_unique<WindowManagerProcess>(display, server->name(), next);
    ASSERT_TRUE(manager->why().empty()) << manager->why();
    managerBarrier();
    // metacity maps its frame a moment after it framed the window.
    EXPECT_TRUE(settle([&] { return viewable(x) && !IsIconic(w); }))
        << WindowManagerProcess::nameOf(next) << " took the window as minimized";
    EXPECT_EQ(minimizes(w), 0);
}

// The same manager started again gets the same window numbers from the server as the one that
// ended (its selection owner, its check window), and the ended one's check window stays named on
// the root: each end, not only the first, leaves the window its own caption and the keyboard. A
// manager that gives the window back where its frame was (metacity: the title bar's height higher)
// leaves it where the program has it all the same, its caption above its menu bar. (fluxbox, which
// ends only killed here, is given back by the server, as the other cases' managers killed are.)
class SameManagerAgainTest : public CaptionsSeen<ManagerReplacedTest> {
protected:
    // Who has the keyboard, as a failure tells it.
    static std::string focusName() {
        ::Window f = 0;
        int revert = 0;
        XGetInputFocus(display, &f, &revert);
        if (f == None) return "nobody";
        if (f == PointerRoot) return "the pointer's window";
        std::ostringstream name;
        name << "window 0x" << std::hex << f << (exists(f) ? "" : ", gone,");
        return name.str();
    }
    // The top and bottom of the presenter's own caption on the screen; {0, 0} when none shows.
    static std::pair<int, int> captionSpan() {
        for (::Window c : rootChildren(display)) {
            XWindowAttributes a{};
            if (isCaption(display, c) && XGetWindowAttributes(display, c, &a) && a.map_state == IsViewable)
                return {a.y, a.y + a.height};
        }
        return {0, 0};
    }
};

TEST_P(SameManagerAgainTest, EachEndLeavesTheWindowWhereItWasUnderItsCaptionWithTheKeys) {
    HWND w = shownWithFileMenu();
    const ::Window x = platform::testing::presentedWindow(w);
    ASSERT_NE(x, 0u);
    POINT place{0, -platform::user32::kMenuBarHeight};  // the X window's corner: the menu bar's
    ClientToScreen(w, &place);
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("end " + std::to_string(round));
        managerBarrier();
        SetForegroundWindow(w);
        ASSERT_TRUE(settle([&] { return focused() == x && GetForegroundWindow() == w; })) << "the window never had the focus";
        XTestFakeMotionEvent(display, DefaultScreen(display), 1000, 740, CurrentTime);  // away from the window
        XSync(display, False);
        manager.reset();
        EXPECT_TRUE(settle([&] { return captionsShown() == 1; })) << "no caption of its own once the manager ended";
        EXPECT_TRUE(settle([&] { return focused() == x; }))
            << "the keyboard is not the window's but " << focusName() << "'s; the window is "
            << (GetForegroundWindow() == w ? "" : "not ") << "the active one";
        EXPECT_TRUE(settle([&] { return xOrigin(x) == place; }))
            << "the window is at " << xOrigin(x).x << "," << xOrigin(x).y << ", not " << place.x << "," << place.y;
        EXPECT_EQ(captionSpan().second, xOrigin(x).y) << "the caption is not right above the menu bar";
        manager = std::make_unique<WindowManagerProcess>(display, server->name(), GetParam());
        ASSERT_TRUE(manager->why().empty()) << manager->why();
        managerBarrier();
        EXPECT_TRUE(settle([&] { return captionsShown() == 0; })) << "the caption stays over the manager's";
        EXPECT_TRUE(settle([&] { return xOrigin(x) == place; })) << "framed again elsewhere";
    }
}

INSTANTIATE_TEST_SUITE_P(, SameManagerAgainTest,
                         ::testing::Values(eWindowManager::Openbox, eWindowManager::Metacity, eWindowManager::Xfwm4),
                         managerName);

// A window manager whose end is heard of before it gives the windows back: one connection holds
// the manager's selection, its check window and the root's redirection, another the frame the
// window is in, which the server gives back to the root (its save-set) only when that one closes.
class ManagerEndedInStepsTest : public CaptionsSeen<PresenterTest> {
protected:
    struct SteppedManager {
        SteppedManager(const std::string& name, ::Window client)
            : owner(XOpenDisplay(name.c_str())), frames(XOpenDisplay(name.c_str())) {
            const ::Window root = DefaultRootWindow(owner);
            const ::Window check = XCreateSimpleWindow(owner, root, -10, -10, 1, 1, 0, 0, 0);
            const Atom supporting = XInternAtom(owner, "_NET_SUPPORTING_WM_CHECK", False);
            for (const ::Window on : {root, check})
                XChangeProperty(owner, on, supporting, XA_WINDOW, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(&check), 1);
            const Atom selection = XInternAtom(owner, "WM_S0", False);
            XSetSelectionOwner(owner, selection, check, CurrentTime);
            XSelectInput(owner, root, SubstructureRedirectMask);
            XEvent e{};
            e.xclient.type = ClientMessage;
            e.xclient.window = root;
            e.xclient.message_type = XInternAtom(owner, "MANAGER", False);
            e.xclient.format = 32;
            e.xclient.data.l[1] = static_cast<long>(selection);
            e.xclient.data.l[2] = static_cast<long>(check);
            XSendEvent(owner, root, False, StructureNotifyMask, &e);
            XSync(owner, False);
            XSetWindowAttributes a{};
            a.override_redirect = True;
            const ::Window frame = XCreateWindow(frames, root, 60, 60, 400, 300, 0, CopyFromParent, InputOutput,
                                                 CopyFromParent, CWOverrideRedirect, &a);
            XMapWindow(frames, frame);
            XAddToSaveSet(frames, client);
            XReparentWindow(frames, client, frame, 0, 20);
            XSetInputFocus(frames, client, RevertToPointerRoot, CurrentTime);
            XSync(frames, False);
        }
        ~SteppedManager() {
            if (owner) XCloseDisplay(owner);
            if (frames) XCloseDisplay(frames);
        }
        void endManager() { XCloseDisplay(std::exchange(owner, nullptr)); }
        void giveBackWindows() { XCloseDisplay(std::exchange(frames, nullptr)); }
        // Gives the window back to the root itself, keeping its frame (with the focus, which a
        // manager tidying up on its way out may leave there) until giveBackWindows.
        void giveBackKeepingTheFocusOnTheFrame(::Window client) {
            ::Window root, frame, *children = nullptr;
            unsigned count = 0;
            XQueryTree(frames, client, &root, &frame, &children, &count);
            if (children) XFree(children);
            XReparentWindow(frames, client, root, 60, 80);
            XSetInputFocus(frames, frame, RevertToPointerRoot, CurrentTime);
            XSync(frames, False);
        }
        // Puts the focus on a window of the manager's own for a moment, and lets that window go.
        void focusAWindowOfItsOwn() {
            XSetWindowAttributes a{};
            a.override_redirect = True;
            own = XCreateWindow(frames, DefaultRootWindow(frames), 700, 500, 50, 50, 0, CopyFromParent, InputOutput,
                                CopyFromParent, CWOverrideRedirect, &a);
            XMapWindow(frames, own);
            XSetInputFocus(frames, own, RevertToPointerRoot, CurrentTime);
            XSync(frames, False);
        }
        void destroyItsOwnWindow() {
            XDestroyWindow(frames, own);
            XSync(frames, False);
        }
        ::Window own = 0;
        Display* owner;
        Display* frames;
    };
    static ::Window focused() {
        ::Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        return focus;
    }
    // The window's X window, on the screen, with the pointer away from it (so that the keyboard
    // never follows the pointer to it); 0 when it never shows.
    static ::Window onScreenWithThePointerAway(HWND w) {
        const ::Window x = platform::testing::presentedWindow(w);
        if (x == 0 || !settle([&] { return viewable(x); })) return 0;
        XTestFakeMotionEvent(display, DefaultScreen(display), 1000, 740, CurrentTime);
        return x;
    }
};

// The server hands the window back to the root after the presenter heard that the manager ended
// and gave the active window the keyboard: the unmapping on the way loses the focus, and the
// window mapped again on the root takes it back.
TEST_F(ManagerEndedInStepsTest, TheActiveWindowTakesTheKeysBackWhenGivenBackToTheRoot) {
    HWND w = shown(WS_OVERLAPPEDWINDOW, 300, 200, u"Panel");
    const ::Window x = onScreenWithThePointerAway(w);
    ASSERT_NE(x, 0u) << "the window never showed";
    SteppedManager manager(server->name(), x);
    ASSERT_TRUE(settle([&] { return focused() == x && GetForegroundWindow() == w; }));

    manager.endManager();
    ASSERT_TRUE(settle([&] { return captionsShown() == 1; })) << "the presenter did not hear the manager end";
    manager.giveBackWindows();
    ASSERT_TRUE(settle([&] { return viewable(x); }));
    EXPECT_TRUE(settle([&] { return focused() == x; })) << "the window given back to the root lost the keyboard";
    EXPECT_EQ(GetForegroundWindow(), w);
}

// A manager on its way out puts the focus on a window of its own, which takes the activation from
// the window as another program's window does: its frame, with the window given back, going after
// the end was heard of; or another window, going before. Either way the keyboard falls to nobody,
// and the window takes it back, as wherever no manager runs.
TEST_F(ManagerEndedInStepsTest, TheWindowTakesTheKeysBackFromAWindowOfTheManagerThatHeldThemOnItsWayOut) {
    for (const bool frameGoesLast : {true, false}) {
        SCOPED_TRACE(frameGoesLast ? "its frame goes after the end" : "a window of its own goes before the end");
        HWND w = shown(WS_OVERLAPPEDWINDOW, 300, 200, u"Panel");
        const ::Window x = onScreenWithThePointerAway(w);
        ASSERT_NE(x, 0u) << "the window never showed";
        SteppedManager manager(server->name(), x);
        ASSERT_TRUE(settle([&] { return focused() == x && GetForegroundWindow() == w && captionsShown() == 0; }));

        if (frameGoesLast) {
            manager.endManager();
            ASSERT_TRUE(settle([&] { return captionsShown() == 1; })) << "the presenter did not hear the manager end";
            manager.giveBackKeepingTheFocusOnTheFrame(x);
            platform::testing::flushPresenter();  // the window given back is seen with the focus on the frame
            ASSERT_TRUE(viewable(x));
            ASSERT_NE(focused(), x) << "the frame did not keep the focus";
            manager.giveBackWindows();
        } else {
            manager.focusAWindowOfItsOwn();
            ASSERT_TRUE(settle([&] { return GetForegroundWindow() == nullptr; })) << "the window stayed active";
            manager.destroyItsOwnWindow();
            platform::testing::flushPresenter();  // and the focus gone to nobody, before the end
            ASSERT_NE(focused(), x);
            manager.endManager();
            manager.giveBackWindows();
        }
        EXPECT_TRUE(settle([&] { return focused() == x; })) << "the keyboard went to nobody with the manager's window";
        EXPECT_TRUE(settle([&] { return GetForegroundWindow() == w; })) << "the window is not the active one again";
        DestroyWindow(w);
        platform::testing::pumpUntilIdle();
    }
}

INSTANTIATE_TEST_SUITE_P(, ManagerReplacedTest,
                         ::testing::Values(eWindowManager::Openbox, eWindowManager::Metacity, eWindowManager::Xfwm4, eWindowManager::Icewm),
                         managerName);

}  // namespace
