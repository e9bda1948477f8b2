#include "UserFixture.h"

#include <shellapi.h>

#include <algorithm>
#include <string>

namespace pt = platform::testing;

namespace {

class NotifyIconTest : public UserTest {
protected:
    void SetUp() override {
        UserTest::SetUp();
        pt::resetTray();
    }
    void TearDown() override {
        pt::resetTray();
        UserTest::TearDown();
    }
    static NOTIFYICONDATAW data(HWND hwnd, UINT id, UINT flags = NIF_MESSAGE, const char16_t* tip = nullptr) {
        NOTIFYICONDATAW d{};
        d.cbSize = NOTIFYICONDATAW_V3_SIZE;
        d.hWnd = hwnd;
        d.uID = id;
        d.uFlags = flags;
        d.uCallbackMessage = 0x8002;
        if (tip) std::copy(tip, tip + std::char_traits<char16_t>::length(tip), d.szTip);
        return d;
    }
};

}  // namespace

TEST_F(NotifyIconTest, AddModifyDeleteKeepOneRecordPerWindowAndId) {
    HWND w = create(0, 0, 0, 1, 1);
    auto one = data(w, 1, NIF_MESSAGE | NIF_ICON | NIF_TIP, u"first");
    auto two = data(w, 2);
    EXPECT_TRUE(Shell_NotifyIconW(NIM_ADD, &one));
    EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &one));  // (window, id) is there already
    EXPECT_TRUE(Shell_NotifyIconW(NIM_ADD, &two));
    auto icons = pt::trayIcons();
    ASSERT_EQ(icons.size(), 2u);
    EXPECT_EQ(icons[0].tip, u"first");
    EXPECT_EQ(icons[0].icon, nullptr);  // shown without an icon
    EXPECT_EQ(icons[0].flags, static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP));

    auto tip = data(w, 1, NIF_TIP, u"second");
    EXPECT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &tip));
    EXPECT_EQ(pt::trayIcons()[0].tip, u"second");
    EXPECT_TRUE(Shell_NotifyIconW(NIM_DELETE, &one));
    EXPECT_FALSE(Shell_NotifyIconW(NIM_DELETE, &one));
    EXPECT_FALSE(Shell_NotifyIconW(NIM_MODIFY, &one));
    EXPECT_EQ(pt::trayIcons().size(), 1u);
}

TEST_F(NotifyIconTest, RefusesBadRecordsAndInjectedFailures) {
    HWND w = create(0, 0, 0, 1, 1);
    auto d = data(w, 1);
    d.cbSize = 500;
    EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &d));
    EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, nullptr));
    auto noWindow = data(reinterpret_cast<HWND>(0x7777), 1);
    EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &noWindow));
    // A tip that fills its array without a terminator is read no further than the array, and
    // kept as the shell keeps any tip: the array less its terminator.
    auto full = data(w, 1, NIF_TIP);
    std::fill(std::begin(full.szTip), std::end(full.szTip), u'x');
    pt::failTrayAdds(1);
    EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &full));
    EXPECT_TRUE(Shell_NotifyIconW(NIM_ADD, &full));
    EXPECT_EQ(pt::trayIcons()[0].tip, std::u16string(127, u'x'));
}

TEST_F(NotifyIconTest, AnIconLeavesWithItsWindowAndKeepsItsVersion) {
    HWND owner = create(0, 0, 0, 1, 1);
    HWND other = create(0, 0, 0, 1, 1);
    auto d = data(owner, 1);
    auto kept = data(other, 1);
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &d));
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &kept));
    d.uVersion = 4;
    EXPECT_TRUE(Shell_NotifyIconW(NIM_SETVERSION, &d));
    EXPECT_EQ(pt::trayIcons()[0].version, 4u);
    auto missing = data(owner, 2);
    EXPECT_FALSE(Shell_NotifyIconW(NIM_SETVERSION, &missing));

    DestroyWindow(owner);
    auto icons = pt::trayIcons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].window, other);
    EXPECT_FALSE(Shell_NotifyIconW(NIM_DELETE, &d));
}

TEST_F(NotifyIconTest, RegisteredMessagesAreSharedByName) {
    const UINT created = RegisterWindowMessageW(u"TaskbarCreated");
    EXPECT_GE(created, 0xC000u);
    EXPECT_LE(created, 0xFFFFu);
    EXPECT_EQ(RegisterWindowMessageW(u"taskbarcreated"), created);
    EXPECT_NE(RegisterWindowMessageW(u"SomethingElse"), created);
    EXPECT_EQ(RegisterWindowMessageW(u""), 0u);
    EXPECT_EQ(RegisterWindowMessageW(nullptr), 0u);
}

TEST_F(NotifyIconTest, ClicksPostTheCallbackMessageWithTheMouseMessage) {
    HWND w = create(0, 0, 0, 1, 1);
    auto d = data(w, 7);
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &d));
    pt::clearMessageTrace();
    EXPECT_TRUE(pt::clickTrayIcon(w, 7, {WM_RBUTTONDOWN, WM_RBUTTONUP}, POINT{1700, 1050}));
    EXPECT_FALSE(pt::clickTrayIcon(w, 8, {WM_RBUTTONUP}));
    pt::pumpUntilIdle();
    auto trace = pt::messageTrace(w);
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[0].message, 0x8002u);
    EXPECT_EQ(trace[0].wParam, 7u);
    EXPECT_EQ(trace[0].lParam, WM_RBUTTONDOWN);
    EXPECT_EQ(trace[1].lParam, WM_RBUTTONUP);
    POINT cursor{};
    GetCursorPos(&cursor);
    EXPECT_EQ(cursor.x, 1700);
    EXPECT_EQ(cursor.y, 1050);

    // Without NIF_MESSAGE the shell has nothing to post.
    auto silent = data(w, 9, NIF_TIP, u"quiet");
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &silent));
    EXPECT_FALSE(pt::clickTrayIcon(w, 9, {WM_RBUTTONUP}));
}

TEST_F(NotifyIconTest, RestartForgetsTheIconsAndTellsTopLevelWindowsOnly) {
    HWND top = create(0, 0, 0, 1, 1);
    HWND messageOnly = CreateWindowExW(0, u"Recording", u"", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr, nullptr);
    auto d = data(top, 1);
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &d));
    pt::clearMessageTrace();
    pt::restartNotificationArea();
    EXPECT_TRUE(pt::trayIcons().empty());
    pt::pumpUntilIdle();
    const UINT created = RegisterWindowMessageW(u"TaskbarCreated");
    EXPECT_EQ(messagesOf(top), std::vector<UINT>{created});
    EXPECT_TRUE(messagesOf(messageOnly).empty());
}
