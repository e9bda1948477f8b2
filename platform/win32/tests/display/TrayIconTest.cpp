// The notification-area icon on a display: a small window of its own drawn from the icon's
// pixels and titled with the tip, or docked in the desktop's system tray; clicks on it reach the
// owner as the icon's callback messages, in the shell's order.
#include "PresenterFixture.h"
#include "SystemTray.h"

#include "platform/testing/tray.h"

#include <libloaderapi.h>
#include <shellapi.h>

namespace {

constexpr UINT kCallback = WM_APP + 7;
constexpr UINT kId = 3;
constexpr std::uint32_t kTrayBackground = 0x303030;

NOTIFYICONDATAW iconData(HWND owner, const char16_t* tip) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = owner;
    data.uID = kId;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = kCallback;
    data.hIcon = LoadIconW(GetModuleHandleW(nullptr), u"TRAY");
    std::char_traits<char16_t>::copy(data.szTip, tip, std::char_traits<char16_t>::length(tip) + 1);
    return data;
}

}  // namespace

class TrayDisplayTest : public PresenterTest {
protected:
    void TearDown() override {
        platform::testing::resetTray();
        PresenterTest::TearDown();
    }

    HWND owner() { return create(WS_POPUP, 0, 0, 10, 10); }

    // The icon of w shown in a window of its own in the screen's bottom right corner.
    bool iconInTheCorner(HWND w) {
        const ::Window x = trayWindow(w);
        int cx = 0, cy = 0;
        ::Window child;
        XTranslateCoordinates(display, x, DefaultRootWindow(display), 0, 0, &cx, &cy, &child);
        return viewable(x) && cx == DisplayWidth(display, DefaultScreen(display)) - 32 &&
               cy == DisplayHeight(display, DefaultScreen(display)) - 32;
    }

    // The test as the system tray: the owner of the tray's selection, until leaveTray.
    static ::Window becomeTray() {
        const ::Window manager = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(display, trayAtom(), manager, CurrentTime);
        XSync(display, False);
        return manager;
    }
    static void leaveTray(::Window manager) {
        XSetSelectionOwner(display, trayAtom(), None, CurrentTime);
        XDestroyWindow(display, manager);
        XSync(display, False);
    }
    static Atom trayAtom() { return XInternAtom(display, "_NET_SYSTEM_TRAY_S0", False); }

    ::Window trayWindow(HWND w) {
        platform::testing::flushPresenter();
        return platform::testing::presentedTrayIcon(w, kId);
    }

    static platform::testing::tPixels read(::Window x, int size = 32) {
        platform::testing::tPixels out;
        XImage* image = XGetImage(display, x, 0, 0, size, size, AllPlanes, ZPixmap);
        if (!image) return out;
        out.width = out.height = size;
        for (int y = 0; y < size; ++y)
            for (int x2 = 0; x2 < size; ++x2) out.pixels.push_back(XGetPixel(image, x2, y) & 0xFFFFFF);
        XDestroyImage(image);
        return out;
    }

    // The test's icon as a tray shows it at size x size: opaque red on the left half, the tray's
    // background on the right, blue at half alpha along the bottom quarter.
    static std::uint32_t expectedPixel(int x, int y, int size) {
        const std::uint32_t halfBlue = (((0x30 * 127 + 127) / 255) << 16) | (((0x30 * 127 + 127) / 255) << 8) |
                                       ((0xFF * 128 + 0x30 * 127 + 127) / 255);
        return y >= size * 3 / 4 ? halfBlue : x < size / 2 ? 0xFF0000 : kTrayBackground;
    }

    static std::string wmClass(::Window x) {
        XClassHint hint{};
        if (!XGetClassHint(display, x, &hint)) return {};
        std::string out = hint.res_class;
        XFree(hint.res_name);
        XFree(hint.res_class);
        return out;
    }

    // The callback messages the owner received, as the mouse messages they carry.
    static std::vector<LPARAM> callbacks(HWND w) {
        std::vector<LPARAM> out;
        for (const auto& t : platform::testing::messageTrace(w))
            if (t.message == kCallback && t.wParam == kId) out.push_back(t.lParam);
        return out;
    }
};

TEST_F(TrayDisplayTest, TheIconIsAWindowOfItsOwnDrawnFromTheIconsPixelsAndTitledWithTheTip) {
    HWND w = owner();
    NOTIFYICONDATAW data = iconData(w, u"Zentrel — ready");
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
    const ::Window x = trayWindow(w);
    ASSERT_NE(x, 0u);
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(display, x, &a));
    EXPECT_EQ(a.map_state, IsViewable);
    EXPECT_EQ(property(x, "_NET_WM_NAME"), "Zentrel \xE2\x80\x94 ready");
    EXPECT_EQ(property(x, "WM_NAME"), "Zentrel ? ready");
    EXPECT_EQ(wmClass(x), "ZtTrayIcon");

    // The group's 32-pixel image: opaque red on the left, transparent on the right, blue at half
    // alpha along the bottom, over the tray's background.
    const auto shownPixels = read(x);
    ASSERT_EQ(shownPixels.pixels.size(), 32u * 32u);
    for (int y = 0; y < 32; ++y)
        for (int x2 = 0; x2 < 32; ++x2)
            ASSERT_EQ(shownPixels.pixels[y * 32 + x2], expectedPixel(x2, y, 32)) << x2 << "," << y;

    std::char_traits<char16_t>::copy(data.szTip, u"Zentrel — no device", 20);
    data.uFlags = NIF_TIP;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &data));
    platform::testing::flushPresenter();
    EXPECT_EQ(property(x, "_NET_WM_NAME"), "Zentrel \xE2\x80\x94 no device");

    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
    EXPECT_EQ(trayWindow(w), 0u);
    ::Window root, parent, *children = nullptr;
    unsigned count = 0;
    ASSERT_TRUE(XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count));
    EXPECT_EQ(std::count(children, children + count, x), 0);  // destroyed on the server
    if (children) XFree(children);
}

// The screen resized (RandR), the server tells its clients by the root's ConfigureNotify: the
// icon moves to the new corner, where a smaller screen would otherwise leave it beyond the edge.
TEST_F(TrayDisplayTest, TheIconKeepsToTheCornerOfAScreenThatChangesSize) {
    HWND w = owner();
    NOTIFYICONDATAW data = iconData(w, u"tip");
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
    const ::Window x = trayWindow(w);
    ASSERT_NE(x, 0u);
    const ::Window root = DefaultRootWindow(display);
    const auto resize = [&](int width, int height) {
        screenResized(width, height);
        platform::testing::flushPresenter();
    };
    const auto corner = [&] {
        int cx = 0, cy = 0;
        ::Window child;
        XTranslateCoordinates(display, x, root, 0, 0, &cx, &cy, &child);
        return POINT{cx + 32, cy + 32};
    };
    const int width = DisplayWidth(display, DefaultScreen(display)), height = DisplayHeight(display, DefaultScreen(display));
    for (const SIZE size : {SIZE{800, 600}, SIZE{width, height}}) {
        resize(size.cx, size.cy);
        const POINT at = corner();
        EXPECT_EQ(at.x, size.cx) << "at " << size.cx << "x" << size.cy;
        EXPECT_EQ(at.y, size.cy) << "at " << size.cx << "x" << size.cy;
    }
    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
}

TEST_F(TrayDisplayTest, ClicksOnTheIconArriveAsTheShellsCallbacksInOrder) {
    struct tPress {
        unsigned button;
        bool down;
        Time time;
    };
    const struct {
        const char* name;
        std::vector<tPress> presses;
        std::vector<LPARAM> expected;
    } cases[] = {
        {"left click", {{Button1, true, 1000}, {Button1, false, 1050}}, {WM_LBUTTONDOWN, WM_LBUTTONUP}},
        {"double click",
         {{Button1, true, 1000}, {Button1, false, 1050}, {Button1, true, 1200}, {Button1, false, 1250}},
         {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}},
        {"two slow clicks",
         {{Button1, true, 1000}, {Button1, false, 1050}, {Button1, true, 2000}, {Button1, false, 2050}},
         {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP}},
        {"triple click",
         {{Button1, true, 1000}, {Button1, false, 1010}, {Button1, true, 1020}, {Button1, false, 1030},
          {Button1, true, 1040}, {Button1, false, 1050}},
         {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP}},
        {"right click", {{Button3, true, 1000}, {Button3, false, 1050}}, {WM_RBUTTONDOWN, WM_RBUTTONUP}},
        {"left then right at once",
         {{Button1, true, 1000}, {Button1, false, 1010}, {Button3, true, 1020}, {Button3, false, 1030}},
         {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_RBUTTONUP}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HWND w = owner();
        NOTIFYICONDATAW data = iconData(w, u"tip");
        ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
        const ::Window x = trayWindow(w);
        ASSERT_NE(x, 0u);
        for (const tPress& p : c.presses) {
            XEvent e{};
            e.xbutton.type = p.down ? ButtonPress : ButtonRelease;
            e.xbutton.button = p.button;
            e.xbutton.time = p.time;
            e.xbutton.x = e.xbutton.x_root = 1900;
            e.xbutton.y = e.xbutton.y_root = 1060;
            sendToWindow(x, e);
        }
        ASSERT_TRUE(settle([&] { return callbacks(w).size() >= c.expected.size(); }));
        EXPECT_EQ(callbacks(w), c.expected);
        POINT cursor;
        GetCursorPos(&cursor);
        EXPECT_EQ(cursor.x, 1900);  // where a menu for the icon opens
        ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
        DestroyWindow(w);
    }
}

TEST_F(TrayDisplayTest, WithASystemTrayTheIconAsksToBeDockedThroughXEmbed) {
    const ::Window manager = becomeTray();

    HWND w = owner();
    NOTIFYICONDATAW data = iconData(w, u"tip");
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
    const ::Window x = trayWindow(w);
    ASSERT_NE(x, 0u);

    XEvent e{};
    bool docked = false;
    for (int i = 0; i < 200 && !docked; ++i) {
        while (XPending(display)) {
            XNextEvent(display, &e);
            docked |= e.type == ClientMessage && e.xclient.window == manager &&
                      e.xclient.message_type == XInternAtom(display, "_NET_SYSTEM_TRAY_OPCODE", False) &&
                      e.xclient.data.l[1] == 0 && static_cast<::Window>(e.xclient.data.l[2]) == x;
        }
        if (!docked) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(docked);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* info = nullptr;
    const Atom xembedInfo = XInternAtom(display, "_XEMBED_INFO", False);
    ASSERT_EQ(XGetWindowProperty(display, x, xembedInfo, 0, 2, False, xembedInfo, &type, &format, &count, &after, &info),
              Success);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(reinterpret_cast<const long*>(info)[1], 1);  // mapped
    XFree(info);
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(display, x, &a));
    EXPECT_EQ(a.map_state, IsUnmapped);  // the tray maps it once it has taken it in

    leaveTray(manager);
}

// A tray gives a docked icon the place it has room for, smaller or bigger than the icon's picture
// (a panel 18 pixels high, say): the icon shows whole at that size, not its top-left corner.
TEST_F(TrayDisplayTest, DockedInAPlaceOfAnotherSizeTheIconShowsWholeAtThatSize) {
    const ::Window manager = becomeTray();
    HWND w = owner();
    NOTIFYICONDATAW data = iconData(w, u"tip");
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
    const ::Window x = trayWindow(w);
    ASSERT_NE(x, 0u);

    // As the tray docks it: in a slot of its own, sized to the slot, then shown.
    const ::Window slot = XCreateSimpleWindow(display, DefaultRootWindow(display), 100, 100, 48, 48, 0, 0, 0);
    XMapWindow(display, slot);
    XReparentWindow(display, x, slot, 0, 0);
    XMapWindow(display, x);
    for (const int size : {16, 48}) {
        SCOPED_TRACE("a place of " + std::to_string(size) + " pixels");
        XResizeWindow(display, x, size, size);
        XSync(display, False);
        platform::testing::tPixels shown;
        int wrong = -1;
        const bool whole = settle([&] {
            shown = read(x, size);
            if (shown.pixels.size() != static_cast<std::size_t>(size) * size) return false;
            for (int i = 0; i < size * size; ++i)
                if (shown.pixels[i] != expectedPixel(i % size, i / size, size)) {
                    wrong = i;
                    return false;
                }
            return true;
        });
        EXPECT_TRUE(whole) << "at " << wrong % size << "," << wrong / size << " it shows " << std::hex
                           << (wrong >= 0 && wrong < static_cast<int>(shown.pixels.size()) ? shown.pixels[wrong] : 0)
                           << " where the icon scaled to the place has "
                           << expectedPixel(wrong % size, wrong / size, size);
    }

    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
    XDestroyWindow(display, slot);
    leaveTray(manager);
}

// A tray that is there when the icon is asked of it but never takes it in (it is going away, as
// a window manager's tray ending with it does, or it hangs): the icon is not left unshown for good.
TEST_F(TrayDisplayTest, AnIconNoTrayTakesInGetsAWindowOfItsOwn) {
    SystemTray tray(server->name());
    HWND w = owner();
    NOTIFYICONDATAW data = iconData(w, u"tip");
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
    // Longer than a tray takes to answer: the icon gets a window of its own meanwhile.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const auto inTheCorner = [&] { return iconInTheCorner(w); };
    while (!inTheCorner() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(inTheCorner()) << "the icon is not shown in the corner";
    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
}

// A window manager that ends with its tray (icewm), the tray going first: the icon's own window,
// made while the manager still holds the root's redirection, is only asked of the manager, which
// never maps nor places it. Once the manager is gone it shows in the corner all the same.
TEST_F(TrayDisplayTest, AnIconLeftByATrayThatEndsWithItsManagerIsShown) {
    Display* manager = XOpenDisplay(server->name().c_str());
    ASSERT_NE(manager, nullptr);
    const ::Window root = DefaultRootWindow(manager);
    const ::Window check = XCreateSimpleWindow(manager, root, -10, -10, 1, 1, 0, 0, 0);
    const Atom supporting = XInternAtom(manager, "_NET_SUPPORTING_WM_CHECK", False);
    for (const ::Window on : {root, check})
        XChangeProperty(manager, on, supporting, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&check), 1);
    XSetSelectionOwner(manager, XInternAtom(manager, "WM_S0", False), check, CurrentTime);
    XSelectInput(manager, root, SubstructureRedirectMask);
    XSync(manager, False);
    SystemTray tray(server->name());
    HWND w = owner();
    NOTIFYICONDATAW data = iconData(w, u"tip");
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
    ASSERT_TRUE(tray.takesIn([&] { return trayWindow(w); }));
    const ::Window docked = trayWindow(w);

    tray.end();
    ASSERT_TRUE(settle([&] { return trayWindow(w) != docked; })) << "the icon got no window of its own";
    XCloseDisplay(manager);
    const auto inTheCorner = [&] { return iconInTheCorner(w); };
    EXPECT_TRUE(settle(inTheCorner)) << "the icon is not shown in the corner";
    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
}

// Programs of other roots on the same display, without a tray, show their icons in the corner
// too: the icon takes the nearest free place to their left, so that each can be clicked.
TEST_F(TrayDisplayTest, AnIconOfItsOwnCoversNoOtherIconWindow) {
    const int width = DisplayWidth(display, DefaultScreen(display));
    const int height = DisplayHeight(display, DefaultScreen(display));
    std::vector<::Window> others;
    for (int at : {width - 32, width - 64}) {
        const ::Window other = XCreateSimpleWindow(display, DefaultRootWindow(display), at, height - 32, 32, 32, 0, 0, 0);
        XClassHint hint{const_cast<char*>("zt1cpl"), const_cast<char*>("ZtTrayIcon")};
        XSetClassHint(display, other, &hint);
        XMapWindow(display, other);
        others.push_back(other);
    }
    XSync(display, False);
    HWND w = owner();
    NOTIFYICONDATAW data = iconData(w, u"tip");
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
    const ::Window x = trayWindow(w);
    ASSERT_NE(x, 0u);
    ASSERT_TRUE(settle([&] { return viewable(x); }));
    // What a click at the middle of each icon lands on.
    const auto under = [&](int cx, int cy) {
        ::Window child = None;
        int wx = 0, wy = 0;
        XTranslateCoordinates(display, DefaultRootWindow(display), DefaultRootWindow(display), cx, cy, &wx, &wy, &child);
        return child;
    };
    int ix = 0, iy = 0;
    ::Window child;
    XTranslateCoordinates(display, x, DefaultRootWindow(display), 0, 0, &ix, &iy, &child);
    EXPECT_EQ(under(ix + 16, iy + 16), x);
    EXPECT_EQ(under(width - 16, height - 16), others[0]) << "the icon covers the one in the corner";
    EXPECT_EQ(under(width - 48, height - 16), others[1]) << "the icon covers the one beside it";
    EXPECT_EQ(iy, height - 32);
    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
    for (::Window other : others) XDestroyWindow(display, other);
    XSync(display, False);
}
