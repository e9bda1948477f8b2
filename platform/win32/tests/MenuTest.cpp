#include "UserFixture.h"

#include <dbt.h>

#include <cstring>
#include <functional>

namespace pt = platform::testing;

using MenuTest = UserTest;

namespace {

MENUITEMINFOW item(UINT id, const char16_t* text, UINT state = 0, ULONG_PTR data = 0) {
    MENUITEMINFOW mii{};
    mii.cbSize = sizeof mii;
    mii.fMask = MIIM_STATE | MIIM_ID | MIIM_DATA | MIIM_STRING | MIIM_FTYPE;
    mii.fType = MFT_STRING;
    mii.fState = state;
    mii.wID = id;
    mii.dwItemData = data;
    mii.dwTypeData = const_cast<LPWSTR>(reinterpret_cast<LPCWSTR>(text));
    return mii;
}

}  // namespace

TEST_F(MenuTest, ItemsStatesAndLookupByCommand) {
    HMENU bar = CreateMenu();
    HMENU file = CreatePopupMenu();
    HMENU recent = CreatePopupMenu();
    auto open = item(10, u"Open", MFS_CHECKED, 0x20000041);
    auto exit = item(20, u"Exit", MFS_GRAYED);
    auto deep = item(30, u"Deep");
    InsertMenuItemW(file, UINT(-1), TRUE, &open);
    InsertMenuW(file, UINT(-1), MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
    InsertMenuItemW(recent, 0, TRUE, &deep);
    InsertMenuW(file, UINT(-1), MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(recent), u"Recent");
    InsertMenuItemW(file, 99, TRUE, &exit);  // past the end appends
    InsertMenuW(bar, 0, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(file), u"File");

    EXPECT_EQ(GetMenuItemCount(file), 4);
    EXPECT_EQ(GetMenuItemID(file, 0), 10u);
    EXPECT_EQ(GetMenuItemID(file, 2), UINT(-1));
    EXPECT_EQ(GetMenuState(file, 1, MF_BYPOSITION) & MF_SEPARATOR, static_cast<UINT>(MF_SEPARATOR));
    EXPECT_EQ(GetMenuState(file, 2, MF_BYPOSITION), static_cast<UINT>(MF_POPUP | (1 << 8)));
    EXPECT_EQ(GetMenuState(file, 9, MF_BYPOSITION), UINT(-1));
    EXPECT_EQ(GetSubMenu(bar, 0), file);

    // By command the search goes into sub-menus.
    EXPECT_EQ(CheckMenuItem(bar, 10, MF_UNCHECKED), static_cast<DWORD>(MF_CHECKED));
    EXPECT_EQ(CheckMenuItem(bar, 30, MF_CHECKED), static_cast<DWORD>(MF_UNCHECKED));
    EXPECT_EQ(GetMenuState(recent, 0, MF_BYPOSITION) & MF_CHECKED, static_cast<UINT>(MF_CHECKED));
    EXPECT_EQ(CheckMenuItem(bar, 31, MF_CHECKED), DWORD(-1));
    EXPECT_EQ(EnableMenuItem(bar, 20, MF_ENABLED), static_cast<BOOL>(MF_GRAYED | MF_DISABLED));
    EXPECT_EQ(EnableMenuItem(bar, 20, MF_GRAYED), 0);
    EXPECT_EQ(EnableMenuItem(bar, 99, MF_GRAYED), -1);

    MENUITEMINFOW got{};
    got.cbSize = sizeof got;
    got.fMask = MIIM_SUBMENU | MIIM_DATA | MIIM_FTYPE | MIIM_ID;
    ASSERT_TRUE(GetMenuItemInfoW(file, 0, TRUE, &got));
    EXPECT_EQ(got.dwItemData, 0x20000041u);
    EXPECT_EQ(got.wID, 10u);
    EXPECT_EQ(got.hSubMenu, nullptr);

    ASSERT_TRUE(DestroyMenu(bar));
    EXPECT_FALSE(IsMenu(file));
    EXPECT_FALSE(IsMenu(recent));
}

TEST_F(MenuTest, MenuBarAndSystemMenuChoices) {
    HWND w = create(0xCF0000 | WS_VISIBLE, 0, 0, 400, 300);
    HMENU bar = CreateMenu();
    HMENU view = CreatePopupMenu();
    AppendMenuW(view, MF_STRING, 40, u"Big");
    AppendMenuW(view, MF_STRING | MF_GRAYED, 41, u"Small");
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(view), u"View");
    SetMenu(w, bar);
    pt::pumpUntilIdle();
    pt::clearMessageTrace();

    EXPECT_TRUE(pt::chooseMenuCommand(w, 40));
    EXPECT_FALSE(pt::chooseMenuCommand(w, 41));
    pt::pumpUntilIdle();
    auto trace = pt::messageTrace(w);
    ASSERT_EQ(trace.size(), 3u);
    EXPECT_EQ(trace[0].message, static_cast<UINT>(WM_INITMENUPOPUP));
    EXPECT_EQ(trace[0].wParam, reinterpret_cast<WPARAM>(view));
    EXPECT_EQ(trace[2].message, static_cast<UINT>(WM_COMMAND));
    EXPECT_EQ(trace[2].wParam, 40u);

    HMENU system = GetSystemMenu(w, FALSE);
    EXPECT_EQ(GetMenuItemCount(system), 7);
    EXPECT_EQ(GetSystemMenu(w, FALSE), system);
    InsertMenuW(system, UINT(-1), MF_BYPOSITION | MF_STRING, 30301, u"&Zoom Window");
    pt::clearMessageTrace();
    EXPECT_TRUE(pt::chooseSystemMenuCommand(w, 30301));
    pt::pumpUntilIdle();
    trace = pt::messageTrace(w);
    EXPECT_EQ(HIWORD(trace[0].lParam), TRUE);
    EXPECT_EQ(trace.back().message, static_cast<UINT>(WM_SYSCOMMAND));
    EXPECT_EQ(trace.back().wParam, 30301u);

    EXPECT_TRUE(pt::chooseSystemMenuCommand(w, SC_MAXIMIZE));
    pt::pumpUntilIdle();
    EXPECT_TRUE(IsZoomed(w));
}

// What opens the menu bar: a press on the bar, Alt or F10 pressed and released alone, Alt with a
// letter. Without a display the menu loop itself does not run.
TEST_F(MenuTest, ThePressOnTheBarAndTheMenuKeysAskForTheMenuLoop) {
    HWND w = create(WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, 0, 0, 300, 200);
    HMENU bar = CreateMenu();
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(CreatePopupMenu()), u"&File");
    SetMenu(w, bar);
    SetForegroundWindow(w);
    pt::pumpUntilIdle();
    POINT client{0, 0};
    ClientToScreen(w, &client);
    const POINT onBar{client.x + 10, client.y - GetSystemMetrics(SM_CYMENU) / 2};
    struct Row {
        WPARAM command;
        LPARAM lParam;
        bool operator==(const Row& o) const { return command == o.command && lParam == o.lParam; }
    };
    const struct {
        const char* name;
        std::function<void()> input;
        std::vector<Row> expected;
    } cases[] = {
        {"a press on the bar", [&] { pt::mouseButton(VK_LBUTTON, true, onBar.x, onBar.y); },
         {{SC_MOUSEMENU + HTMENU, MAKELPARAM(onBar.x, onBar.y)}}},
        {"Alt alone", [] { pt::pressKey(VK_MENU); }, {{SC_KEYMENU, 0}}},
        {"the left Alt alone", [] { pt::pressKey(VK_LMENU); }, {{SC_KEYMENU, 0}}},
        {"F10 alone", [] { pt::pressKey(VK_F10); }, {{SC_KEYMENU, 0}}},
        {"Alt with F", [] {
             pt::keyDown(VK_MENU);
             pt::pressKey('F');
             pt::keyUp(VK_MENU);
         }, {{SC_KEYMENU, 'f'}}},
        {"Alt with a click between", [&] {
             pt::keyDown(VK_MENU);
             pt::mouseClick(VK_LBUTTON, client.x + 50, client.y + 50);
             pt::keyUp(VK_MENU);
         }, {}},
        {"a press in the client area", [&] { pt::mouseClick(VK_LBUTTON, client.x + 50, client.y + 50); }, {}},
        {"a press on the frame below it", [&] {
             RECT r;
             GetWindowRect(w, &r);
             pt::mouseClick(VK_LBUTTON, client.x + 50, r.bottom - 1);
         }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pt::clearMessageTrace();
        c.input();
        pt::pumpUntilIdle();
        pt::mouseButton(VK_LBUTTON, false, client.x + 50, client.y + 50);
        pt::pumpUntilIdle();
        std::vector<Row> rows;
        bool pressOnBar = false;
        for (const auto& m : pt::messageTrace(w)) {
            if (m.message == WM_SYSCOMMAND) rows.push_back(Row{m.wParam, m.lParam});
            if (m.message == WM_NCLBUTTONDOWN) pressOnBar = m.wParam == HTMENU;
        }
        EXPECT_TRUE(rows == c.expected) << rows.size();
        EXPECT_EQ(pressOnBar, !c.expected.empty() && c.expected[0].command == SC_MOUSEMENU + HTMENU);
    }
}

TEST_F(MenuTest, TrackPopupMenuAnswersFromTheScriptAndRunsTimers) {
    HWND owner = CreateWindowExW(0, u"Recording", u"tray", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr, nullptr);
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 1, u"Show");
    AppendMenuW(menu, MF_STRING | MF_GRAYED, 2, u"Hide");
    SetTimer(owner, 5, 40, nullptr);
    pt::clearMessageTrace();
    pt::answerNextPopupMenu(1, [] { pt::runFor(100); });
    pt::answerNextPopupMenu(2);
    EXPECT_EQ(TrackPopupMenu(menu, TPM_RIGHTBUTTON | TPM_RETURNCMD, 10, 20, 0, owner, nullptr), 1);
    EXPECT_EQ(TrackPopupMenu(menu, TPM_RIGHTBUTTON | TPM_RETURNCMD, 10, 20, 0, owner, nullptr), 0);  // greyed
    EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 10, 20, 0, owner, nullptr), 0);                     // cancelled
    auto numbers = messagesOf(owner);
    EXPECT_EQ(std::count(numbers.begin(), numbers.end(), static_cast<UINT>(WM_TIMER)), 2);
    EXPECT_EQ(numbers.front(), static_cast<UINT>(WM_ENTERMENULOOP));
    auto calls = pt::popupMenuCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].owner, owner);
    EXPECT_EQ(calls[0].flags, static_cast<UINT>(TPM_RIGHTBUTTON | TPM_RETURNCMD));
    EXPECT_EQ(calls[0].y, 20);
}

TEST_F(MenuTest, DeviceBroadcastsReachTheirWindows) {
    const GUID ours{0x12345678, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}};
    platform::Guid ourGuid;
    std::memcpy(&ourGuid, &ours, sizeof ours);
    const platform::Guid other{0x9, 0, 0, {}};

    HWND plain = create(0, 0, 0, 1, 1);
    HWND forOurs = create(0, 0, 0, 1, 1);
    HWND forAll = create(0, 0, 0, 1, 1);
    HWND hidden = CreateWindowExW(0, u"Recording", u"", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr, nullptr);
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = ours;
    HDEVNOTIFY one = RegisterDeviceNotificationW(forOurs, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    HDEVNOTIFY two = RegisterDeviceNotificationW(forAll, &filter, DEVICE_NOTIFY_ALL_INTERFACE_CLASSES);
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    pt::failCall(pt::eUserCall::RegisterDeviceNotification);
    EXPECT_EQ(RegisterDeviceNotificationW(plain, &filter, 0), nullptr);

    std::vector<std::pair<HWND, std::u16string>> heard;
    answers()[WM_DEVICECHANGE] = [&heard](HWND hwnd, WPARAM event, LPARAM lParam) {
        auto* header = reinterpret_cast<DEV_BROADCAST_HDR*>(lParam);
        if (header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE) {
            auto* record = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(lParam);
            heard.emplace_back(hwnd, std::u16string(reinterpret_cast<const char16_t*>(record->dbcc_name)));
        } else {
            auto* volume = reinterpret_cast<DEV_BROADCAST_VOLUME*>(lParam);
            heard.emplace_back(hwnd, event == DBT_DEVICEARRIVAL ? u"+" + std::u16string(1, char16_t(volume->dbcv_unitmask))
                                                                : u"-");
        }
        return LRESULT(TRUE);
    };
    pt::deviceInterfaceChange(true, ourGuid, u"\\\\?\\usb#ours");
    pt::deviceInterfaceChange(false, other, u"\\\\?\\usb#other");
    EXPECT_EQ(heard, (std::vector<std::pair<HWND, std::u16string>>{
                         {forOurs, u"\\\\?\\usb#ours"}, {forAll, u"\\\\?\\usb#ours"}, {forAll, u"\\\\?\\usb#other"}}));

    heard.clear();
    UnregisterDeviceNotification(two);
    pt::volumeChange(true, 0x50);
    EXPECT_EQ(heard.size(), 3u);  // every top-level window, not the message-only one
    for (auto& h : heard) EXPECT_NE(h.first, hidden);
    EXPECT_EQ(heard[0].second, u"+P");
}
