// Temporary measurements (not committed).
#include "ManagedPresenterFixture.h"
#include "platform/testing/tray.h"
#include <shellapi.h>

namespace {
class MeasureTest : public ManagedPresenterTest {
protected:
    void TearDown() override {
        platform::testing::resetTray();
        ManagedPresenterTest::TearDown();
    }
};

TEST_P(MeasureTest, IconAfterEnds) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = create(WS_POPUP, 0, 0, 10, 10);
    data.uID = 9;
    data.uFlags = NIF_MESSAGE | NIF_TIP;
    data.uCallbackMessage = WM_APP;
    // Copies eight char16_t: the seven letters and the terminating null.
    std::char_traits<char16_t>::copy(data.szTip, u"Zentrel", 8);
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
    // The presenter is flushed before each lookup, so the X window found reflects what it has
    // already taken from the display.
    const auto icon = [&] { platform::testing::flushPresenter(); return (::Window)platform::testing::presentedTrayIcon(data.hWnd, 9); };
    // True only when XQueryTree succeeds, so the window still exists, and the window is viewable;
    // the parent it reads plays no part in the result.
    const auto shownOwn = [&] {
        const ::Window x = icon();
        ::Window root, parent = 0, *children = nullptr; unsigned count = 0;
        if (!XQueryTree(display, x, &root, &parent, &children, &count)) return false;
        if (children) XFree(children);
        XWindowAttributes a{};
        XGetWindowAttributes(display, x, &a);
        return a.map_state == IsViewable;
    };
    // Polls f every 10 ms until it holds or ms pass, then calls f once more, so a condition that
    // turns true right at the deadline still counts.
    const auto within = [&](auto f, int ms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!f() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return f();
    };
    // ROUNDS sets the count; atoi gives 0 for text that is not a number, and then no round runs.
    int rounds = std::getenv("ROUNDS") ? std::atoi(std::getenv("ROUNDS")) : 20;
    int good = 0;
    for (int i = 0; i < rounds; ++i) {
        within(shownOwn, 3000);
        std::this_thread::sleep_for(std::chrono::milliseconds(std::rand() % 400));
        // Ends the window manager at a random moment; its destructor kills its process group and
        // waits for it.
        manager.reset();
        const bool ok = within(shownOwn, 5000);
        good += ok;
        {
            const ::Window x = icon();
            XWindowAttributes a{};
            XGetWindowAttributes(display, x, &a);
            ::Window root, parent = 0, *children = nullptr; unsigned count = 0;
            XQueryTree(display, x, &root, &parent, &children, &count);
            if (children) XFree(children);
            std::printf("round %d: %s map %d at %d,%d %dx%d parent %s\n", i + 1, ok ? "shown" : "NOT SHOWN", a.map_state, a.x, a.y, a.width, a.height, parent == root ? "root" : "other");
            std::fflush(stdout);
        }
        // A fresh manager of the same kind for the next round, which waits up to 20 s to frame its
        // probe window.
        manager = std::make_unique<WindowManagerProcess>(display, server->name(), GetParam());
        std::this_thread::sleep_for(std::chrono::milliseconds(std::rand() % 300));
    }
    std::printf("RESULT %d of %d\n", good, rounds);
    Shell_NotifyIconW(NIM_DELETE, &data);
}

// Runs for four managers, each named by managerName; fluxbox is not among them.
INSTANTIATE_TEST_SUITE_P(, MeasureTest, ::testing::Values(eWindowManager::Icewm, eWindowManager::Metacity, eWindowManager::Xfwm4, eWindowManager::Openbox), managerName);
}  // namespace
