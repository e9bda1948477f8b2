#include "QV/UIA/TrayIcon.h"

#include "UiaFixture.h"

#include <shellapi.h>

#include <algorithm>
#include <string>

namespace pt = platform::testing;
using QV::UIA::TrayIcon;
using QV::UIA::eEvent;
using QV::UIA::eMenuItemFlags;

namespace {

// Records the commands it receives; handles those in `handled`.
class CommandTarget : public QV::UIA::EventTarget {
public:
    std::vector<std::uint32_t> commands;
    std::vector<std::uint32_t> handled;
    std::function<void(std::uint32_t)> onCommand;
    bool handleEvent(int event, void* data, std::intptr_t) override {
        if (event != +eEvent::Command) return false;
        const std::uint32_t id = *static_cast<std::uint32_t*>(data);
        commands.push_back(id);
        if (onCommand) onCommand(id);
        return std::find(handled.begin(), handled.end(), id) != handled.end();
    }
};

class TrayIconTest : public UiaTest {
protected:
    void SetUp() override {
        UiaTest::SetUp();
        pt::resetTray();
        pt::traceMessages(true);
        TrayIcon::getInstance().clearMenu();
    }
    void TearDown() override {
        TrayIcon::getInstance().remove();
        TrayIcon::getInstance().clearMenu();
        pt::resetTray();
        UiaTest::TearDown();
    }
    static TrayIcon& tray() { return TrayIcon::getInstance(); }
    // The menu as TrackPopupMenu saw it: each item's text with "*" for the default one, "-" for
    // a separator and "[...]" around a sub-menu.
    static std::u16string describe(HMENU menu) {
        std::u16string out;
        for (int i = 0; i < GetMenuItemCount(menu); ++i) {
            if (!out.empty()) out += u",";
            const UINT state = GetMenuState(menu, i, MF_BYPOSITION);
            if (state & MF_SEPARATOR) {
                out += u"-";
                continue;
            }
            char16_t text[64] = {};
            MENUITEMINFOW mii{};
            mii.cbSize = sizeof mii;
            mii.fMask = MIIM_STRING;
            mii.dwTypeData = text;
            mii.cch = 64;
            GetMenuItemInfoW(menu, i, TRUE, &mii);
            out += text;
            if (state & MF_DEFAULT) out += u"*";
            if (HMENU sub = GetSubMenu(menu, i)) out += u"[" + describe(sub) + u"]";
        }
        return out;
    }
};

}  // namespace

TEST_F(TrayIconTest, ShowsTheIconWithItsNotificationData) {
    ASSERT_TRUE(tray().show(nullptr, u"SYSTEMTRAY", u"Control panel"));
    auto icons = pt::trayIcons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].window, tray().getWindow());
    EXPECT_EQ(icons[0].id, 1u);
    EXPECT_EQ(icons[0].flags, static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP));
    EXPECT_EQ(icons[0].callbackMessage, 0x8002u);
    EXPECT_NE(icons[0].icon, nullptr);
    pt::tIconIdentity identity{};
    ASSERT_TRUE(pt::iconIdentity(icons[0].icon, identity));
    EXPECT_EQ(identity.name, u"SYSTEMTRAY");
    EXPECT_EQ(icons[0].tip, u"Control panel");

    char16_t className[32] = {};
    GetClassNameW(tray().getWindow(), className, 32);
    EXPECT_EQ(std::u16string(className), u"SysTrayWndClass");
    EXPECT_FALSE(IsWindowVisible(tray().getWindow()));

    EXPECT_TRUE(tray().update(nullptr, u"Other"));
    EXPECT_EQ(pt::trayIcons()[0].tip, u"Other");

    tray().remove();
    EXPECT_TRUE(pt::trayIcons().empty());
    EXPECT_EQ(tray().getWindow(), nullptr);
    EXPECT_FALSE(tray().update(nullptr, u"gone"));
}

TEST_F(TrayIconTest, TipsAreCutToTheirRoom) {
    const std::u16string x126(126, u'x');
    struct tCase {
        std::u16string tip;
        std::u16string shown;
    } cases[] = {
        {x126, x126},
        {x126 + u"y", x126},
        {std::u16string(125, u'x') + u"\xD83D\xDE00", std::u16string(125, u'x')},  // no half pair
        {std::u16string(124, u'x') + u"\xD83D\xDE00", std::u16string(124, u'x') + u"\xD83D\xDE00"},
    };
    for (const tCase& c : cases) {
        ASSERT_TRUE(tray().show(nullptr, nullptr, c.tip.c_str()));
        EXPECT_EQ(pt::trayIcons()[0].tip, c.shown) << c.tip.size();
        EXPECT_EQ(pt::trayIcons()[0].flags, static_cast<UINT>(NIF_MESSAGE | NIF_TIP));
    }
}

TEST_F(TrayIconTest, ModelEditing) {
    tray().addMenuItem(-1, u"Show", 10, 0, 0);
    tray().addMenuItem(-1, u"Exit", 30002, 0, 0);
    tray().addMenuItem(0, u"First", 5, 0, 0);          // position 0 goes before the old first
    tray().addMenuItem(-1, u"Options", 20, 0, 0);
    tray().addMenuItem(-1, u"Sound", 21, 0, 20);       // under Options
    tray().addMenuSeparator(0, 20);
    tray().addMenuItem(-1, u"Lost", 40, 0, 999);       // no such parent: top level
    tray().addMenuItem(99, u"Far", 41, 0, 0);          // past the end: appended
    const auto& items = tray().getItems();
    std::vector<std::uint32_t> ids;
    for (const auto& i : items) ids.push_back(i.commandId);
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{5, 10, 30002, 20, 40, 41}));
    ASSERT_EQ(items[3].children.size(), 2u);
    EXPECT_TRUE(items[3].children[0].separator);
    EXPECT_EQ(items[3].children[1].commandId, 21u);

    auto copy = items;
    EXPECT_EQ(TrayIcon::findMenuItem(copy, 21), &copy[3].children[1]);
    EXPECT_EQ(TrayIcon::findMenuItem(copy, 77), nullptr);

    tray().setDoubleClickCommand(10);
    tray().setBeforeMenuCommand(11);
    tray().clearMenu();
    EXPECT_TRUE(tray().getItems().empty());
    EXPECT_EQ(tray().getDoubleClickCommand(), 0u);
    EXPECT_EQ(tray().getBeforeMenuCommand(), 0u);
}

// The whole life of the icon as the user meets it.
TEST_F(TrayIconTest, Script) {
    auto& application = attach();
    CommandTarget target;
    target.handled = {10, 21, 30};
    ASSERT_TRUE(tray().show(&target, u"SYSTEMTRAY", u"Tip"));
    const HWND window = tray().getWindow();
    tray().addMenuItem(-1, u"Show", 10, 0, 0);
    tray().addMenuItem(-1, u"Options", 20, 0, 0);
    tray().addMenuItem(-1, u"Sound", 21, 0, 20);
    tray().addMenuItem(-1, u"Quiet", 22, +eMenuItemFlags::Checked, 20);
    tray().addMenuSeparator(-1, 0);
    tray().addMenuItem(-1, u"Exit", 50, 0, 0);
    tray().setDoubleClickCommand(21);
    tray().setBeforeMenuCommand(30);

    // The tool tip.
    EXPECT_EQ(pt::trayIcons()[0].tip, u"Tip");

    // A left double-click sends the double-click command; a plain click does nothing.
    ASSERT_TRUE(pt::clickTrayIcon(window, 1, {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}));
    pt::pumpUntilIdle();
    EXPECT_EQ(target.commands, std::vector<std::uint32_t>{21});

    // The right button: the before-menu command, then the menu at the cursor, whose choice the
    // target does not handle and so goes on to the application. Timers run while it is open.
    target.commands.clear();
    application.seen.clear();
    SetTimer(window, 77, 40, nullptr);
    std::u16string shown;
    pt::answerNextPopupMenu(50, [&] {
        shown = describe(pt::popupMenuCalls().back().menu);
        pt::runFor(100);
    });
    pt::clearMessageTrace();
    ASSERT_TRUE(pt::clickTrayIcon(window, 1, {WM_RBUTTONDOWN, WM_RBUTTONUP}, POINT{1500, 1070}));
    pt::pumpUntilIdle();
    KillTimer(window, 77);
    EXPECT_EQ(shown, u"Show,Options[Sound*,Quiet],-,Exit");
    EXPECT_EQ(target.commands, (std::vector<std::uint32_t>{30, 50}));
    ASSERT_FALSE(application.seen.empty());
    EXPECT_EQ(application.seen.back().event, +eEvent::Command);
    auto call = pt::popupMenuCalls().back();
    EXPECT_EQ(call.flags, static_cast<UINT>(TPM_RIGHTBUTTON | TPM_RETURNCMD));
    EXPECT_EQ(call.x, 1500);
    EXPECT_EQ(call.y, 1070);
    EXPECT_EQ(call.owner, window);
    EXPECT_FALSE(IsMenu(call.menu));  // destroyed with its sub-menu once closed
    // The tray window comes to the front, then the menu loop runs with the timer served inside
    // it, then the empty message; no WM_COMMAND.
    auto numbers = pt::messageNumbers(window, {WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_NCACTIVATE,
                                               WM_ACTIVATEAPP, WM_SETFOCUS, WM_KILLFOCUS});
    EXPECT_EQ(numbers, (std::vector<UINT>{0x8002, 0x8002, WM_ACTIVATE, WM_ENTERMENULOOP, WM_INITMENU, WM_INITMENUPOPUP,
                                          WM_TIMER, WM_TIMER, WM_EXITMENULOOP, WM_NULL}));

    // Clicking elsewhere chooses nothing: only the before-menu command.
    target.commands.clear();
    ASSERT_TRUE(pt::clickTrayIcon(window, 1, {WM_RBUTTONUP}));
    pt::pumpUntilIdle();
    EXPECT_EQ(target.commands, std::vector<std::uint32_t>{30});

    // The shell restarts: the icon comes back with the same data.
    pt::restartNotificationArea();
    EXPECT_TRUE(pt::trayIcons().empty());
    pt::pumpUntilIdle();
    auto icons = pt::trayIcons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].window, window);
    EXPECT_EQ(icons[0].tip, u"Tip");
    EXPECT_EQ(icons[0].flags, static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP));

    // Removed: the icon, the window and the class are gone.
    tray().remove();
    EXPECT_TRUE(pt::trayIcons().empty());
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(UnregisterClassW(u"SysTrayWndClass", nullptr));
}

TEST_F(TrayIconTest, AnEmptyModelShowsNoMenuAndAFailedAddComesBackWithTheShell) {
    CommandTarget target;
    tray().setBeforeMenuCommand(30);
    pt::failTrayAdds(1);
    EXPECT_FALSE(tray().show(&target, nullptr, u"Tip"));
    EXPECT_TRUE(pt::trayIcons().empty());
    EXPECT_FALSE(tray().update(nullptr, u"Tip"));

    // The callback still reaches the window; with no items no menu opens.
    PostMessageW(tray().getWindow(), 0x8002, 1, WM_RBUTTONUP);
    pt::pumpUntilIdle();
    EXPECT_EQ(target.commands, std::vector<std::uint32_t>{30});
    EXPECT_TRUE(pt::popupMenuCalls().empty());

    pt::restartNotificationArea();
    pt::pumpUntilIdle();
    ASSERT_EQ(pt::trayIcons().size(), 1u);
    EXPECT_EQ(pt::trayIcons()[0].tip, u"Tip");
}
