#pragma once
// The presenter's fixture under a window manager of the test's choosing, started afresh for each
// test on the suite's display, and the user's ways with it: the window manager's own keys
// (XTEST), its close requests, and a barrier that returns once it has taken all sent before.
#include "PresenterFixture.h"
#include "WindowManagerProcess.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <atomic>
#include <csignal>

class ManagedPresenterTest : public PresenterTest, public ::testing::WithParamInterface<eWindowManager> {
protected:
    void SetUp() override {
        UserTest::SetUp();
        ASSERT_NE(display, nullptr) << "Xvfb did not start";
        manager = std::make_unique<WindowManagerProcess>(display, server->name(), GetParam());
        if (!manager->why().empty()) GTEST_SKIP() << manager->why();
        // A presenter that loses its connection raises SIGHUP for the program to end: here it is
        // only noted, so that the test can say so.
        hungUp = false;
        struct sigaction note {};
        note.sa_handler = [](int) { hungUp = true; };
        sigaction(SIGHUP, &note, &savedHangUp);
        hangUpNoted = true;
        ASSERT_TRUE(platform::testing::startPresenter(server->name()));
    }
    void TearDown() override {
        platform::testing::stopPresenter();
        if (hangUpNoted) sigaction(SIGHUP, &savedHangUp, nullptr);
        manager.reset();
        UserTest::TearDown();
    }

    // Returns once the window manager has handled everything sent to it before (through d): it
    // frames a window mapped now only after that. Any thread, with a connection of its own. The
    // probe takes no input, so the manager never gives it the focus: a manager that did would
    // pass the focus on again when the probe goes, with a time of its own and whenever it gets to
    // the probe's end, over whatever the test did meanwhile.
    static void waitForManager(Display* d) {
        const ::Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
        XWMHints* hints = XAllocWMHints();
        hints->flags = InputHint;
        hints->input = False;
        XSetWMHints(d, probe, hints);
        XFree(hints);
        XMapWindow(d, probe);
        XSync(d, False);
        const Atom extents = XInternAtom(d, "_NET_FRAME_EXTENTS", False);
        for (int i = 0; i < 2000; ++i) {
            ::Window root, parent, *children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(d, probe, &root, &parent, &children, &count)) break;
            if (children) XFree(children);
            // A window manager that frames no window of this kind still sets its frame extents.
            Atom type = None;
            int format = 0;
            unsigned long n = 0, after = 0;
            unsigned char* data = nullptr;
            XGetWindowProperty(d, probe, extents, 0, 4, False, AnyPropertyType, &type, &format, &n, &after, &data);
            if (data) XFree(data);
            if (parent != root || n > 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        XDestroyWindow(d, probe);
        XSync(d, False);
    }
    // The same on the test's thread, and then the presenter and the window's thread take what came.
    static void managerBarrier() {
        waitForManager(display);
        platform::testing::flushPresenter();
        platform::testing::pumpUntilIdle();
    }
    // Keys pressed in order and released in reverse through XTEST, as the user types them.
    static void chord(std::initializer_list<KeySym> keys) {
        for (KeySym k : keys) XTestFakeKeyEvent(display, XKeysymToKeycode(display, k), True, CurrentTime);
        for (auto it = std::rbegin(keys); it != std::rend(keys); ++it)
            XTestFakeKeyEvent(display, XKeysymToKeycode(display, *it), False, CurrentTime);
        XSync(display, False);
    }
    // As a pager or `wmctrl -c` asks the window manager to close a window.
    static void askToClose(::Window x) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = x;
        e.xclient.message_type = XInternAtom(display, "_NET_CLOSE_WINDOW", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = CurrentTime;
        e.xclient.data.l[1] = 2;  // from a pager
        XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        XSync(display, False);
    }
    static ::Window focused() {
        ::Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        return focus;
    }
    static bool exists(::Window x) {
        XWindowAttributes a{};
        return XGetWindowAttributes(display, x, &a) != 0;
    }
    // The X window's corner on the screen.
    static POINT xOrigin(::Window x) {
        int rx = 0, ry = 0;
        ::Window child;
        XTranslateCoordinates(display, x, DefaultRootWindow(display), 0, 0, &rx, &ry, &child);
        return POINT{rx, ry};
    }

    std::unique_ptr<WindowManagerProcess> manager;
    static inline std::atomic<bool> hungUp{false};
    struct sigaction savedHangUp {};
    bool hangUpNoted = false;  // what SIGHUP did before is to be put back
};

inline std::string managerName(const ::testing::TestParamInfo<eWindowManager>& info) {
    return WindowManagerProcess::nameOf(info.param);
}
