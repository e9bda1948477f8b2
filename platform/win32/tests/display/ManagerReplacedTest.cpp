// A window manager that ends while a window is shown, and another started after it, as a user who
// kills theirs and starts another: the presenter draws the window's caption while none runs, the
// next manager takes it over at once, and the window stays shown as it was throughout.
#include "ManagedPresenterFixture.h"

namespace {

class ManagerReplacedTest : public ManagedPresenterTest {
protected:
    // The presenter's own captions shown on the screen.
    static int captionsShown() {
        platform::testing::flushPresenter();
        int out = 0;
        ::Window root, parent, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return out;
        for (unsigned i = 0; i < count; ++i) {
            XClassHint hint{};
            XWindowAttributes a{};
            if (!XGetWindowAttributes(display, children[i], &a) || !XGetClassHint(display, children[i], &hint))
                continue;
            out += std::string(hint.res_class) == "ZtCaption" && a.map_state == IsViewable;
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
        if (children) XFree(children);
        return out;
    }
    static bool viewable(::Window x) {
        XWindowAttributes a{};
        return XGetWindowAttributes(display, x, &a) && a.map_state == IsViewable;
    }
    static int keyDowns(HWND w) {
        int out = 0;
        for (const auto& t : platform::testing::messageTrace(w)) out += t.message == WM_KEYDOWN;
        return out;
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

INSTANTIATE_TEST_SUITE_P(, ManagerReplacedTest,
                         ::testing::Values(eWindowManager::Openbox, eWindowManager::Metacity, eWindowManager::Xfwm4, eWindowManager::Icewm),
                         managerName);

}  // namespace
