// The notification-area icon under the window managers a user may run. With no tray to dock in,
// its window never takes the keyboard, no way the window manager offers of closing it (its close
// key, a pager's close, a close button's request) ends the program or takes the icon away, and
// minimized it comes back. It follows the tray: one that starts later takes it in, and one that
// ends gives it back a window of its own in the screen's corner.
#include "ManagedPresenterFixture.h"
#include "SystemTray.h"

#include "platform/testing/tray.h"

#include <shellapi.h>

#include <optional>

namespace {

constexpr UINT kManagedIconId = 5;

class TrayIconUnderWindowManagersTest : public ManagedPresenterTest {
protected:
    void TearDown() override {
        platform::testing::resetTray();
        ManagedPresenterTest::TearDown();
    }

    // The icon, added; its X window.
    ::Window addIcon(NOTIFYICONDATAW& data) {
        data.cbSize = sizeof data;
        data.hWnd = create(WS_POPUP, 0, 0, 10, 10);
        data.uID = kManagedIconId;
        data.uFlags = NIF_MESSAGE | NIF_TIP;
        data.uCallbackMessage = WM_APP;
        std::char_traits<char16_t>::copy(data.szTip, u"Zentrel", 8);
        EXPECT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
        return icon(data);
    }
    static ::Window icon(const NOTIFYICONDATAW& data) {
        platform::testing::flushPresenter();
        return platform::testing::presentedTrayIcon(data.hWnd, kManagedIconId);
    }
    static ::Window parentOf(::Window x) {
        ::Window root, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, x, &root, &parent, &children, &count) && children) XFree(children);
        return parent;
    }
    // Waits up to 2 s (or as long as given) for the condition, the presenter taking what came
    // meanwhile.
    template <class Done>
    static bool within2s(Done done, std::chrono::milliseconds wait = std::chrono::seconds(2)) {
        const auto until = std::chrono::steady_clock::now() + wait;
        for (;;) {
            if (done()) return true;
            if (std::chrono::steady_clock::now() >= until) return false;
            platform::testing::flushPresenter();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
};

TEST_P(TrayIconUnderWindowManagersTest, TheIconsWindowNeverTakesTheKeyboardAndNoCloseEndsTheProgram) {
    HWND owner = create(WS_POPUP, 0, 0, 10, 10);
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = owner;
    data.uID = kManagedIconId;
    data.uFlags = NIF_MESSAGE | NIF_TIP;
    data.uCallbackMessage = WM_APP;
    std::char_traits<char16_t>::copy(data.szTip, u"Zentrel", 8);
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
    platform::testing::flushPresenter();
    const ::Window icon = platform::testing::presentedTrayIcon(owner, kManagedIconId);
    ASSERT_NE(icon, 0u);
    // The panel, shown and active, as the user closes it with the window manager's key.
    HWND panel = shown(WS_OVERLAPPEDWINDOW, 300, 200, u"Panel");
    SetActiveWindow(panel);
    managerBarrier();
    std::vector<std::string> focusedIcon;
    std::string endedAfter;
    const auto look = [&](const char* after) {
        managerBarrier();
        if (focused() == icon) focusedIcon.push_back(after);
        if (hungUp && endedAfter.empty()) endedAfter = after;
    };
    look("the start");

    chord({XK_Alt_L, XK_F4});
    look("the close key on the panel");
    chord({XK_Alt_L, XK_F4});
    look("the close key again");
    askToClose(icon);
    look("a pager's close");
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    sendToWindow(icon, close);
    look("the close button's request");

    EXPECT_TRUE(focusedIcon.empty()) << "the icon's window had the keyboard after " << focusedIcon.front();
    EXPECT_FALSE(hungUp) << "the program lost its display after " << endedAfter;
    EXPECT_TRUE(exists(icon)) << "the icon's window is gone";
    EXPECT_EQ(platform::testing::presentedTrayIcon(owner, kManagedIconId), icon);
    // Nothing of a frame's title bar and its close button: the window manager leaves it bare.
    const std::string extents = property(icon, "_NET_FRAME_EXTENTS");
    if (extents.size() == 4 * sizeof(long)) {
        EXPECT_EQ(reinterpret_cast<const long*>(extents.data())[2], 0) << "a title bar above the icon";
    }
    Shell_NotifyIconW(NIM_DELETE, &data);
}

// A tray that starts after the icon (a panel that comes up after the program started at login, a
// window manager with a tray started later) takes it in; a tray that ends (killed) gives it a
// window of its own again, as at a start without a tray: in the corner of the screen, bare.
TEST_P(TrayIconUnderWindowManagersTest, TheIconFollowsATrayThatComesAndGoes) {
    for (const bool trayFirst : {true, false}) {
        SCOPED_TRACE(trayFirst ? "a tray there before the icon" : "a tray started after the icon");
        std::optional<SystemTray> tray;
        if (trayFirst) tray.emplace(server->name());
        NOTIFYICONDATAW data{};
        const ::Window first = addIcon(data);
        ASSERT_NE(first, 0u);
        if (!trayFirst) {
            ASSERT_TRUE(within2s([&] { return viewable(first); })) << "the icon's own window is not shown";
            tray.emplace(server->name());
        }
        ASSERT_TRUE(tray->takesIn([&] { return icon(data); })) << "the tray was not asked to take the icon in";
        const ::Window docked = icon(data);
        EXPECT_TRUE(within2s([&] { return viewable(docked) && parentOf(docked) == tray->window(); }));
        if (!trayFirst) {
            EXPECT_FALSE(exists(first)) << "the icon's own window stays beside the docked one";
        }

        tray->end();
        const int width = DisplayWidth(display, DefaultScreen(display));
        const int height = DisplayHeight(display, DefaultScreen(display));
        ::Window own = 0;
        POINT at{};
        const bool back = within2s([&] {
            own = icon(data);
            at = xOrigin(own);
            return own != docked && viewable(own) && at.x == width - 32 && at.y == height - 32;
        });
        EXPECT_TRUE(back) << "after the tray ended, the icon's window " << std::hex << own << std::dec
                          << (own == docked ? " (the docked one)" : "") << (viewable(own) ? " shown" : " not shown")
                          << " at " << at.x << "," << at.y;
        EXPECT_FALSE(exists(docked)) << "the window the tray held is left to the window manager";
        const std::string extents = property(own, "_NET_FRAME_EXTENTS");
        if (extents.size() == 4 * sizeof(long)) {
            EXPECT_EQ(reinterpret_cast<const long*>(extents.data())[2], 0) << "a title bar above the icon";
        }
        Shell_NotifyIconW(NIM_DELETE, &data);
        DestroyWindow(data.hWnd);
    }
}

// It is in no task bar, so a window manager that lets the user minimize it (metacity does) would
// otherwise leave it gone for good.
TEST_P(TrayIconUnderWindowManagersTest, TheIconsWindowMinimizedComesBack) {
    NOTIFYICONDATAW data{};
    const ::Window x = addIcon(data);
    ASSERT_NE(x, 0u);
    ASSERT_TRUE(within2s([&] { return viewable(x); }));
    managerBarrier();
    // The manager minimizes it when it gets round to it, saying so in the window's WM_STATE
    // (openbox never does): the window is shown again after that.
    XSelectInput(display, x, PropertyChangeMask);
    XIconifyWindow(display, x, DefaultScreen(display));
    XSync(display, False);
    const Atom wmState = XInternAtom(display, "WM_STATE", False);
    XEvent changed;
    const auto minimized = [&] {
        return XCheckTypedWindowEvent(display, x, PropertyNotify, &changed) && changed.xproperty.atom == wmState;
    };
    const auto normal = [&] {
        const std::string state = property(x, "WM_STATE");
        return state.size() >= sizeof(long) && *reinterpret_cast<const long*>(state.data()) == NormalState;
    };
    if (within2s(minimized, std::chrono::seconds(1))) {
        EXPECT_TRUE(within2s([&] { return viewable(x) && normal(); })) << "the icon's window stays minimized";
    }
    EXPECT_EQ(icon(data), x);
    Shell_NotifyIconW(NIM_DELETE, &data);
}

INSTANTIATE_TEST_SUITE_P(, TrayIconUnderWindowManagersTest,
                         ::testing::Values(eWindowManager::Openbox, eWindowManager::Metacity, eWindowManager::Xfwm4),
                         managerName);

}  // namespace
