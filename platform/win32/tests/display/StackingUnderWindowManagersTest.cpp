// Windows under the window managers a user may run: the window manager draws the caption (the
// presenter draws none of its own), a place the program asks for is where the window lands,
// nothing the presenter asks is an X error, and a task-modal box stays above the window it
// disabled when the user clicks that window.
#include "ManagedPresenterFixture.h"

#include "platform/testing/messagebox.h"

#include <X11/Xatom.h>

#include <thread>

namespace {

bool operator==(POINT a, POINT b) { return a.x == b.x && a.y == b.y; }

class UnderWindowManagersTest : public ManagedPresenterTest {
protected:
    static POINT clientOrigin(HWND w) {
        POINT p{0, 0};
        ClientToScreen(w, &p);
        return p;
    }
    static std::vector<::Window> rootChildren(Display* d) {
        std::vector<::Window> out;
        ::Window root, parent, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return out;
        out.assign(children, children + count);
        if (children) XFree(children);
        return out;
    }
    static bool hasClass(Display* d, ::Window x, const std::string& cls) {
        XClassHint hint{};
        if (!XGetClassHint(d, x, &hint)) return false;
        const bool same = cls == hint.res_class;
        XFree(hint.res_name);
        XFree(hint.res_class);
        return same;
    }
    // The window's frame (its ancestor that is a child of the root).
    static ::Window frameOf(Display* d, ::Window x) {
        for (;;) {
            ::Window root, parent, *children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(d, x, &root, &parent, &children, &count)) return 0;
            if (children) XFree(children);
            if (parent == root) return x;
            x = parent;
        }
    }
    // Whether the upper window's frame stands above the lower one's, from a single look at the
    // root's children: the window manager may still be restacking windows of its own (the frame of
    // a barrier's probe, on its way out), and two looks could each see a different order.
    static bool stackedAbove(Display* d, ::Window upper, ::Window lower) {
        const ::Window upperFrame = frameOf(d, upper), lowerFrame = frameOf(d, lower);
        const std::vector<::Window> order = rootChildren(d);
        const auto u = std::find(order.begin(), order.end(), upperFrame);
        const auto l = std::find(order.begin(), order.end(), lowerFrame);
        return u != order.end() && l != order.end() && u > l;
    }
};

TEST_P(UnderWindowManagersTest, TheManagerDrawsTheCaptionAndAPlaceAskedForIsWhereTheWindowLands) {
    ::testing::internal::CaptureStderr();
    HWND w = shown(WS_OVERLAPPEDWINDOW, 300, 200, u"Panel");
    SetActiveWindow(w);
    managerBarrier();
    const ::Window x = platform::testing::presentedWindow(w);
    ASSERT_NE(x, 0u);
    for (::Window c : rootChildren(display)) EXPECT_FALSE(hasClass(display, c, "ZtCaption")) << "a caption of its own";

    // The program's own moves, as a drag on a caption of its own would ask them one after another.
    std::vector<std::string> landed;
    for (const POINT to : {POINT{120, 200}, POINT{160, 230}, POINT{200, 260}}) {
        SetWindowPos(w, nullptr, to.x, to.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        platform::testing::pumpUntilIdle();
        const POINT asked = clientOrigin(w);
        managerBarrier();
        settle([&] { return xOrigin(x) == asked && clientOrigin(w) == asked; });
        const POINT at = xOrigin(x), client = clientOrigin(w);
        landed.push_back(std::to_string(at.x - asked.x) + "," + std::to_string(at.y - asked.y) + " / " +
                         std::to_string(client.x - asked.x) + "," + std::to_string(client.y - asked.y));
    }
    EXPECT_EQ(landed, std::vector<std::string>(3, "0,0 / 0,0"))
        << "how far from where it was asked the window landed, on the display / in the program";
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors.find("X error"), std::string::npos) << errors;
}

TEST_P(UnderWindowManagersTest, AClickOnTheWindowATaskModalBoxDisabledLeavesTheBoxAboveIt) {
    platform::testing::resetMessageBoxes();
    platform::Dispatcher::setIdleHook([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return true;
    });
    HWND panel = shown(WS_OVERLAPPEDWINDOW, 400, 300, u"Panel");
    SetActiveWindow(panel);
    managerBarrier();
    const ::Window panelX = platform::testing::presentedWindow(panel);
    ASSERT_NE(panelX, 0u);
    std::string stacking, transient;
    std::thread user([&] {
        Display* d = XOpenDisplay(server->name().c_str());
        HWND box = nullptr;
        ::Window boxX = 0;
        for (int i = 0; i < 2000 && !boxX; ++i) {
            if (!box) box = FindWindowW(u"#32770", u"Zentrel");
            platform::testing::flushPresenter();
            if (box) boxX = platform::testing::presentedWindow(box);
            if (!boxX) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (!d || !boxX) {
            stacking = "the box did not come";
        } else {
            const auto look = [&] {
                return std::string(stackedAbove(d, boxX, panelX) ? "box above" : "box below");
            };
            waitForManager(d);
            // A click on the panel where the box does not cover it, as a mouse clicks.
            const POINT corner = xOrigin(panelX);
            XTestFakeMotionEvent(d, DefaultScreen(d), corner.x + 10, corner.y + 10, CurrentTime);
            XTestFakeButtonEvent(d, 1, True, CurrentTime);
            XTestFakeButtonEvent(d, 1, False, CurrentTime);
            XSync(d, False);
            waitForManager(d);
            // What the presenter does with the click (it has it once the window manager let it
            // through), and what the window manager does with that.
            platform::testing::flushPresenter();
            waitForManager(d);
            stacking = look();
            Atom type;
            int format;
            unsigned long count, after;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(d, boxX, XA_WM_TRANSIENT_FOR, 0, 1, False, XA_WINDOW, &type, &format, &count,
                                   &after, &data) == Success && data && count == 1)
                transient = *reinterpret_cast<const ::Window*>(data) == panelX ? "the panel" : "another window";
            if (data) XFree(data);
            XInput{d}.key(boxX, XK_Return);
        }
        if (d) XCloseDisplay(d);
    });
    EXPECT_EQ(MessageBoxW(nullptr, u"Show the guide?", u"Zentrel", MB_OK | MB_TASKMODAL | MB_SETFOREGROUND), IDOK);
    user.join();
    EXPECT_EQ(stacking, "box above") << "after a click on the panel";
    EXPECT_EQ(transient, "the panel") << "the box is transient for";
}

INSTANTIATE_TEST_SUITE_P(, UnderWindowManagersTest,
                         ::testing::Values(eWindowManager::Openbox, eWindowManager::Metacity, eWindowManager::Xfwm4,
                                           eWindowManager::Fluxbox),
                         managerName);

}  // namespace
