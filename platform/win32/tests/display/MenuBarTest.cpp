// The menu bar on a display: drawn above the client area where Win32 lays it out, opened with the
// mouse or the keyboard, its menus (and their sub-menus) drawn as pop-up menus; the owner gets
// WM_INITMENUPOPUP before each menu opens and WM_COMMAND with the chosen item's id.
#include "PresenterFixture.h"

#include "platform/PresenterLog.h"
#include "user32/MenuFace.h"
#include "user32/MenuLayout.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <png.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <unistd.h>

namespace {

using platform::user32::kMenuBarHeight;

enum : UINT { kOpen = 1, kAutoStart, kExit, kTips, kGrey, kManualA = 10, kManualB, kAbout };
constexpr std::uint32_t kLit = 0x3366CC;
constexpr std::uint32_t kMenuFace = 0xF2F2F2;

struct Menus {
    HMENU bar, file, view, help, manual;
};

Menus buildMenus() {
    Menus m{CreateMenu(), CreatePopupMenu(), CreatePopupMenu(), CreatePopupMenu(), CreatePopupMenu()};
    AppendMenuW(m.file, MF_STRING, kOpen, u"&Open");
    AppendMenuW(m.file, MF_STRING, kAutoStart, u"Auto &start");
    AppendMenuW(m.file, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(m.file, MF_STRING, kExit, u"E&xit");
    AppendMenuW(m.view, MF_STRING, kTips, u"&Tips");
    AppendMenuW(m.view, MF_STRING | MF_GRAYED, kGrey, u"&Grey");
    AppendMenuW(m.manual, MF_STRING, kManualA, u"a.pdf");
    AppendMenuW(m.manual, MF_STRING, kManualB, u"b.pdf");
    AppendMenuW(m.help, MF_POPUP, reinterpret_cast<UINT_PTR>(m.manual), u"Open &Manual");
    AppendMenuW(m.help, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(m.help, MF_STRING, kAbout, u"&About");
    AppendMenuW(m.bar, MF_POPUP, reinterpret_cast<UINT_PTR>(m.file), u"&File");
    AppendMenuW(m.bar, MF_POPUP, reinterpret_cast<UINT_PTR>(m.view), u"&View");
    AppendMenuW(m.bar, MF_POPUP, reinterpret_cast<UINT_PTR>(m.help), u"&Help");
    return m;
}

// The middle of a row of an open menu (tops: 1, then 22 per row, 8 per separator).
int rowMiddle(const std::vector<bool>& separators, size_t row) {
    int top = 1;
    for (size_t i = 0; i < row; ++i) top += separators[i] ? 8 : 22;
    return top + 11;
}
const std::vector<bool> kFileRows{false, false, true, false};
const std::vector<bool> kHelpRows{false, true, false};

// What the user does on the window with the bar and its menus.
struct User : XInput {
    ::Window window;  // the one with the bar

    void key(KeySym k, int type = KeyPress) const { XInput::key(window, k, type); }
    void tap(KeySym k) {
        key(k, KeyPress);
        key(k, KeyRelease);
    }
    // The open menu that is not `other`, once it is drawn; 0 after a while without one.
    static ::Window menu(::Window other = 0) {
        for (int i = 0; i < 2000; ++i) {
            const ::Window shown = platform::testing::presentedPopupMenu();
            if (shown && shown != other) return shown;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return 0;
    }
    static bool noMenu() {
        for (int i = 0; i < 2000 && platform::testing::presentedPopupMenu(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return platform::testing::presentedPopupMenu() == 0;
    }
    std::uint32_t pixel(::Window of, int x, int y) {
        XImage* image = XGetImage(d, of, x, y, 1, 1, AllPlanes, ZPixmap);
        const std::uint32_t p = image ? static_cast<std::uint32_t>(XGetPixel(image, 0, 0) & 0xFFFFFF) : 0;
        if (image) XDestroyImage(image);
        return p;
    }
    // The display's pointer to (x, y) of the window, as a mouse moves it; to where it already is,
    // as a VNC server or XTEST replays it.
    void pointTo(int x, int y) const {
        int rootX = 0, rootY = 0;
        ::Window child;
        XTranslateCoordinates(d, window, DefaultRootWindow(d), x, y, &rootX, &rootY, &child);
        XTestFakeMotionEvent(d, DefaultScreen(d), rootX, rootY, CurrentTime);
        XSync(d, False);
    }
    // Waits until the bar's item shows lit (the bar is selected from the keyboard).
    bool lit(POINT item) {
        for (int i = 0; i < 2000; ++i) {
            if (pixel(window, item.x, 2) == kLit) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
};

}  // namespace

class MenuBarTest : public PresenterTest {
protected:
    static constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;

    void SetUp() override {
        PresenterTest::SetUp();
        menus = buildMenus();
        // The owner checks "Auto start" each time its menu opens, as a program re-reads a setting.
        answers()[WM_INITMENUPOPUP] = [this](HWND, WPARAM menu, LPARAM) -> LRESULT {
            inited.push_back(reinterpret_cast<HMENU>(menu));
            CheckMenuItem(menus.file, kAutoStart, MF_CHECKED);
            return 0;
        };
        answers()[WM_COMMAND] = [this](HWND, WPARAM wParam, LPARAM) -> LRESULT {
            commands.push_back(LOWORD(wParam));
            return 0;
        };
        window = CreateWindowExW(0, u"Recording", u"menus", kStyle | WS_VISIBLE, 40, 30, 360, 240, nullptr,
                                 menus.bar, nullptr, nullptr);
        platform::testing::pumpUntilIdle();
        platform::testing::flushPresenter();
        xwin = platform::testing::presentedWindow(window);
    }

    // The middle of the bar's item, in the X window's coordinates.
    static POINT barItem(int i) {
        std::vector<platform::user32::tMenuBarItem> items;
        for (const char16_t* text : {u"&File", u"&View", u"&Help"})
            items.push_back(platform::user32::tMenuBarItem{platform::user32::menuText(text), true});
        const RECT r = platform::user32::menuBarItemRects(items)[static_cast<size_t>(i)];
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }

    // Plays the user on another thread while this one, the window's, handles its messages, until
    // the user is done and the menus have closed.
    void play(const std::function<void(User&)>& script) {
        std::atomic<bool> done{false};
        std::thread user([&] {
            Display* d = XOpenDisplay(server->name().c_str());
            User u{{d}, xwin};
            script(u);
            XCloseDisplay(d);
            done = true;
        });
        serveUserUntilDone(done);
        user.join();
        for (int i = 0; i < 10; ++i) {  // what the last events became arrives
            platform::testing::flushPresenter();
            platform::testing::pumpUntilIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // The menu messages the window received, in order.
    std::vector<UINT> menuMessages() const {
        static const std::vector<UINT> kinds{WM_NCLBUTTONDOWN, WM_SYSCOMMAND, WM_ENTERMENULOOP, WM_INITMENU,
                                             WM_INITMENUPOPUP, WM_EXITMENULOOP, WM_COMMAND};
        std::vector<UINT> out;
        for (const auto& [hwnd, message] : log())
            if (hwnd == window && std::find(kinds.begin(), kinds.end(), message) != kinds.end()) out.push_back(message);
        return out;
    }

    Menus menus{};
    HWND window = nullptr;
    ::Window xwin = 0;
    std::vector<HMENU> inited;
    std::vector<UINT> commands;
};

TEST_F(MenuBarTest, TheBarIsDrawnAboveTheClientAreaWhereTheWindowsRectanglesPutIt) {
    RECT client;
    GetClientRect(window, &client);
    POINT corner{0, 0};
    ClientToScreen(window, &corner);
    RECT adjusted{corner.x, corner.y, corner.x + client.right, corner.y + client.bottom};
    ASSERT_TRUE(AdjustWindowRectEx(&adjusted, kStyle, TRUE, 0));
    EXPECT_EQ(adjusted, windowRect(window));
    EXPECT_EQ(GetSystemMetrics(SM_CYMENU), kMenuBarHeight);

    fill(window, client, kGreen);
    const auto shown = onScreen(window);
    ::Window child;
    int x = 0, y = 0;
    XTranslateCoordinates(display, xwin, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    EXPECT_EQ(x, corner.x);
    EXPECT_EQ(y, corner.y - kMenuBarHeight);  // the bar's top: the client area follows it
    ASSERT_EQ(shown.width, client.right);
    ASSERT_EQ(shown.height, client.bottom + kMenuBarHeight);

    // Below the bar, exactly the window's surface.
    const auto surface = platform::testing::windowPixels(window);
    for (int row = 0; row < client.bottom; ++row)
        for (int col = 0; col < client.right; col += 7) ASSERT_EQ(shown.at(col, row + kMenuBarHeight), surface.at(col, row));

    // The bar: its face, dark text in each item, the mnemonic's letter underlined.
    EXPECT_EQ(shown.at(client.right - 2, kMenuBarHeight / 2), kMenuFace);
    for (int i = 0; i < 3; ++i) {
        int ink = 0;
        for (int row = 0; row < kMenuBarHeight; ++row)
            for (int col = barItem(i).x - 8; col < barItem(i).x + 8; ++col) ink += shown.at(col, row) == 0;
        EXPECT_GT(ink, 5) << "item " << i;
    }
    const int fWidth = platform::user32::MenuFace::get().textWidth(u"F");
    const int left = platform::user32::kMenuBarItemPadding;
    for (int col = left; col < left + fWidth; ++col) EXPECT_EQ(shown.at(col, 16), 0u) << col;
    EXPECT_EQ(shown.at(left + fWidth + 1, 16), kMenuFace);
}

TEST_F(MenuBarTest, TheOpenMenuLightsItsItemAndShowsChecksSubMenusAndGreyedItems) {
    std::uint32_t barLit = 0, barOther = 0;
    XWindowAttributes file{}, help{};
    int checkInk = 0, arrowInk = 0;
    play([&](User& u) {
        u.click(xwin, barItem(0).x, barItem(0).y);
        const ::Window m = User::menu();
        barLit = u.pixel(xwin, 1, 1);
        barOther = u.pixel(xwin, barItem(1).x, 1);
        XGetWindowAttributes(u.d, m, &file);
        // The check mark drawn in the left inset of "Auto start", which the owner checked.
        for (int y = rowMiddle(kFileRows, 1) - 8; y < rowMiddle(kFileRows, 1) + 8; ++y)
            for (int x = 2; x < 20; ++x) checkInk += u.pixel(m, x, y) == 0;
        u.move(xwin, barItem(2).x, barItem(2).y);
        const ::Window h = User::menu(m);
        XGetWindowAttributes(u.d, h, &help);
        for (int y = rowMiddle(kHelpRows, 0) - 6; y < rowMiddle(kHelpRows, 0) + 6; ++y)
            for (int x = help.width - 20; x < help.width - 4; ++x) arrowInk += u.pixel(h, x, y) == 0;
        u.tap(XK_Escape);
        u.tap(XK_Escape);
    });
    EXPECT_EQ(barLit, kLit);
    EXPECT_EQ(barOther, kMenuFace);
    RECT client;
    GetClientRect(window, &client);
    POINT corner{0, 0};
    ClientToScreen(window, &corner);
    EXPECT_EQ(file.x, corner.x);  // below its item, at the client area's top
    EXPECT_EQ(file.y, corner.y);
    EXPECT_EQ(file.height, 1 + 3 * 22 + 8 + 1);
    EXPECT_GT(checkInk, 8);
    EXPECT_GT(arrowInk, 8);
    EXPECT_TRUE(commands.empty());
}

TEST_F(MenuBarTest, MouseAndKeyboardChooseAsWin32Does) {
    const UINT kFileExit[] = {WM_NCLBUTTONDOWN, WM_SYSCOMMAND, WM_ENTERMENULOOP, WM_INITMENU,
                              WM_INITMENUPOPUP, WM_EXITMENULOOP, WM_COMMAND};
    const struct {
        const char* name;
        std::function<void(User&)> act;
        std::vector<UINT> commands;
        std::vector<HMENU Menus::*> inited;
    } cases[] = {
        {"a click on File, then on Exit",
         [](User& u) {
             u.click(u.window, barItem(0).x, barItem(0).y);
             u.click(User::menu(), 30, rowMiddle(kFileRows, 3));
         },
         {kExit},
         {&Menus::file}},
        {"along the bar the open menu follows the pointer",
         [](User& u) {
             u.click(u.window, barItem(0).x, barItem(0).y);
             const ::Window file = User::menu();
             u.move(u.window, barItem(1).x, barItem(1).y);
             u.click(User::menu(file), 30, 12);
         },
         {kTips},
         {&Menus::file, &Menus::view}},
        {"a greyed row keeps the menu open; a press outside closes it",
         [](User& u) {
             u.click(u.window, barItem(1).x, barItem(1).y);
             u.click(User::menu(), 30, 23 + 11);
             u.button(u.window, ButtonPress, 200, 150);
         },
         {},
         {&Menus::view}},
        {"the open item clicked again closes its menu",
         [](User& u) {
             u.click(u.window, barItem(0).x, barItem(0).y);
             User::menu();
             u.button(u.window, ButtonPress, barItem(0).x, barItem(0).y);
         },
         {},
         {&Menus::file}},
        {"resting on a sub-menu's row opens it; a click in it chooses",
         [](User& u) {
             u.click(u.window, barItem(2).x, barItem(2).y);
             const ::Window help = User::menu();
             u.move(help, 30, rowMiddle(kHelpRows, 0));
             u.click(User::menu(help), 30, 23 + 11);
         },
         {kManualB},
         {&Menus::help, &Menus::manual}},
        {"Alt alone selects the bar; Right, Down and Return",
         [](User& u) {
             u.tap(XK_Alt_L);
             u.lit(barItem(0));
             u.tap(XK_Right);
             u.lit(barItem(1));
             u.tap(XK_Down);
             User::menu();
             u.tap(XK_Return);
         },
         {kTips},
         {&Menus::view}},
        {"Alt with a mnemonic opens its menu; the item's mnemonic chooses",
         [](User& u) {
             u.key(XK_Alt_L);
             u.tap(XK_f);
             User::menu();
             u.key(XK_Alt_L, KeyRelease);
             u.tap(XK_x);
         },
         {kExit},
         {&Menus::file}},
        {"F10, then Right into a sub-menu, Down and Return",
         [](User& u) {
             u.tap(XK_F10);
             u.lit(barItem(0));
             u.tap(XK_Left);  // wraps to Help
             u.lit(barItem(2));
             u.tap(XK_Return);
             const ::Window help = User::menu();
             u.tap(XK_Right);
             User::menu(help);
             u.tap(XK_Down);
             u.tap(XK_Return);
         },
         {kManualB},
         {&Menus::help, &Menus::manual}},
        {"Alt released after another program took a key meanwhile (a window manager's Alt+F4) selects "
         "nothing",
         [](User& u) {
             XSetInputFocus(u.d, u.window, RevertToPointerRoot, CurrentTime);
             u.key(XK_Alt_L);
             // As a window manager's grab of Alt+F4 takes the F4: the keyboard is its while F4 is down.
             XGrabKeyboard(u.d, DefaultRootWindow(u.d), False, GrabModeAsync, GrabModeAsync, CurrentTime);
             XUngrabKeyboard(u.d, CurrentTime);
             XSync(u.d, False);
             u.key(XK_Alt_L, KeyRelease);
             u.tap(XK_Down);  // opens the File menu if the bar was selected
             u.tap(XK_Escape);
             u.tap(XK_Escape);
         },
         {},
         {}},
        {"Escape closes one menu and leaves the bar selected; Escape again ends",
         [](User& u) {
             u.key(XK_Alt_L);
             u.tap(XK_v);
             User::menu();
             u.key(XK_Alt_L, KeyRelease);
             u.tap(XK_Escape);
             User::noMenu();
             u.tap(XK_Escape);
             u.tap(XK_Down);  // the loop has ended: nothing opens
         },
         {},
         {&Menus::view}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log().clear();
        inited.clear();
        commands.clear();
        play(c.act);
        EXPECT_EQ(commands, c.commands);
        std::vector<HMENU> expected;
        for (auto member : c.inited) expected.push_back(menus.*member);
        EXPECT_EQ(inited, expected);
        EXPECT_EQ(platform::testing::presentedPopupMenu(), 0u);
    }
    // The order of the messages for File > Exit.
    log().clear();
    play([](User& u) {
        u.click(u.window, barItem(0).x, barItem(0).y);
        u.click(User::menu(), 30, rowMiddle(kFileRows, 3));
    });
    EXPECT_EQ(menuMessages(), std::vector<UINT>(std::begin(kFileExit), std::end(kFileExit)));
}

// A menu opened from the keyboard, by Right from the open File menu or by F10, Right, V, shows its
// first row lit as soon as it is shown, and keeps it while the pointer rests: a report of the
// pointer where it already was (as a VNC server or XTEST replays it) is no movement. Return then
// chooses that row. The pointer rests on the bar's File item, or on the View menu's lower border.
TEST_F(MenuBarTest, AMenuOpenedFromTheKeyboardKeepsItsFirstRowLitWhileThePointerRests) {
    const int viewBorder = kMenuBarHeight + 1 + 2 * 22;  // below Tips and Grey
    const struct {
        const char* name;
        POINT resting;  // in the X window
        std::function<::Window(User&)> open;
    } cases[] = {
        {"Alt+F, then Right", barItem(0),
         [](User& u) {
             u.key(XK_Alt_L);
             u.tap(XK_f);
             const ::Window file = User::menu();
             u.key(XK_Alt_L, KeyRelease);
             u.tap(XK_Right);
             return User::menu(file);
         }},
        {"F10, Right, V", POINT{barItem(1).x, viewBorder},
         [](User& u) {
             u.tap(XK_F10);
             u.lit(barItem(0));
             u.tap(XK_Right);
             u.lit(barItem(1));
             u.tap(XK_v);
             return User::menu();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        commands.clear();
        std::uint32_t shownFirst = 0, afterRest = 0;
        play([&](User& u) {
            u.pointTo(c.resting.x, c.resting.y);
            const ::Window view = c.open(u);
            shownFirst = u.pixel(view, 3, 3);
            u.pointTo(c.resting.x, c.resting.y);
            // What the report would change shows within a moment; the row stays lit meanwhile.
            afterRest = u.pixel(view, 3, 3);
            for (int i = 0; i < 50 && afterRest == kLit && platform::testing::presentedPopupMenu() == view; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(4));
                afterRest = platform::testing::presentedPopupMenu() == view ? u.pixel(view, 3, 3) : 0;
            }
            u.tap(XK_Return);
            if (!User::noMenu()) {
                u.tap(XK_Escape);
                u.tap(XK_Escape);
            }
        });
        EXPECT_EQ(shownFirst, kLit) << "the first row as soon as the menu is shown";
        EXPECT_EQ(afterRest, kLit) << "the first row once the resting pointer is reported";
        EXPECT_EQ(commands, std::vector<UINT>{kTips});
    }
}

// With ZT_PRESENT_PNG the picture file follows the window, bar included: once a change has
// settled, the file holds what the X window shows.
class MenuBarPictureTest : public MenuBarTest {
protected:
    void SetUp() override {
        picture = std::filesystem::temp_directory_path() /
                  ("zt-menubar-picture-" + std::to_string(::getpid()) + ".png");
        ::setenv("ZT_PRESENT_PNG", picture.c_str(), 1);
        MenuBarTest::SetUp();
    }
    void TearDown() override {
        MenuBarTest::TearDown();
        ::unsetenv("ZT_PRESENT_PNG");
        std::filesystem::remove(picture);
    }

    // The file's pixels as 0x00RRGGBB; empty when it cannot be read.
    platform::testing::tPixels fromFile() const {
        platform::testing::tPixels out;
        png_image png{};
        png.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_file(&png, picture.c_str())) return out;
        png.format = PNG_FORMAT_BGRA;
        std::vector<std::uint32_t> pixels(static_cast<size_t>(png.width) * png.height);
        if (!png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr)) return out;
        out.width = static_cast<int>(png.width);
        out.height = static_cast<int>(png.height);
        for (std::uint32_t p : pixels) out.pixels.push_back(p & 0xFFFFFF);
        return out;
    }

    // Waits for the file to show what the X window shows, read on the user's connection.
    bool pictureFollows(Display* d) const {
        for (int i = 0; i < 1000; ++i) {
            const auto shown = xWindowPixels(d, xwin);
            const auto file = fromFile();
            if (!shown.pixels.empty() && file.width == shown.width && file.pixels == shown.pixels) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    std::filesystem::path picture;
};

TEST_F(MenuBarPictureTest, ThePictureFileShowsTheBarLitByF10AndClearedByEscape) {
    bool litInFile = false, clearedInFile = false;
    play([&](User& u) {
        u.tap(XK_F10);
        ASSERT_TRUE(u.lit(barItem(0)));
        litInFile = pictureFollows(u.d);
        u.tap(XK_Escape);
        for (int i = 0; i < 2000 && u.pixel(u.window, barItem(0).x, 2) == kLit; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(u.pixel(u.window, barItem(0).x, 2), kMenuFace);
        clearedInFile = pictureFollows(u.d);
    });
    EXPECT_TRUE(litInFile) << "the file missed the lit bar";
    EXPECT_TRUE(clearedInFile) << "the file kept the bar lit";
}

// A window shown over it and gone again (a box answered) leaves the file to the window still shown.
TEST_F(MenuBarPictureTest, ThePictureFileReturnsToTheWindowLeftWhenAnotherGoes) {
    HWND box = CreateWindowExW(0, u"Recording", u"box", WS_POPUP | WS_VISIBLE, 80, 80, 120, 60, window, nullptr,
                               nullptr, nullptr);
    platform::testing::pumpUntilIdle();
    fill(box, RECT{0, 0, 120, 60}, kRed);
    platform::testing::flushPresenter();
    DestroyWindow(box);
    platform::testing::pumpUntilIdle();
    platform::testing::flushPresenter();
    EXPECT_TRUE(pictureFollows(display)) << "the file kept the box";
}

// A picture file that cannot be written is said on standard error and in the program's log,
// once, not at every change.
TEST_F(MenuBarPictureTest, APictureFileThatCannotBeWrittenIsSaidOnce) {
    std::FILE* log = std::tmpfile();
    ASSERT_NE(log, nullptr);
    platform::setPresenterLog(log);
    platform::testing::stopPresenter();
    const std::filesystem::path unwritable =
        picture.parent_path() / ("zt-no-such-folder-" + std::to_string(::getpid())) / "picture.png";
    ::setenv("ZT_PRESENT_PNG", unwritable.c_str(), 1);
    ASSERT_TRUE(platform::testing::startPresenter(server->name()));
    ::testing::internal::CaptureStderr();
    HWND w = shown(WS_POPUP, 100, 80);
    for (std::uint32_t colour : {kRed, kBlue, kGreen}) {
        fill(w, RECT{0, 0, 100, 80}, colour);
        platform::testing::flushPresenter();
    }
    const std::string said = ::testing::internal::GetCapturedStderr();
    const std::string line = "presenter: cannot write the picture " + unwritable.string() + ": ";
    const size_t first = said.find(line);
    EXPECT_NE(first, std::string::npos) << said;
    EXPECT_EQ(said.find(line, first + 1), std::string::npos) << said;
    platform::setPresenterLog(nullptr);
    std::string logged(4096, '\0');
    std::rewind(log);
    logged.resize(std::fread(logged.data(), 1, logged.size(), log));
    std::fclose(log);
    // The log's line is stamped with the time.
    const std::string whole = said.substr(first, said.find('\n', first) + 1 - first);
    ASSERT_GT(logged.size(), whole.size());
    EXPECT_EQ(logged.substr(logged.size() - whole.size()), whole);
    EXPECT_EQ(logged.find('\n'), logged.size() - 1);
}
