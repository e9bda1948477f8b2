// The display's pointer leaving a window, moved through XTEST as a mouse moves it: a leave the
// window tracks with TrackMouseEvent comes once, also when the pointer goes onto another
// program's window lying over it, and not for a cancelled track or another program's grab. The
// keys stay with the active window wherever the pointer goes.
#include "PresenterFixture.h"

#include <X11/extensions/XTest.h>

namespace {

class PointerLeaveTest : public PresenterTest {
protected:
    void SetUp() override {
        PresenterTest::SetUp();
        pointerTo(700, 600);  // away from every window of a test
    }

    static void pointerTo(int x, int y) {
        XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
        XSync(display, False);
    }
    // Moves the pointer to (x, y) of the screen over a window of this program, and waits until
    // the window had the move.
    static bool moveOnto(HWND w, int x, int y) {
        const int moves = countOf(w, WM_MOUSEMOVE);
        pointerTo(x, y);
        return settle([&] {
            POINT p{};
            GetCursorPos(&p);
            return countOf(w, WM_MOUSEMOVE) > moves && p.x == x && p.y == y;
        });
    }
    static bool track(HWND w, DWORD flags = TME_LEAVE) {
        TRACKMOUSEEVENT tme{sizeof tme, flags, w, 0};
        return TrackMouseEvent(&tme) != FALSE;
    }
    // Another program's window at (x, y) of the screen, above the others.
    static ::Window foreignWindow(int x, int y, int cx, int cy) {
        const ::Window x11 = XCreateSimpleWindow(display, DefaultRootWindow(display), x, y, cx, cy, 0, 0, 0);
        XSetWindowAttributes a{};
        a.override_redirect = True;
        XChangeWindowAttributes(display, x11, CWOverrideRedirect, &a);
        XMapRaised(display, x11);
        XSync(display, False);
        return x11;
    }
};

// The window lies at (40, 30)-(140, 90) of the screen.
TEST_F(PointerLeaveTest, ThePointerLeavingForTheRootOrAnotherProgramsWindowPostsOneLeave) {
    struct Case {
        const char* name;
        POINT to;
        bool overIt;  // another program's window lies over the window's right half there
    } cases[] = {
        {"the root", {400, 300}, false},
        {"another program's window over it", {120, 60}, true},
    };
    HWND w = shown(WS_POPUP, 100, 60);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ::Window other = c.overIt ? foreignWindow(90, 30, 50, 60) : 0;
        log().clear();
        ASSERT_TRUE(moveOnto(w, 60, 50));
        ASSERT_TRUE(track(w));
        pointerTo(c.to.x, c.to.y);
        EXPECT_TRUE(settle([&] { return countOf(w, WM_MOUSELEAVE) == 1; }));
        // Moves elsewhere off the window and back onto it (untracked now) bring no further leave.
        pointerTo(600, 500);
        ASSERT_TRUE(moveOnto(w, 50, 40));
        EXPECT_EQ(countOf(w, WM_MOUSELEAVE), 1);
        // The stand-in does not count the pointer as over the window it left.
        if (other) {
            pointerTo(120, 60);
            ASSERT_TRUE(settle([] {
                POINT p{};
                GetCursorPos(&p);
                return p.x == 120 && p.y == 60;
            })) << "the leave's place did not reach the stand-in";
            ASSERT_TRUE(track(w));
            EXPECT_TRUE(settle([&] { return countOf(w, WM_MOUSELEAVE) == 2; }))
                << "a track begun while the pointer is over another program's window leaves at once";
            XDestroyWindow(display, other);
            XSync(display, False);
        }
    }
}

// A cancelled track posts nothing; another program's grab of the pointer (a leave in X's terms
// that moves only where events go) is no leave, and the track then still ends when the pointer
// goes.
TEST_F(PointerLeaveTest, ACancelledTrackOrAnotherProgramsGrabPostsNoLeave) {
    HWND w = shown(WS_POPUP, 100, 60);
    log().clear();
    ASSERT_TRUE(moveOnto(w, 60, 50));
    ASSERT_TRUE(track(w));
    ASSERT_TRUE(track(w, TME_LEAVE | TME_CANCEL));
    pointerTo(400, 300);
    ASSERT_TRUE(moveOnto(w, 70, 50));  // the leave, had it come, came before this move
    EXPECT_EQ(countOf(w, WM_MOUSELEAVE), 0);

    ASSERT_TRUE(track(w));
    ASSERT_EQ(XGrabPointer(display, DefaultRootWindow(display), False, 0, GrabModeAsync, GrabModeAsync, 0, 0,
                           CurrentTime),
              GrabSuccess);
    XSync(display, False);
    XUngrabPointer(display, CurrentTime);
    XSync(display, False);
    ASSERT_TRUE(moveOnto(w, 80, 50));
    EXPECT_EQ(countOf(w, WM_MOUSELEAVE), 0);
    pointerTo(400, 300);
    EXPECT_TRUE(settle([&] { return countOf(w, WM_MOUSELEAVE) == 1; }));
}

// No window manager runs on the suite's display: the active window keeps the keyboard when the
// pointer is on the root or on another program's window, as it does on any desktop.
TEST_F(PointerLeaveTest, KeysReachTheActiveWindowWhereverThePointerIs) {
    struct Case {
        const char* name;
        bool overAnother;
    } cases[] = {{"on the root", false}, {"on another program's window", true}};
    HWND w = shown(WS_OVERLAPPEDWINDOW, 100, 60);
    SetForegroundWindow(w);
    ASSERT_TRUE(settle([&] { return GetForegroundWindow() == w && GetFocus() == w; }));
    const KeyCode escape = XKeysymToKeycode(display, XK_Escape);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ::Window other = c.overAnother ? foreignWindow(500, 400, 100, 100) : 0;
        pointerTo(c.overAnother ? 550 : 400, c.overAnother ? 450 : 300);
        log().clear();
        XTestFakeKeyEvent(display, escape, True, CurrentTime);
        XTestFakeKeyEvent(display, escape, False, CurrentTime);
        XSync(display, False);
        EXPECT_TRUE(settle([&] { return countOf(w, WM_KEYDOWN) == 1 && countOf(w, WM_KEYUP) == 1; }));
        if (other) XDestroyWindow(display, other);
    }
}

}  // namespace

namespace {

// No window manager gives the keyboard to a window clicked: once another program's window took
// the input focus, a click anywhere in the window (its client area or its caption) brings the
// keys back to it.
TEST_F(PointerLeaveTest, AClickInTheWindowTakesTheKeyboardBackFromAnotherProgram) {
    HWND w = shown(WS_OVERLAPPEDWINDOW, 200, 120);
    fill(w, RECT{0, 0, 200, 120}, kGreen);
    SetForegroundWindow(w);
    ASSERT_TRUE(settle([&] { return GetForegroundWindow() == w && GetFocus() == w; }));
    RECT frame{};
    GetWindowRect(w, &frame);
    POINT client{0, 0};
    ClientToScreen(w, &client);
    const struct {
        const char* name;
        POINT at;
    } cases[] = {
        {"the client area", POINT{client.x + 50, client.y + 50}},
        {"the caption", POINT{frame.left + 40, client.y - 10}},
    };
    const KeyCode escape = XKeysymToKeycode(display, XK_Escape);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ::Window other = foreignWindow(500, 400, 100, 100);
        XSetInputFocus(display, other, RevertToPointerRoot, CurrentTime);
        pointerTo(c.at.x, c.at.y);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        pointerTo(550, 450);  // the keys go where the focus is, not under the pointer
        platform::testing::flushPresenter();
        platform::testing::pumpUntilIdle();
        log().clear();
        XTestFakeKeyEvent(display, escape, True, CurrentTime);
        XTestFakeKeyEvent(display, escape, False, CurrentTime);
        XSync(display, False);
        EXPECT_TRUE(settle([&] { return countOf(w, WM_KEYDOWN) == 1 && countOf(w, WM_KEYUP) == 1; }));
        XDestroyWindow(display, other);
    }
}

}  // namespace
