// The caption the presenter draws where no window manager draws one: a window of its own over
// the frame's caption, with the title and a close box, that closes and moves its window.
#include "PresenterFixture.h"

#include "platform/testing/messagebox.h"
#include "user32/ChromePaint.h"

#include <X11/keysym.h>

#include <functional>
#include <thread>

class CaptionDisplayTest : public PresenterTest {
protected:
    // The presenter's caption windows on the screen.
    static std::vector<::Window> captionWindows() {
        platform::testing::flushPresenter();
        std::vector<::Window> out;
        ::Window root, parent, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return out;
        for (unsigned i = 0; i < count; ++i) {
            XClassHint hint{};
            if (!XGetClassHint(display, children[i], &hint)) continue;
            if (std::string(hint.res_class) == "ZtCaption") out.push_back(children[i]);
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
        if (children) XFree(children);
        return out;
    }

    static RECT placeOf(::Window x) {
        platform::testing::flushPresenter();
        XWindowAttributes a{};
        XGetWindowAttributes(display, x, &a);
        return RECT{a.x, a.y, a.x + a.width, a.y + a.height};
    }

    // What the screen shows in r (root coordinates), as the user sees it, rows from the top.
    static std::vector<std::uint32_t> screenAt(const RECT& r) {
        std::vector<std::uint32_t> out;
        XImage* image = XGetImage(display, DefaultRootWindow(display), r.left, r.top,
                                  static_cast<unsigned>(r.right - r.left), static_cast<unsigned>(r.bottom - r.top),
                                  AllPlanes, ZPixmap);
        if (!image) return out;
        for (int y = 0; y < image->height; ++y)
            for (int x = 0; x < image->width; ++x) out.push_back(XGetPixel(image, x, y) & 0xFFFFFF);
        XDestroyImage(image);
        return out;
    }

    static void pointer(::Window to, int type, POINT at, POINT root) {
        XEvent e{};
        e.type = type;
        if (type == MotionNotify) {
            e.xmotion.x = at.x, e.xmotion.y = at.y, e.xmotion.x_root = root.x, e.xmotion.y_root = root.y;
        } else {
            e.xbutton.button = Button1;
            e.xbutton.x = at.x, e.xbutton.y = at.y, e.xbutton.x_root = root.x, e.xbutton.y_root = root.y;
        }
        sendToWindow(to, e);
    }
};

TEST_F(CaptionDisplayTest, ACaptionedWindowGetsItsCaptionOverTheFrame) {
    const struct {
        const char* name;
        DWORD style;
        bool caption;
        bool closeBox;
    } cases[] = {
        {"overlapped window", WS_OVERLAPPEDWINDOW, true, true},
        {"dialog frame with system menu", WS_CAPTION | WS_SYSMENU, true, true},
        {"caption without system menu", WS_CAPTION, true, false},
        {"pop-up", WS_POPUP | WS_BORDER, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HWND w = shown(c.style, 240, 120, u"Zentrel mixer");
        const std::vector<::Window> captions = captionWindows();
        if (!c.caption) {
            EXPECT_TRUE(captions.empty());
            DestroyWindow(w);
            continue;
        }
        ASSERT_EQ(captions.size(), 1u);
        const ::Window x = captions[0];
        RECT frame{};
        GetWindowRect(w, &frame);
        POINT client{0, 0};
        ClientToScreen(w, &client);
        const int border = (c.style & WS_THICKFRAME) ? GetSystemMetrics(SM_CXSIZEFRAME) : GetSystemMetrics(SM_CXFIXEDFRAME);
        const RECT at = placeOf(x);
        EXPECT_EQ(at.left, frame.left + border);
        EXPECT_EQ(at.right, frame.right - border);
        EXPECT_EQ(at.top, frame.top + border);
        EXPECT_EQ(at.bottom, client.y);  // directly above the client area
        EXPECT_EQ(at.bottom - at.top, GetSystemMetrics(SM_CYCAPTION));
        EXPECT_EQ(property(x, "_NET_WM_NAME"), "Zentrel mixer");

        const platform::testing::tPixels px = xWindowPixels(display, x);
        ASSERT_EQ(px.width, at.right - at.left);
        const std::uint32_t back = px.at(1, 1);
        const int boxLeft = px.width - 3 - (px.height - 6);
        int ink = 0;
        for (int y = 0; y < px.height; ++y)
            for (int xx = 0; xx < boxLeft - 4; ++xx) ink += px.at(xx, y) != back;
        EXPECT_GT(ink, 40) << "the title has ink";
        int cross = 0;
        for (int y = 0; y < px.height; ++y)
            for (int xx = boxLeft; xx < px.width; ++xx) cross += px.at(xx, y) == 0x000000;
        if (c.closeBox)
            EXPECT_GT(cross, 10) << "the close box has its cross";
        else
            EXPECT_EQ(cross, 0);

        // Retitled, moved, hidden and destroyed with its window.
        SetWindowTextW(w, u"Renamed");
        SetWindowPos(w, nullptr, 100, 90, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        platform::testing::pumpUntilIdle();
        platform::testing::flushPresenter();
        EXPECT_EQ(property(x, "_NET_WM_NAME"), "Renamed");
        EXPECT_EQ(placeOf(x).left, 100 + border);
        EXPECT_EQ(placeOf(x).top, 90 + border);
        ShowWindow(w, SW_HIDE);
        platform::testing::pumpUntilIdle();
        EXPECT_TRUE(captionWindows().empty());
        ShowWindow(w, SW_SHOW);
        platform::testing::pumpUntilIdle();
        EXPECT_EQ(captionWindows().size(), 1u);
        DestroyWindow(w);
        platform::testing::pumpUntilIdle();
        EXPECT_TRUE(captionWindows().empty());
    }
}

TEST_F(CaptionDisplayTest, TheCloseBoxClosesAndADragOnTheTitleMovesTheWindow) {
    HWND w = shown(WS_OVERLAPPEDWINDOW, 240, 120);
    answers()[WM_CLOSE] = [](HWND, WPARAM, LPARAM) -> LRESULT { return 0; };  // kept, to read its trace
    std::vector<::Window> captions = captionWindows();
    ASSERT_EQ(captions.size(), 1u);
    const ::Window x = captions[0];
    RECT at = placeOf(x);
    const POINT box{at.right - at.left - 10, (at.bottom - at.top) / 2};

    platform::testing::clearMessageTrace();
    pointer(x, ButtonPress, box, POINT{at.left + box.x, at.top + box.y});
    pointer(x, ButtonRelease, box, POINT{at.left + box.x, at.top + box.y});
    ASSERT_TRUE(settle([&] { return countOf(w, WM_CLOSE) == 1; }));
    const auto trace = platform::testing::messageTrace(w);
    auto command = std::find_if(trace.begin(), trace.end(),
                                [](auto& t) { return t.message == WM_SYSCOMMAND && (t.wParam & 0xFFF0) == SC_CLOSE; });
    auto close = std::find_if(trace.begin(), trace.end(), [](auto& t) { return t.message == WM_CLOSE; });
    ASSERT_NE(command, trace.end());
    EXPECT_LT(command - trace.begin(), close - trace.begin());

    // A press on the title, moves, a release: the window follows the pointer.
    RECT before{};
    GetWindowRect(w, &before);
    const POINT grip{30, 10};
    POINT root{at.left + grip.x, at.top + grip.y};
    pointer(x, ButtonPress, grip, root);
    for (POINT step : {POINT{20, 5}, POINT{30, 25}}) {
        root = POINT{root.x + step.x, root.y + step.y};
        pointer(x, MotionNotify, grip, root);
    }
    pointer(x, ButtonRelease, grip, root);
    RECT after{};
    ASSERT_TRUE(settle([&] {
        GetWindowRect(w, &after);
        return after.left == before.left + 50 && after.top == before.top + 30;
    })) << after.left << "," << after.top;
    EXPECT_EQ(after.right - after.left, before.right - before.left);
    at = placeOf(x);
    EXPECT_EQ(at.left, after.left + GetSystemMetrics(SM_CXSIZEFRAME));
    EXPECT_EQ(countOf(w, WM_CLOSE), 1);  // the title is not the close box
}

// A window manager is known by any of its signs; a check window left behind by one that went is
// none.
TEST_F(CaptionDisplayTest, NoneIsDrawnWhereAWindowManagerRunsByAnyOfItsSigns) {
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    const auto nameCheck = [&](::Window on, ::Window named) {
        XChangeProperty(display, on, check, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&named),
                        1);
    };
    const struct {
        const char* name;
        std::function<void(::Window manager)> sign;
        bool managed;
    } cases[] = {
        {"it owns the screen's manager selection",
         [&](::Window manager) {
             XSetSelectionOwner(display, XInternAtom(display, "WM_S0", False), manager, CurrentTime);
         },
         true},
        {"it holds the root's substructure redirection",
         [&](::Window) { XSelectInput(display, DefaultRootWindow(display), SubstructureRedirectMask); }, true},
        {"it names a live check window that names itself",
         [&](::Window manager) {
             nameCheck(manager, manager);
             nameCheck(DefaultRootWindow(display), manager);
         },
         true},
        {"the root names a check window that is gone",
         [&](::Window manager) {
             const ::Window gone = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
             nameCheck(gone, gone);
             nameCheck(DefaultRootWindow(display), gone);
             XDestroyWindow(display, gone);
             (void)manager;
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ::Window manager = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        c.sign(manager);
        XSync(display, False);
        HWND w = shown(WS_OVERLAPPEDWINDOW, 240, 120);
        EXPECT_NE(platform::testing::presentedWindow(w), 0u);
        EXPECT_EQ(captionWindows().size(), c.managed ? 0u : 1u);
        DestroyWindow(w);
        platform::testing::flushPresenter();
        // Every sign given up: the selection goes with its window.
        XSelectInput(display, DefaultRootWindow(display), NoEventMask);
        XDeleteProperty(display, DefaultRootWindow(display), check);
        XDestroyWindow(display, manager);
        XSync(display, False);
    }
}

// While a task-modal box is the active window the window behind it shows an inactive caption.
TEST_F(CaptionDisplayTest, TheCaptionOfTheWindowBehindAnActiveBoxTurnsInactive) {
    platform::testing::resetMessageBoxes();
    platform::Dispatcher::setIdleHook([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return true;
    });
    HWND panel = shown(WS_OVERLAPPEDWINDOW, 400, 300, u"Panel");
    SetActiveWindow(panel);
    platform::testing::pumpUntilIdle();
    const auto colourOf = [](Display* d, const char* title) -> std::uint32_t {
        platform::testing::flushPresenter();
        ::Window root, parent, *children = nullptr;
        unsigned count = 0;
        std::uint32_t colour = 0x1000000;  // none found
        XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count);
        for (unsigned i = 0; i < count; ++i) {
            char* name = nullptr;
            if (!XFetchName(d, children[i], &name) || !name) continue;
            XClassHint hint{};
            const bool caption = XGetClassHint(d, children[i], &hint) && std::string(hint.res_class) == "ZtCaption";
            if (hint.res_name) XFree(hint.res_name);
            if (hint.res_class) XFree(hint.res_class);
            if (caption && std::string(name) == title) {
                XImage* image = XGetImage(d, children[i], 1, 1, 1, 1, AllPlanes, ZPixmap);
                if (image) colour = XGetPixel(image, 0, 0) & 0xFFFFFF, XDestroyImage(image);
            }
            XFree(name);
        }
        if (children) XFree(children);
        return colour;
    };
    EXPECT_EQ(colourOf(display, "Panel"), platform::user32::kMenuHot);
    std::uint32_t behind = 0, box = 0;
    std::thread user([&] {
        Display* d = XOpenDisplay(server->name().c_str());
        HWND shownBox = nullptr;
        for (int i = 0; i < 2000 && !(shownBox && GetForegroundWindow() == shownBox); ++i) {
            if (!shownBox) shownBox = FindWindowW(u"#32770", u"Zentrel");
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (d && shownBox) {
            // The box's activation reaches the display a moment after the stand-in's.
            for (int i = 0; i < 400; ++i) {
                behind = colourOf(d, "Panel");
                box = colourOf(d, "Zentrel");
                if (behind == platform::user32::kCaptionInactive && box == platform::user32::kMenuHot) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            XInput{d}.key(platform::testing::presentedWindow(shownBox), XK_Return);
        }
        if (d) XCloseDisplay(d);
    });
    EXPECT_EQ(MessageBoxW(nullptr, u"Show the guide?", u"Zentrel", MB_OK | MB_TASKMODAL), IDOK);
    user.join();
    EXPECT_EQ(box, platform::user32::kMenuHot) << "the box's caption";
    EXPECT_EQ(behind, platform::user32::kCaptionInactive) << "the caption behind the box";
    platform::testing::pumpUntilIdle();
    EXPECT_EQ(colourOf(display, "Panel"), platform::user32::kMenuHot) << "once the box went";
}

// A window disabled (as a modal box disables the window behind it) takes no clicks: its close
// box and the window manager's close request do nothing until it is enabled again. The X events
// are taken in order, so the close that counts once enabled would come after one that acted.
TEST_F(CaptionDisplayTest, ADisabledWindowsCloseBoxAndCloseRequestDoNothing) {
    HWND w = shown(WS_OVERLAPPEDWINDOW, 240, 120);
    answers()[WM_CLOSE] = [](HWND, WPARAM, LPARAM) -> LRESULT { return 0; };  // kept, to count
    const std::vector<::Window> captions = captionWindows();
    ASSERT_EQ(captions.size(), 1u);
    const ::Window caption = captions[0];
    const RECT at = placeOf(caption);
    const POINT box{at.right - at.left - 10, (at.bottom - at.top) / 2};
    const POINT root{at.left + box.x, at.top + box.y};
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    request.xclient.format = 32;
    request.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    const struct {
        const char* name;
        std::function<void()> close;
    } cases[] = {
        {"the close box",
         [&] {
             pointer(caption, ButtonPress, box, root);
             pointer(caption, ButtonRelease, box, root);
         }},
        {"the window manager's close request",
         [&] { sendToWindow(platform::testing::presentedWindow(w), request); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log().clear();
        EnableWindow(w, FALSE);
        platform::testing::flushPresenter();
        c.close();
        // The server has sent the events (the sender's XSync); the presenter takes them before
        // the flush counts as done, while the window is still disabled.
        platform::testing::flushPresenter();
        EnableWindow(w, TRUE);
        platform::testing::flushPresenter();
        c.close();
        ASSERT_TRUE(settle([&] { return countOf(w, WM_CLOSE) >= 1; }));
        EXPECT_EQ(countOf(w, WM_CLOSE), 1);
    }
}

// An owned window stays above its owner on the display, whichever way the owner comes up again,
// and tells a window manager whose it is.
TEST_F(CaptionDisplayTest, AnOwnedWindowStaysAboveItsOwnerWhenTheOwnerComesUpAgain) {
    HWND owner = shown(WS_OVERLAPPEDWINDOW, 300, 200);
    HWND owned = CreateWindowExW(0, u"Recording", u"owned", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 80, 60,
                                 160, 90, owner, nullptr, nullptr, nullptr);
    platform::testing::pumpUntilIdle();
    platform::testing::flushPresenter();
    const ::Window ownerX = platform::testing::presentedWindow(owner);
    const ::Window ownedX = platform::testing::presentedWindow(owned);
    ASSERT_NE(ownerX, 0u);
    ASSERT_NE(ownedX, 0u);
    ::Window transientFor = 0;
    ASSERT_TRUE(XGetTransientForHint(display, ownedX, &transientFor));
    EXPECT_EQ(transientFor, ownerX);

    // Bottom to top, as the server stacks the screen's windows.
    const auto stackedAbove = [](::Window upper, ::Window lower) {
        platform::testing::flushPresenter();
        ::Window root, parent, *children = nullptr;
        unsigned count = 0;
        XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
        const std::vector<::Window> order(children, children + count);
        if (children) XFree(children);
        const auto u = std::find(order.begin(), order.end(), upper), l = std::find(order.begin(), order.end(), lower);
        return u != order.end() && l != order.end() && u > l;
    };
    const struct {
        const char* name;
        std::function<void()> raise;
    } cases[] = {
        {"SetForegroundWindow", [&] { SetForegroundWindow(owner); }},
        {"hidden and shown", [&] {
             ShowWindow(owner, SW_HIDE);
             ShowWindow(owner, SW_SHOW);
         }},
        {"SetWindowPos to the top", [&] { SetWindowPos(owner, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }},
        // As behind a modal box: shown again without being activated, with a caption made anew.
        {"disabled, hidden and shown", [&] {
             EnableWindow(owner, FALSE);
             ShowWindow(owner, SW_HIDE);
             ShowWindow(owner, SW_SHOW);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EnableWindow(owner, TRUE);
        SetForegroundWindow(owned);
        platform::testing::pumpUntilIdle();
        c.raise();
        platform::testing::pumpUntilIdle();
        EXPECT_TRUE(stackedAbove(ownedX, ownerX));
        for (const ::Window cap : captionWindows()) {
            if (property(cap, "_NET_WM_NAME") != "test") continue;
            EXPECT_TRUE(stackedAbove(ownedX, cap)) << "the owner's caption";
        }
    }
}

// Another program (the test's own connection, with no window manager) unmaps the window and maps
// it again: its caption goes with it, and comes back with it whole, with the picture it had, as
// soon as the presenter hears of the map, before the window's thread has taken the minimize and
// the restore that the two became; the restored window shows the same.
TEST_F(CaptionDisplayTest, ACaptionGoesAndComesBackWholeWithItsWindowUnmappedAndMappedByAnotherProgram) {
    HWND w = shown(WS_OVERLAPPEDWINDOW, 240, 120, u"Zentrel mixer");
    SetForegroundWindow(w);
    platform::testing::pumpUntilIdle();
    const std::vector<::Window> captions = captionWindows();
    ASSERT_EQ(captions.size(), 1u);
    const RECT at = placeOf(captions[0]);
    const std::vector<std::uint32_t> whole = screenAt(at);
    ASSERT_FALSE(whole.empty());
    ASSERT_GT(std::count(whole.begin(), whole.end(), 0x000000u), 10) << "the close box has its cross";
    const ::Window x = platform::testing::presentedWindow(w);

    // The program's own hiding and showing, before the presenter reads the unmapping it made, is
    // not taken for another program's: no minimize, and the caption stays where it was.
    platform::testing::clearMessageTrace();
    ShowWindow(w, SW_HIDE);
    platform::testing::pumpUntilIdle();
    ShowWindow(w, SW_SHOW);
    platform::testing::pumpUntilIdle();
    platform::testing::flushPresenter();
    platform::testing::pumpUntilIdle();
    const auto trace = platform::testing::messageTrace(w);
    EXPECT_EQ(std::count_if(trace.begin(), trace.end(),
                            [](auto& t) { return t.message == WM_SYSCOMMAND && (t.wParam & 0xFFF0) == SC_MINIMIZE; }),
              0);
    EXPECT_EQ(screenAt(at), whole);

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        XUnmapWindow(display, x);
        XSync(display, False);
        platform::testing::flushPresenter();
        EXPECT_NE(screenAt(at), whole) << "the caption stays while its window is unmapped";
        platform::testing::pumpUntilIdle();
        ASSERT_TRUE(IsIconic(w));
        platform::testing::flushPresenter();
        EXPECT_NE(screenAt(at), whole) << "the minimized window's caption shows";

        XMapWindow(display, x);
        XSync(display, False);
        platform::testing::flushPresenter();
        EXPECT_EQ(screenAt(at), whole) << "the caption did not come back whole with its window";
        platform::testing::pumpUntilIdle();
        platform::testing::flushPresenter();
        EXPECT_FALSE(IsIconic(w));
        EXPECT_EQ(screenAt(at), whole) << "the restored window's caption";
    }
}

// The program renames the window as another program unmaps it or maps it again: the window as the
// program had it before its thread took the minimize or the restore that asked leaves the window
// and its caption as the other program has them (a late view of the minimize would take the window
// mapped again from the screen).
TEST_F(CaptionDisplayTest, AWindowAndItsCaptionStayAsAnotherProgramLeftThemWhileTheProgramRenamesIt) {
    HWND w = shown(WS_OVERLAPPEDWINDOW, 240, 120, u"Zentrel mixer");
    const std::vector<::Window> captions = captionWindows();
    ASSERT_EQ(captions.size(), 1u);
    const ::Window x = platform::testing::presentedWindow(w);
    const auto shownNow = [](::Window of) {
        platform::testing::flushPresenter();
        XWindowAttributes a{};
        return XGetWindowAttributes(display, of, &a) && a.map_state == IsViewable;
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        XUnmapWindow(display, x);
        XSync(display, False);
        platform::testing::flushPresenter();
        SetWindowTextW(w, u"Zentrel mixer (renamed while minimized)");
        EXPECT_FALSE(shownNow(x));
        EXPECT_FALSE(shownNow(captions[0])) << "the caption of a window not on the screen";
        platform::testing::pumpUntilIdle();
        ASSERT_TRUE(IsIconic(w));
        EXPECT_FALSE(shownNow(x)) << "the minimized window on the screen";

        XMapWindow(display, x);
        XSync(display, False);
        platform::testing::flushPresenter();
        SetWindowTextW(w, u"Zentrel mixer (renamed while restored)");
        EXPECT_TRUE(shownNow(captions[0])) << "the caption of the window on the screen";
        platform::testing::pumpUntilIdle();
        ASSERT_FALSE(IsIconic(w));
        EXPECT_TRUE(shownNow(x));
        EXPECT_TRUE(shownNow(captions[0]));
    }
}

// Minimized where no window manager runs to answer the request to iconify it, the window goes from
// the screen with its caption, marked iconic as a manager marks it, and comes back restored, the
// mark gone, however the program restores it.
TEST_F(CaptionDisplayTest, AWindowMinimizedWithNoManagerGoesFromTheScreenAndComesBackRestored) {
    HWND w = shown(WS_OVERLAPPEDWINDOW, 240, 120, u"Zentrel mixer");
    const ::Window x = platform::testing::presentedWindow(w);
    ASSERT_NE(x, 0u);
    ASSERT_EQ(captionWindows().size(), 1u);
    const Atom wmState = XInternAtom(display, "WM_STATE", False);
    const auto stateOf = [&] {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        long out = -1;
        if (XGetWindowProperty(display, x, wmState, 0, 2, False, wmState, &type, &format, &count, &after, &data) ==
                Success &&
            data && format == 32 && count >= 1)
            out = *reinterpret_cast<const long*>(data);
        if (data) XFree(data);
        return out;
    };
    const auto captionsShown = [] {
        const std::vector<::Window> captions = captionWindows();
        return std::count_if(captions.begin(), captions.end(), [](::Window c) { return viewable(c); });
    };
    const struct {
        const char* name;
        std::function<void()> restore;
    } restorers[] = {{"SW_RESTORE", [&] { ShowWindow(w, SW_RESTORE); }},
                     {"SC_RESTORE", [&] { SendMessageW(w, WM_SYSCOMMAND, SC_RESTORE, 0); }}};
    for (const auto& r : restorers) {
        SCOPED_TRACE(r.name);
        ShowWindow(w, SW_MINIMIZE);
        EXPECT_TRUE(settle([&] { return !viewable(x) && captionsShown() == 0; }))
            << "the minimized window stays on the screen";
        EXPECT_TRUE(IsIconic(w));
        EXPECT_EQ(stateOf(), IconicState);

        r.restore();
        EXPECT_TRUE(settle([&] { return viewable(x) && captionsShown() == 1; }))
            << "the restored window did not come back";
        EXPECT_FALSE(IsIconic(w));
        EXPECT_NE(stateOf(), IconicState);
    }
}
