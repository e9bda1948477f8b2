// A window the screen does not show: one that a screen made smaller leaves off it comes back onto
// it, and one brought forward while off it (a second start, a double click on the tray icon) comes
// onto it, under each window manager, which may leave such a window where it is.
#include "ManagedPresenterFixture.h"

namespace {

class OffScreenTest : public ManagedPresenterTest {
protected:
    static std::string where(HWND w) {
        RECT r{};
        GetWindowRect(w, &r);
        const POINT x = xOrigin(platform::testing::presentedWindow(w));
        return "the window at " + std::to_string(r.left) + "," + std::to_string(r.top) + "-" + std::to_string(r.right) +
               "," + std::to_string(r.bottom) + ", its X window at " + std::to_string(x.x) + "," + std::to_string(x.y);
    }
    // Whether the window's top left corner, its caption's start, lies on a screen of width x height
    // with room for the user to take hold of it, and its X window where the program has it.
    static bool onScreen(HWND w, int width, int height) {
        RECT r{};
        GetWindowRect(w, &r);
        POINT corner{0, 0};
        ClientToScreen(w, &corner);
        return r.left >= 0 && r.top >= 0 && r.left + 32 <= width && r.top + 32 <= height &&
               xOrigin(platform::testing::presentedWindow(w)) == corner;
    }
};

TEST_P(OffScreenTest, AWindowOffTheScreenComesBackOntoIt) {
    const int width = DisplayWidth(display, DefaultScreen(display));
    const int height = DisplayHeight(display, DefaultScreen(display));
    for (const bool shrunk : {true, false}) {
        SCOPED_TRACE(shrunk ? "the screen made smaller" : "brought forward while off the screen");
        HWND w = shown(WS_OVERLAPPEDWINDOW, 300, 200, u"Panel");
        const ::Window x = platform::testing::presentedWindow(w);
        ASSERT_NE(x, 0u);
        managerBarrier();
        if (shrunk) {
            SetWindowPos(w, nullptr, width - 320, height - 220, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
            managerBarrier();
            screenResized(width / 2, height / 2);
            EXPECT_TRUE(settle([&] { return onScreen(w, width / 2, height / 2); })) << where(w);
            screenResized(width, height);
        } else {
            SetWindowPos(w, nullptr, width + 100, height + 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
            managerBarrier();
            SetForegroundWindow(w);
            managerBarrier();
            EXPECT_TRUE(settle([&] { return onScreen(w, width, height); })) << where(w);
        }
        managerBarrier();
        EXPECT_TRUE(viewable(x));
        DestroyWindow(w);
        platform::testing::pumpUntilIdle();
    }
}

INSTANTIATE_TEST_SUITE_P(, OffScreenTest,
                         ::testing::Values(eWindowManager::Openbox, eWindowManager::Metacity, eWindowManager::Xfwm4),
                         managerName);

}  // namespace
