// Pop-up menus on a display: TrackPopupMenu opens a menu window the user works with the mouse or
// the keyboard, while the caller's thread keeps handling its messages; what it returns is what
// the user chose, as the scripted answers of the headless tests return it.
#include "PresenterFixture.h"

#include <X11/keysym.h>

#include <atomic>
#include <functional>

namespace {

enum : UINT { kOpen = 10, kDisabled = 11, kTips = 12, kQuit = 13 };
// Row tops inside the 1-pixel border: rows 22 high, the separator 8.
constexpr int kRowTop[] = {1, 23, 31, 53, 75};
constexpr int kMenuHeight = 98;

HMENU trayMenu() {
    HMENU m = CreatePopupMenu();
    AppendMenuW(m, MF_STRING, kOpen, u"&Open panel");
    AppendMenuW(m, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(m, MF_STRING | MF_GRAYED, kDisabled, u"Disabled");
    AppendMenuW(m, MF_STRING, kTips, u"Show &tips");
    AppendMenuW(m, MF_STRING, kQuit, u"&Quit");
    return m;
}

// What the user does on the open menu.
struct User : XInput {
    ::Window menu;

    void move(int x, int y) const { XInput::move(menu, x, y); }
    void button(int type, int x, int y) const { XInput::button(menu, type, x, y); }
    void click(int x, int y) const { XInput::click(menu, x, y); }
    void key(KeySym k) const { XInput::key(menu, k); }
    // Lets the presenter take what was sent.
    static void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }
};

}  // namespace

class PopupMenuTest : public PresenterTest {
protected:
    // TrackPopupMenu with TPM_RETURNCMD while `act` plays the user once the menu is open.
    UINT track(HWND owner, UINT flags, int x, int y, std::function<void(User&)> act) {
        HMENU menu = trayMenu();
        std::thread user([&] {
            Display* d = XOpenDisplay(server->name().c_str());
            ::Window shown = 0;
            for (int i = 0; i < 1000 && !(shown = platform::testing::presentedPopupMenu()); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (shown && d) {
                User u{{d}, shown};
                act(u);
            }
            if (!shown) std::fprintf(stderr, "the menu did not open\n");
            if (d) XCloseDisplay(d);
        });
        const UINT chosen = static_cast<UINT>(TrackPopupMenu(menu, flags | TPM_RETURNCMD, x, y, 0, owner, nullptr));
        user.join();
        DestroyMenu(menu);
        return chosen;
    }
};

TEST_F(PopupMenuTest, TheUserChoosesWithTheMouseOrTheKeyboard) {
    const struct {
        const char* name;
        std::function<void(User&)> act;
        UINT expected;
    } cases[] = {
        {"click on Quit", [](User& u) { u.click(30, kRowTop[4] + 11); }, kQuit},
        {"a click on a greyed row keeps it open",
         [](User& u) {
             u.click(30, kRowTop[2] + 11);
             u.click(30, kRowTop[1] + 4);  // the separator
             User::settle();
             u.click(30, kRowTop[0] + 11);
         },
         kOpen},
        {"down skips the separator and the greyed row",
         [](User& u) {
             u.key(XK_Down);
             u.key(XK_Down);
             u.key(XK_Return);
         },
         kTips},
        {"up from nothing wraps to the last", [](User& u) {
             u.key(XK_Up);
             u.key(XK_Return);
         }, kQuit},
        {"escape", [](User& u) { u.key(XK_Escape); }, 0},
        {"a press outside", [](User& u) { u.button(ButtonPress, -20, 40); }, 0},
    };
    HWND owner = shown(WS_POPUP, 50, 50);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(track(owner, 0, 300, 200, c.act), c.expected);
        platform::testing::flushPresenter();
        EXPECT_EQ(platform::testing::presentedPopupMenu(), 0u);
    }
}

TEST_F(PopupMenuTest, TheMenuIsDrawnWhereAskedWithTheRowUnderThePointerLit) {
    HWND owner = shown(WS_POPUP, 50, 50);
    std::vector<std::uint32_t> pixels;
    int width = 0;
    XWindowAttributes a{};
    std::string cls;
    std::atomic<bool> handled{false};
    answers()[WM_USER + 1] = [&](HWND, WPARAM, LPARAM) -> LRESULT {
        handled = true;
        return 0;
    };
    bool handledWhileOpen = false;
    const UINT chosen = track(owner, TPM_RIGHTALIGN | TPM_BOTTOMALIGN, 400, 300, [&](User& u) {
        PostMessageW(owner, WM_USER + 1, 0, 0);  // the caller's thread keeps handling messages
        u.move(30, kRowTop[3] + 11);
        for (int i = 0; i < 500 && !handled; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        handledWhileOpen = handled;
        XGetWindowAttributes(u.d, u.menu, &a);
        width = a.width;
        // The presenter lights the row when it takes the motion; a loaded machine may take a while.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        do {
            if (!pixels.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            pixels.clear();
            XImage* image = XGetImage(u.d, u.menu, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
            for (int y = 0; y < a.height; ++y)
                for (int x = 0; x < a.width; ++x) pixels.push_back(XGetPixel(image, x, y) & 0xFFFFFF);
            XDestroyImage(image);
        } while (pixels[static_cast<size_t>(kRowTop[3] + 2) * width + 3] != 0x3366CCu &&
                 std::chrono::steady_clock::now() < deadline);
        XClassHint hint{};
        if (XGetClassHint(u.d, u.menu, &hint)) {
            cls = hint.res_class;
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
        u.key(XK_Escape);
    });
    EXPECT_EQ(chosen, 0u);
    EXPECT_TRUE(handledWhileOpen);
    EXPECT_EQ(cls, "ZtPopupMenu");
    EXPECT_TRUE(a.override_redirect);
    EXPECT_EQ(a.height, kMenuHeight);
    EXPECT_GE(a.width, 120);
    EXPECT_EQ(a.x, 400 - a.width);  // its bottom right corner at the point
    EXPECT_EQ(a.y, 300 - kMenuHeight);
    ASSERT_EQ(pixels.size(), static_cast<size_t>(a.width) * a.height);
    auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; };
    EXPECT_EQ(at(0, 0), 0x8C8C8Cu);                     // border
    EXPECT_EQ(at(3, kRowTop[3] + 2), 0x3366CCu);        // the row under the pointer
    EXPECT_EQ(at(3, kRowTop[4] + 2), 0xF2F2F2u);        // the others plain
    EXPECT_EQ(at(30, kRowTop[1] + 4), 0x8C8C8Cu);       // the separator's line
    // Every row with text has ink in it: dark on the plain rows, white on the lit one, grey
    // on the greyed one.
    auto inkIn = [&](int row, std::uint32_t ink) {
        int n = 0;
        for (int y = kRowTop[row]; y < kRowTop[row] + 22; ++y)
            for (int x = 24; x < width - 4; ++x) n += at(x, y) == ink;
        return n;
    };
    EXPECT_GT(inkIn(0, 0x000000), 10);
    EXPECT_GT(inkIn(2, 0x8C8C8C), 10);
    EXPECT_GT(inkIn(3, 0xFFFFFF), 10);
    EXPECT_GT(inkIn(4, 0x000000), 10);
}

// A pop-up menu's sub-menu opens on its row (the owner told first) and mnemonics choose.
TEST_F(PopupMenuTest, SubMenusOpenBesideTheirRowAndMnemonicsChoose) {
    enum : UINT { kFirst = 20, kSecond = 21 };
    HWND owner = shown(WS_POPUP, 50, 50);
    std::vector<std::pair<HMENU, LPARAM>> inited;
    answers()[WM_INITMENUPOPUP] = [&](HWND, WPARAM menu, LPARAM position) -> LRESULT {
        inited.emplace_back(reinterpret_cast<HMENU>(menu), position);
        return 0;
    };
    // The sub-menu opened after `first`, once it is drawn.
    auto subMenu = [](::Window first) {
        ::Window shown = 0;
        for (int i = 0; i < 2000 && (!(shown = platform::testing::presentedPopupMenu()) || shown == first); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return shown;
    };
    const struct {
        const char* name;
        std::function<void(User&)> act;
        UINT expected;
        bool subOpened;
    } cases[] = {
        {"the mnemonic of a row", [](User& u) { u.key(XK_q); }, kQuit, false},
        {"the mnemonic of the sub-menu's row, then one in it",
         [&](User& u) {
             u.key(XK_m);
             User sub{{u.d}, subMenu(u.menu)};
             sub.key(XK_s);
         },
         kSecond, true},
        {"resting on the sub-menu's row, then a click in it",
         [&](User& u) {
             u.move(30, 23 + 11);
             User sub{{u.d}, subMenu(u.menu)};
             XWindowAttributes parent{}, child{};
             XGetWindowAttributes(u.d, u.menu, &parent);
             XGetWindowAttributes(u.d, sub.menu, &child);
             if (child.x != parent.x + parent.width - 3 || child.y != parent.y + 23 - 1) return;  // not beside its row
             sub.click(30, 1 + 11);
         },
         kFirst, true},
        {"Right opens it, Left closes it again, Escape ends",
         [&](User& u) {
             u.key(XK_Down);
             u.key(XK_Down);
             u.key(XK_Right);
             subMenu(u.menu);
             u.key(XK_Left);
             for (int i = 0; i < 1000 && platform::testing::presentedPopupMenu() != u.menu; ++i)
                 std::this_thread::sleep_for(std::chrono::milliseconds(2));
             u.key(XK_Escape);
         },
         0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HMENU menu = CreatePopupMenu();
        HMENU more = CreatePopupMenu();
        AppendMenuW(more, MF_STRING, kFirst, u"&First");
        AppendMenuW(more, MF_STRING, kSecond, u"&Second");
        AppendMenuW(menu, MF_STRING, kOpen, u"&Open panel");
        AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(more), u"&More");
        AppendMenuW(menu, MF_STRING, kQuit, u"&Quit");
        inited.clear();
        std::thread user([&] {
            Display* d = XOpenDisplay(server->name().c_str());
            ::Window m = 0;
            for (int i = 0; i < 1000 && !(m = platform::testing::presentedPopupMenu()); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            User u{{d}, m};
            if (m) c.act(u);
            XCloseDisplay(d);
        });
        EXPECT_EQ(static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD, 300, 200, 0, owner, nullptr)), c.expected);
        user.join();
        std::vector<std::pair<HMENU, LPARAM>> expected{{menu, MAKELPARAM(0, FALSE)}};
        if (c.subOpened) expected.emplace_back(more, MAKELPARAM(1, FALSE));
        EXPECT_EQ(inited, expected);
        DestroyMenu(menu);
    }
}

// The default item (MFS_DEFAULT, here set by the owner as the menu opens) is drawn in the bold
// face: its row carries more ink than the same text drawn plain; the other rows keep theirs.
TEST_F(PopupMenuTest, TheDefaultItemIsDrawnBold) {
    HWND owner = shown(WS_POPUP, 50, 50);
    auto drawn = [&](bool withDefault) {
        answers()[WM_INITMENUPOPUP] = [withDefault](HWND, WPARAM menu, LPARAM) -> LRESULT {
            if (withDefault) SetMenuDefaultItem(reinterpret_cast<HMENU>(menu), kOpen, FALSE);
            return 0;
        };
        platform::testing::tPixels pixels;
        EXPECT_EQ(track(owner, 0, 100, 100,
                        [&](User& u) {
                            pixels = xWindowPixels(u.d, u.menu);
                            u.key(XK_Escape);
                        }),
                  0u);
        return pixels;
    };
    const platform::testing::tPixels plain = drawn(false), bold = drawn(true);
    ASSERT_EQ(plain.height, kMenuHeight);
    ASSERT_EQ(bold.height, kMenuHeight);
    auto ink = [](const platform::testing::tPixels& p, int row) {
        int n = 0;
        for (int y = kRowTop[row]; y < kRowTop[row] + 22; ++y)
            for (int x = 24; x < p.width - 4; ++x) n += (p.at(x, y) & 0x808080) == 0;
        return n;
    };
    EXPECT_GT(ink(bold, 0), ink(plain, 0) * 5 / 4);
    EXPECT_EQ(ink(bold, 3), ink(plain, 3));
    EXPECT_EQ(ink(bold, 4), ink(plain, 4));
}

// End lights the last row on the display and Home the first: the row's colour is read back from
// the menu's X window as the user sees it.
TEST_F(PopupMenuTest, HomeAndEndLightTheFirstAndTheLastRow) {
    HWND owner = shown(WS_POPUP, 50, 50);
    constexpr std::uint32_t kLit = 0x3366CC;
    // The rows lit once the presenter has drawn what the key did (a loaded machine may take a
    // while; the wait ends as soon as the expected row is lit).
    auto litAfter = [](User& u, KeySym k, int expected) {
        u.key(k);
        std::vector<int> lit;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        do {
            if (!lit.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const platform::testing::tPixels p = xWindowPixels(u.d, u.menu);
            lit.clear();
            for (int row = 0; row < 5 && p.height == kMenuHeight; ++row)
                if (p.at(3, kRowTop[row] + 2) == kLit) lit.push_back(row);
        } while (lit != std::vector<int>{expected} && std::chrono::steady_clock::now() < deadline);
        return lit;
    };
    std::vector<int> afterEnd, afterHome;
    const UINT chosen = track(owner, 0, 300, 200, [&](User& u) {
        afterEnd = litAfter(u, XK_End, 4);
        afterHome = litAfter(u, XK_Home, 0);
        u.key(XK_Return);
    });
    EXPECT_EQ(afterEnd, std::vector<int>{4});
    EXPECT_EQ(afterHome, std::vector<int>{0});
    EXPECT_EQ(chosen, kOpen);
}
