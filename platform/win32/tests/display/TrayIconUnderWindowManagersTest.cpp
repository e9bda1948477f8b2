// The notification-area icon with no tray to dock in, under the window managers a user may run:
// its window never takes the keyboard, and no way the window manager offers of closing it (its
// close key, a pager's close, a close button's request) ends the program or takes the icon away.
#include "ManagedPresenterFixture.h"

#include "platform/testing/tray.h"

#include <shellapi.h>

namespace {

constexpr UINT kId = 5;

class TrayIconUnderWindowManagersTest : public ManagedPresenterTest {
protected:
    void TearDown() override {
        platform::testing::resetTray();
        ManagedPresenterTest::TearDown();
    }
};

TEST_P(TrayIconUnderWindowManagersTest, TheIconsWindowNeverTakesTheKeyboardAndNoCloseEndsTheProgram) {
    HWND owner = create(WS_POPUP, 0, 0, 10, 10);
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = owner;
    data.uID = kId;
    data.uFlags = NIF_MESSAGE | NIF_TIP;
    data.uCallbackMessage = WM_APP;
    std::char_traits<char16_t>::copy(data.szTip, u"Zentrel", 8);
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
    platform::testing::flushPresenter();
    const ::Window icon = platform::testing::presentedTrayIcon(owner, kId);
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
    EXPECT_EQ(platform::testing::presentedTrayIcon(owner, kId), icon);
    // Nothing of a frame's title bar and its close button: the window manager leaves it bare.
    const std::string extents = property(icon, "_NET_FRAME_EXTENTS");
    if (extents.size() == 4 * sizeof(long)) {
        EXPECT_EQ(reinterpret_cast<const long*>(extents.data())[2], 0) << "a title bar above the icon";
    }
    Shell_NotifyIconW(NIM_DELETE, &data);
}

INSTANTIATE_TEST_SUITE_P(, TrayIconUnderWindowManagersTest,
                         ::testing::Values(eWindowManager::Openbox, eWindowManager::Metacity, eWindowManager::Xfwm4),
                         managerName);

}  // namespace
