// The menu loops as they run on a display, with a presenter that stands in for it: keys come
// from the thread's queue (typed and posted alike), the owner hears of the loop in Win32's order,
// EndMenu and WM_CANCELMODE end it, and the default item is marked for the bold face.
#include "FakePresenter.h"
#include "UserFixture.h"

#include <functional>
#include <memory>
#include <utility>

namespace pt = platform::testing;
using Kind = platform::user32::tMenuInput::eKind;

namespace {

// Posted last: a loop that missed its keys would run for ever, so this takes its owner away,
// which ends any loop (and shows in the test as a window gone).
constexpr UINT kGiveUp = WM_APP + 99;
// Posted to run a step of the test while the loop runs.
constexpr UINT kStep = WM_APP + 1;

struct tPosted {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

tPosted down(UINT vk) { return {WM_KEYDOWN, vk, 1}; }
tPosted up(UINT vk) { return {WM_KEYUP, vk, LPARAM(0xC0000001)}; }
tPosted sysDown(UINT vk) { return {WM_SYSKEYDOWN, vk, LPARAM(1 | (1 << 29))}; }
tPosted sysUp(UINT vk) { return {WM_SYSKEYUP, vk, LPARAM(0xC0000001 | (1 << 29))}; }
tPosted typed(char16_t c) { return {WM_CHAR, c, 1}; }

}  // namespace

namespace {

struct tRow {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

bool operator==(const tRow& a, const tRow& b) { return a.message == b.message && a.wParam == b.wParam && a.lParam == b.lParam; }

std::ostream& operator<<(std::ostream& os, const tRow& r) {
    return os << "{0x" << std::hex << r.message << ", 0x" << r.wParam << ", 0x" << r.lParam << std::dec << "}";
}

}  // namespace

class MenuLoopTest : public UserTest {
protected:
    void SetUp() override {
        UserTest::SetUp();
        auto fake = std::make_unique<FakePresenter>();
        display = fake.get();
        platform::user32::usePresenter(std::move(fake));
        owner = create(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 400, 300);
        SetForegroundWindow(owner);
        menu = CreatePopupMenu();
        sub = CreatePopupMenu();
        AppendMenuW(menu, MF_STRING, 1, u"&Show");
        AppendMenuW(menu, MF_STRING, 2, u"&Hide");
        AppendMenuW(sub, MF_STRING, 4, u"&Deep");
        AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), u"&More");
        AppendMenuW(menu, MF_STRING, 3, u"&Quit");
        answers()[kGiveUp] = [](HWND h, WPARAM, LPARAM) {
            DestroyWindow(h);
            return LRESULT(0);
        };
        // Typed keys come after posted messages: their give-up is a typed F12.
        answers()[WM_KEYDOWN] = [](HWND h, WPARAM wParam, LPARAM lParam) {
            if (wParam == VK_F12) DestroyWindow(h);
            return wParam == VK_F12 ? LRESULT(0) : DefWindowProcW(h, WM_KEYDOWN, wParam, lParam);
        };
        pt::pumpUntilIdle();
        pt::clearMessageTrace();
    }
    void TearDown() override {
        platform::user32::stopPresenter();
        UserTest::TearDown();
    }

    void post(const std::vector<tPosted>& messages) {
        for (const tPosted& m : messages) PostMessageW(owner, m.message, m.wParam, m.lParam);
        PostMessageW(owner, kGiveUp, 0, 0);
    }
    // The loop ended by itself: the owner is still there. What the loop left of the keys and
    // the give-up message is taken away unseen.
    bool endedByItself() {
        if (!IsWindow(owner)) return false;
        MSG m;
        while (PeekMessageW(&m, nullptr, kGiveUp, kGiveUp, PM_REMOVE) ||
               PeekMessageW(&m, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {}
        return true;
    }
    // Dispatches until the give-up message is next: a menu loop run inside one of the messages
    // has taken what it could, and the command it posted comes after.
    static void dispatchUntilGiveUp() {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE) && m.message != kGiveUp)
            if (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    }
    // The owner's messages that tell of the menu loop, in order.
    std::vector<tRow> loopMessages() {
        std::vector<tRow> out;
        for (const auto& t : pt::messageTrace(owner))
            if (t.message == WM_ENTERMENULOOP || t.message == WM_EXITMENULOOP || t.message == WM_INITMENU ||
                t.message == WM_INITMENUPOPUP || t.message == WM_COMMAND || t.message == WM_SYSCOMMAND)
                out.push_back(tRow{t.message, t.wParam, t.lParam});
        return out;
    }

    FakePresenter* display = nullptr;
    HWND owner = nullptr;
    HMENU menu = nullptr;
    HMENU sub = nullptr;
};

TEST_F(MenuLoopTest, PostedAndTypedKeysDriveThePopupMenuNotTheWindow) {
    const struct {
        const char* name;
        std::vector<tPosted> posted;
        std::function<void()> typedKeys;
        UINT expected;
    } cases[] = {
        {"Down, Down, Return", {down(VK_DOWN), down(VK_DOWN), down(VK_RETURN)}, nullptr, 2},
        {"a character", {typed(u'q')}, nullptr, 3},
        {"a key whose character is an item's letter", {down('H'), up('H')}, nullptr, 2},
        {"Right opens the sub-menu, Return chooses in it", {down(VK_UP), down(VK_UP), down(VK_RIGHT), down(VK_RETURN)}, nullptr, 4},
        {"Escape", {down(VK_ESCAPE)}, nullptr, 0},
        {"Alt", {sysDown(VK_MENU)}, nullptr, 0},
        {"typed Down, Return", {}, [] {
             pt::pressKey(VK_DOWN);
             pt::pressKey(VK_RETURN);
         }, 1},
        {"a typed letter", {}, [] { pt::pressKey('M'); pt::pressKey('D'); }, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pt::clearMessageTrace();
        if (c.typedKeys) {
            c.typedKeys();
            pt::pressKey(VK_F12);
        } else {
            post(c.posted);
        }
        EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 200, 200, 0, owner, nullptr), static_cast<BOOL>(c.expected));
        ASSERT_TRUE(endedByItself());
        pt::pumpUntilIdle();
        // None of the keys reached the window procedure.
        for (UINT m : messagesOf(owner))
            EXPECT_FALSE(m == WM_KEYDOWN || m == WM_CHAR || m == WM_SYSKEYDOWN || m == WM_SYSCHAR) << std::hex << m;
    }
}

TEST_F(MenuLoopTest, APostedAltOrF10AloneSelectsTheBarWhoseLoopTakesTheKeys) {
    HMENU bar = CreateMenu();
    HMENU file = CreatePopupMenu();
    AppendMenuW(file, MF_STRING, 30, u"&Open");
    AppendMenuW(file, MF_STRING, 31, u"E&xit");
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), u"&File");
    SetMenu(owner, bar);
    pt::pumpUntilIdle();
    const struct {
        const char* name;
        UINT key;
        std::vector<tPosted> then;
        UINT expected;
    } cases[] = {
        {"Alt, then Down and Return", VK_MENU, {down(VK_DOWN), down(VK_RETURN)}, 30},
        {"F10, then the letters", VK_F10, {typed(u'f'), typed(u'x')}, 31},
        {"Alt, then Escape", VK_MENU, {down(VK_ESCAPE)}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pt::clearMessageTrace();
        std::vector<tPosted> posted{sysDown(c.key), sysUp(c.key)};
        posted.insert(posted.end(), c.then.begin(), c.then.end());
        post(posted);
        dispatchUntilGiveUp();
        ASSERT_TRUE(endedByItself());
        pt::pumpUntilIdle();
        std::vector<WPARAM> commands;
        for (const auto& t : pt::messageTrace(owner))
            if (t.message == WM_COMMAND) commands.push_back(t.wParam);
        EXPECT_EQ(commands, c.expected ? std::vector<WPARAM>{c.expected} : std::vector<WPARAM>{});
    }
}

// What the owner hears, for TrackPopupMenu by its flags and for the menu bar by mouse and keys.
TEST_F(MenuLoopTest, TheOwnerHearsOfTheLoopInWin32sOrder) {
    const WPARAM m = reinterpret_cast<WPARAM>(menu), s = reinterpret_cast<WPARAM>(sub);
    const std::vector<tPosted> chooseDeep{down(VK_UP), down(VK_UP), down(VK_RIGHT), down(VK_RETURN)};
    const std::vector<tPosted> cancel{down(VK_ESCAPE)};
    const struct {
        const char* name;
        UINT flags;
        std::vector<tPosted> keys;
        BOOL answer;
        std::vector<tRow> expected;
    } cases[] = {
        {"chosen in a sub-menu", 0, chooseDeep, TRUE,
         {{WM_ENTERMENULOOP, TRUE, 0}, {WM_INITMENU, m, 0}, {WM_INITMENUPOPUP, m, 0}, {WM_INITMENUPOPUP, s, 2},
          {WM_EXITMENULOOP, TRUE, 0}, {WM_COMMAND, 4, 0}}},
        {"cancelled: still success", 0, cancel, TRUE,
         {{WM_ENTERMENULOOP, TRUE, 0}, {WM_INITMENU, m, 0}, {WM_INITMENUPOPUP, m, 0}, {WM_EXITMENULOOP, TRUE, 0}}},
        {"TPM_RETURNCMD, cancelled", TPM_RETURNCMD, cancel, 0,
         {{WM_ENTERMENULOOP, TRUE, 0}, {WM_INITMENU, m, 0}, {WM_INITMENUPOPUP, m, 0}, {WM_EXITMENULOOP, TRUE, 0}}},
        {"TPM_RETURNCMD, chosen", TPM_RETURNCMD, chooseDeep, 4,
         {{WM_ENTERMENULOOP, TRUE, 0}, {WM_INITMENU, m, 0}, {WM_INITMENUPOPUP, m, 0}, {WM_INITMENUPOPUP, s, 2},
          {WM_EXITMENULOOP, TRUE, 0}}},
        {"TPM_NONOTIFY | TPM_RETURNCMD", TPM_NONOTIFY | TPM_RETURNCMD, chooseDeep, 4, {}},
        {"TPM_NONOTIFY: only the command", TPM_NONOTIFY, chooseDeep, TRUE, {{WM_COMMAND, 4, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pt::clearMessageTrace();
        post(c.keys);
        EXPECT_EQ(TrackPopupMenu(menu, c.flags, 200, 200, 0, owner, nullptr), c.answer);
        ASSERT_TRUE(endedByItself());
        pt::pumpUntilIdle();
        EXPECT_EQ(loopMessages(), c.expected);
    }

    HMENU bar = CreateMenu();
    AppendMenuW(bar, MF_POPUP, m, u"&File");
    SetMenu(owner, bar);
    pt::pumpUntilIdle();
    POINT client{0, 0};
    ClientToScreen(owner, &client);
    const POINT onBar{client.x + 10, client.y - GetSystemMetrics(SM_CYMENU) / 2};
    const WPARAM b = reinterpret_cast<WPARAM>(bar);
    const std::vector<tRow> barLoop{{WM_ENTERMENULOOP, FALSE, 0}, {WM_INITMENU, b, 0}, {WM_INITMENUPOPUP, m, 0}};
    const struct {
        const char* name;
        std::function<void()> act;
        std::vector<tRow> expected;
    } barCases[] = {
        {"a click on the bar, a release on Hide",
         [&] {
             // Once the menu is open, the pointer is released on its second row.
             answers()[WM_INITMENUPOPUP] = [&, once = true](HWND, WPARAM, LPARAM) mutable {
                 if (std::exchange(once, false)) {
                     PostMessageW(owner, kStep, 0, 0);
                     PostMessageW(owner, kGiveUp, 0, 0);
                 }
                 return LRESULT(0);
             };
             answers()[kStep] = [&](HWND, WPARAM, LPARAM) {
                 display->pointer(Kind::Release, display->rowCentre(0, 1));
                 return LRESULT(0);
             };
             pt::mouseButton(VK_LBUTTON, true, onBar.x, onBar.y);
             dispatchUntilGiveUp();
         },
         {{WM_SYSCOMMAND, SC_MOUSEMENU + HTMENU, MAKELPARAM(onBar.x, onBar.y)}, barLoop[0], barLoop[1], barLoop[2],
          {WM_EXITMENULOOP, FALSE, 0}, {WM_COMMAND, 2, 0}}},
        {"Alt with F, then Q",
         [&] {
             post({sysDown(VK_MENU), {WM_SYSCHAR, u'f', 1 | (1 << 29)}, sysUp(VK_MENU), typed(u'q')});
             dispatchUntilGiveUp();
         },
         {{WM_SYSCOMMAND, SC_KEYMENU, u'f'}, barLoop[0], barLoop[1], barLoop[2], {WM_EXITMENULOOP, FALSE, 0},
          {WM_COMMAND, 3, 0}}},
    };
    for (const auto& c : barCases) {
        SCOPED_TRACE(c.name);
        pt::clearMessageTrace();
        c.act();
        ASSERT_TRUE(endedByItself());
        pt::mouseButton(VK_LBUTTON, false, onBar.x, onBar.y);
        pt::pumpUntilIdle();
        EXPECT_EQ(loopMessages(), c.expected);
    }
}

TEST_F(MenuLoopTest, EndMenuAndCancelModeToTheOwnerEndTheLoop) {
    const struct {
        const char* name;
        std::function<void()> step;
    } cases[] = {
        {"EndMenu", [] { EXPECT_TRUE(EndMenu()); }},
        {"WM_CANCELMODE to the owner", [this] { SendMessageW(owner, WM_CANCELMODE, 0, 0); }},
        {"the owner disabled (it gets WM_CANCELMODE)", [this] {
             EnableWindow(owner, FALSE);
             EnableWindow(owner, TRUE);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answers()[kStep] = [&](HWND, WPARAM, LPARAM) {
            c.step();
            return LRESULT(0);
        };
        // The Down and Return after the step would choose Show, had the loop gone on.
        post({{kStep, 0, 0}, down(VK_DOWN), down(VK_RETURN)});
        EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 200, 200, 0, owner, nullptr), 0);
        EXPECT_TRUE(IsWindow(owner));
        MSG msg;
        EXPECT_TRUE(PeekMessageW(&msg, owner, WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE));  // left to the window
        while (PeekMessageW(&msg, owner, 0, 0, PM_REMOVE)) {}
    }
    EXPECT_TRUE(EndMenu());  // with no menu open it does nothing
}

TEST_F(MenuLoopTest, TheDefaultItemIsShownBoldAndAnsweredAsDocumented) {
    HMENU more = CreatePopupMenu();
    AppendMenuW(more, MF_STRING, 7, u"Inner");
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(more), u"Further");
    EXPECT_EQ(GetMenuDefaultItem(menu, FALSE, 0), UINT(-1));
    EXPECT_TRUE(SetMenuDefaultItem(menu, 2, FALSE));
    EXPECT_TRUE(SetMenuDefaultItem(menu, 0, TRUE));  // one default at most: Hide is no longer
    EXPECT_FALSE(SetMenuDefaultItem(menu, 99, FALSE));
    EXPECT_EQ(GetMenuState(menu, 2, MF_BYCOMMAND) & MFS_DEFAULT, 0u);

    const struct {
        const char* name;
        std::function<void()> mark;
        UINT byPos;
        UINT flags;
        UINT expected;
    } cases[] = {
        {"by id", [] {}, FALSE, 0, 1},
        {"by position", [] {}, TRUE, 0, 0},
        {"greyed: skipped", [this] { EnableMenuItem(menu, 1, MF_GRAYED); }, FALSE, 0, UINT(-1)},
        {"greyed with GMDI_USEDISABLED", [this] { EnableMenuItem(menu, 1, MF_GRAYED); }, FALSE, GMDI_USEDISABLED, 1},
        {"a sub-menu's item", [this] { SetMenuDefaultItem(menu, 4, TRUE); }, TRUE, 0, 4},
        {"into a sub-menu without a default", [this] { SetMenuDefaultItem(menu, 4, TRUE); }, TRUE, GMDI_GOINTOPOPUPS, 4},
        {"into a sub-menu with one", [&] {
             SetMenuDefaultItem(menu, 4, TRUE);
             SetMenuDefaultItem(more, 7, FALSE);
         }, FALSE, GMDI_GOINTOPOPUPS, 7},
        {"none", [this] { SetMenuDefaultItem(menu, UINT(-1), FALSE); }, FALSE, 0, UINT(-1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetMenuDefaultItem(menu, 1, FALSE);
        SetMenuDefaultItem(more, UINT(-1), FALSE);
        EnableMenuItem(menu, 1, MF_ENABLED);
        c.mark();
        EXPECT_EQ(GetMenuDefaultItem(menu, c.byPos, c.flags), c.expected);
    }
    EXPECT_EQ(GetMenuDefaultItem(reinterpret_cast<HMENU>(0x7), FALSE, 0), UINT(-1));

    // The loop marks the default row for the bold face.
    SetMenuDefaultItem(menu, 1, FALSE);
    post({down(VK_ESCAPE)});
    TrackPopupMenu(menu, TPM_RETURNCMD, 200, 200, 0, owner, nullptr);
    ASSERT_TRUE(endedByItself());
    const auto& rows = display->pictures.front().levels.at(0).rows;
    ASSERT_EQ(rows.size(), 5u);
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].defaultItem, i == 0) << i;
}

// Home and End light the first and the last row that can be chosen, skipping separators and
// greyed rows as the arrows do, in a pop-up menu and in a menu of the bar alike.
TEST_F(MenuLoopTest, HomeAndEndLightTheFirstAndTheLastUsableRow) {
    HMENU edged = CreatePopupMenu();
    AppendMenuW(edged, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(edged, MF_STRING | MF_GRAYED, 9, u"Greyed");
    AppendMenuW(edged, MF_STRING, 1, u"&Show");
    AppendMenuW(edged, MF_STRING, 2, u"&Hide");
    AppendMenuW(edged, MF_STRING, 3, u"&Quit");
    AppendMenuW(edged, MF_STRING | MF_GRAYED, 8, u"Greyed too");
    AppendMenuW(edged, MF_SEPARATOR, 0, nullptr);
    HMENU bar = CreateMenu();
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(edged), u"&File");
    const struct {
        const char* name;
        std::vector<tPosted> keys;
        int lit;  // the row lit once the keys are taken
        UINT chosen;
    } cases[] = {
        {"End", {down(VK_END)}, 4, 3},
        {"Home", {down(VK_HOME)}, 2, 1},
        {"Down, Down, then Home", {down(VK_DOWN), down(VK_DOWN), down(VK_HOME)}, 2, 1},
        {"Up, then End, then Up", {down(VK_UP), down(VK_END), down(VK_UP)}, 3, 2},
    };
    for (const bool inTheBar : {false, true}) {
        SetMenu(owner, inTheBar ? bar : nullptr);
        pt::pumpUntilIdle();
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(inTheBar ? "the bar's menu: " : "a pop-up menu: ") + c.name);
            display->pictures.clear();
            std::vector<tPosted> keys = c.keys;
            if (inTheBar) keys.insert(keys.begin(), {sysDown(VK_MENU), {WM_SYSCHAR, u'f', 1 | (1 << 29)}, sysUp(VK_MENU)});
            // The row lit is read while the loop waits for the next key.
            int lit = -2;
            answers()[kStep] = [&](HWND, WPARAM, LPARAM) {
                lit = display->pictures.back().levels.at(0).hot;
                return LRESULT(0);
            };
            keys.push_back({kStep, 0, 0});
            keys.push_back(down(VK_RETURN));
            pt::clearMessageTrace();
            post(keys);
            UINT chosen = 0;
            if (inTheBar) {
                dispatchUntilGiveUp();
            } else {
                chosen = static_cast<UINT>(TrackPopupMenu(edged, TPM_RETURNCMD, 200, 200, 0, owner, nullptr));
            }
            ASSERT_TRUE(endedByItself());
            pt::pumpUntilIdle();
            // The bar's loop posts its command.
            for (const auto& t : pt::messageTrace(owner))
                if (inTheBar && t.message == WM_COMMAND) chosen = static_cast<UINT>(t.wParam);
            EXPECT_EQ(lit, c.lit);
            EXPECT_EQ(chosen, c.chosen);
        }
    }
    SetMenu(owner, nullptr);
    DestroyMenu(bar);
}
