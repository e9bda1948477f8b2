/*
 * Tests of the window layer: message sequences when windows are created and destroyed, frame and
 * client metrics, show states and placement, activation and z-order, capture, classes, and lookups
 * made from other threads. Each test uses the UserTest fixture. Its create() makes windows of the
 * "Recording" class, and its answers() map replaces the reply to a chosen message. Its log() and
 * messagesOf() return the messages each window received. Before a step under test,
 * pt::clearMessageTrace() empties the trace so that only that step's messages are compared.
 * pt::failCall makes a chosen later call fail.
 */
#include "UserFixture.h"
#include "user32/UserState.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace pt = platform::testing;

using WindowTest = UserTest;

// Only the style 0xCF0000 case receives WM_GETMINMAXINFO ahead of WM_NCCREATE. A visible popup
// also gets show, position and activation messages, because it becomes the active, focused window
// of an application that was not active before.
TEST_F(WindowTest, CreationSequences) {
    struct Case {
        DWORD style;
        std::vector<UINT> expected;
    };
    const Case cases[] = {
        {0xCF0000, {WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE}},
        {WS_POPUP, {WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE}},
        {WS_POPUP | WS_VISIBLE,
         {WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW, WM_WINDOWPOSCHANGING,
          WM_WINDOWPOSCHANGED, WM_ACTIVATEAPP, WM_NCACTIVATE, WM_ACTIVATE, WM_SETFOCUS}},
    };
    for (const Case& c : cases) {
        pt::clearMessageTrace();
        // The arguments are style, then x, y, width and height.
        HWND w = create(c.style, 10, 10, 200, 100);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(messagesOf(w, {WM_NCPAINT, WM_ERASEBKGND}), c.expected) << std::hex << c.style;
        DestroyWindow(w);
    }
}

// How a failed creation unwinds depends on which message refused it. A WM_CREATE answer of -1
// still lets the window receive WM_DESTROY and WM_NCDESTROY. A WM_NCCREATE answer of FALSE skips
// straight to WM_NCDESTROY.
TEST_F(WindowTest, FailedCreationSequences) {
    answers()[WM_CREATE] = [](HWND, WPARAM, LPARAM) { return LRESULT(-1); };
    EXPECT_EQ(create(WS_POPUP, 0, 0, 10, 10), nullptr);
    ASSERT_FALSE(log().empty());
    // The failed window is the first entry in the log, so its handle can still be inspected after
    // create() returned null.
    HWND failed = log()[0].first;
    EXPECT_EQ(messagesOf(failed), (std::vector<UINT>{WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}));
    EXPECT_FALSE(IsWindow(failed));

    // The WM_CREATE answer is removed so that it does not also refuse the next window.
    answers().clear();
    answers()[WM_NCCREATE] = [](HWND, WPARAM, LPARAM) { return LRESULT(FALSE); };
    // The log is cleared so that log()[0] is the second failed window, not the first.
    log().clear();
    EXPECT_EQ(create(WS_POPUP, 0, 0, 10, 10), nullptr);
    EXPECT_EQ(messagesOf(log()[0].first), (std::vector<UINT>{WM_NCCREATE, WM_NCDESTROY}));

    answers().clear();
    // Only the second CreateWindow call from here on fails: the first and third calls below
    // succeed.
    pt::failCall(pt::eUserCall::CreateWindow, 2);
    EXPECT_NE(create(WS_POPUP, 0, 0, 10, 10), nullptr);
    EXPECT_EQ(create(WS_POPUP, 0, 0, 10, 10), nullptr);
    EXPECT_NE(create(WS_POPUP, 0, 0, 10, 10), nullptr);
    // No window has the parent handle given here, so a child creation fails with
    // ERROR_INVALID_WINDOW_HANDLE.
    EXPECT_EQ(CreateWindowExW(0, u"Recording", u"", WS_CHILD, 0, 0, 1, 1, reinterpret_cast<HWND>(0x99), nullptr,
                              nullptr, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

// Destroying a window destroys its owned popup completely first. WM_DESTROY then goes to the
// parent before its children, and WM_NCDESTROY goes to the children before the parent.
TEST_F(WindowTest, DestructionOrder) {
    HWND top = create(0xCF0000, 0, 0, 300, 300);
    HWND child = create(WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, top);
    HWND grandchild = create(WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, child);
    HWND owned = create(WS_POPUP, 0, 0, 50, 50, top);
    // The answer checks that the value 77, set below on every window, can still be read during
    // WM_NCDESTROY.
    answers()[WM_NCDESTROY] = [](HWND hwnd, WPARAM, LPARAM) {
        // The window's data stays readable until its last message has returned.
        EXPECT_TRUE(IsWindow(hwnd));
        EXPECT_EQ(GetWindowLongPtrW(hwnd, GWLP_USERDATA), 77);
        return LRESULT(0);
    };
    for (HWND h : {top, child, grandchild, owned}) SetWindowLongPtrW(h, GWLP_USERDATA, 77);
    // Only the destruction messages should be in the log when it is filtered below.
    log().clear();
    ASSERT_TRUE(DestroyWindow(top));
    std::vector<std::pair<HWND, UINT>> destroys;
    for (auto& e : log())
        if (e.second == WM_DESTROY || e.second == WM_NCDESTROY) destroys.push_back(e);
    const std::vector<std::pair<HWND, UINT>> expected{
        {owned, WM_DESTROY},       {owned, WM_NCDESTROY},      {top, WM_DESTROY},       {child, WM_DESTROY},
        {grandchild, WM_DESTROY},  {grandchild, WM_NCDESTROY}, {child, WM_NCDESTROY}, {top, WM_NCDESTROY}};
    EXPECT_EQ(destroys, expected);
    for (HWND h : {top, child, grandchild, owned}) EXPECT_FALSE(IsWindow(h));
}

// b is active because it was shown last. The capture set on b must also be released when b is
// destroyed, which shows up as WM_CAPTURECHANGED. The expected order is: b is hidden, deactivated,
// loses focus, loses capture, and only then is destroyed.
TEST_F(WindowTest, DestroyingTheActiveWindowActivatesTheNext) {
    HWND a = create(WS_POPUP | WS_VISIBLE, 0, 0, 50, 50);
    HWND b = create(WS_POPUP | WS_VISIBLE, 60, 0, 50, 50);
    SetCapture(b);
    ASSERT_EQ(GetActiveWindow(), b);
    pt::clearMessageTrace();
    DestroyWindow(b);
    EXPECT_EQ(GetActiveWindow(), a);
    EXPECT_EQ(GetFocus(), a);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(messagesOf(b), (std::vector<UINT>{WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_NCACTIVATE, WM_ACTIVATE,
                                                WM_KILLFOCUS, WM_CAPTURECHANGED, WM_DESTROY, WM_NCDESTROY}));
}

// The frame field holds the thickness added on each side, and a menu adds 20 more at the top.
// Example for 0xCF0000 without a menu: {100,100,400,300} becomes {92,69,408,308}. A window that is
// 316 by 239 then has a 300 by 200 client area whose origin is at screen 100,100.
TEST_F(WindowTest, FrameMetricsAgreeWithTheClientArea) {
    struct Case {
        DWORD style;
        DWORD exStyle;
        RECT frame;  // left, top, right, bottom thickness
    };
    const Case cases[] = {
        {0xCF0000, 0, {8, 31, 8, 8}},
        {0xCA0000, 0, {3, 26, 3, 3}},
        {WS_POPUP, 0, {0, 0, 0, 0}},
        {WS_POPUP | WS_BORDER, 0, {1, 1, 1, 1}},
        {WS_POPUP | WS_BORDER, WS_EX_CLIENTEDGE, {3, 3, 3, 3}},
        {WS_POPUP | WS_THICKFRAME, 0, {8, 8, 8, 8}},
    };
    for (const Case& c : cases) {
        for (bool menu : {false, true}) {
            RECT adjusted{100, 100, 400, 300};
            AdjustWindowRectEx(&adjusted, c.style, menu, c.exStyle);
            EXPECT_EQ(adjusted, (RECT{100 - c.frame.left, 100 - c.frame.top - (menu ? 20 : 0), 400 + c.frame.right,
                                      300 + c.frame.bottom}));
            HWND w = create(c.style, adjusted.left, adjusted.top, adjusted.right - adjusted.left,
                            adjusted.bottom - adjusted.top, nullptr, c.exStyle);
            // The menu is attached after creation. This keeps the adjusted window rectangle and
            // takes the 20 menu pixels out of the client area.
            if (menu) SetMenu(w, CreateMenu());
            EXPECT_EQ(clientRect(w), (RECT{0, 0, 300, 200})) << std::hex << c.style << " menu " << menu;
            POINT origin{0, 0};
            ClientToScreen(w, &origin);
            EXPECT_EQ(origin.x, 100);
            EXPECT_EQ(origin.y, 100);
            DestroyWindow(w);
        }
    }
}

// The answer leaves the proposed rectangle unchanged. The client area therefore covers the whole
// window, both at creation and after the resize.
TEST_F(WindowTest, AnsweredNonClientSizeIsHonoured) {
    answers()[WM_NCCALCSIZE] = [](HWND, WPARAM wParam, LPARAM) { return LRESULT(wParam ? 0x700 : 0); };
    HWND w = create(0xCF0000, 10, 20, 300, 200);
    EXPECT_EQ(clientRect(w), (RECT{0, 0, 300, 200}));
    SetWindowPos(w, nullptr, 0, 0, 400, 250, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(clientRect(w), (RECT{0, 0, 400, 250}));
}

// Attaching a menu keeps the window rectangle and shrinks only the client height: 300 - 31 - 8 -
// 20 = 241. The frame is recalculated within a single position change, which then reports a move
// and a size.
TEST_F(WindowTest, SetMenuKeepsTheWindowAndShrinksTheClient) {
    HWND w = create(0xCF0000, 0, 0, 400, 300);
    const RECT before = windowRect(w);
    pt::clearMessageTrace();
    SetMenu(w, CreateMenu());
    EXPECT_EQ(windowRect(w), before);
    EXPECT_EQ(clientRect(w).bottom, 300 - 31 - 8 - 20);
    EXPECT_EQ(messagesOf(w), (std::vector<UINT>{WM_WINDOWPOSCHANGING, WM_NCCALCSIZE, WM_WINDOWPOSCHANGED, WM_MOVE, WM_SIZE}));
}

TEST_F(WindowTest, ShowStatesAndTheNormalRectangle) {
    HWND w = create(0xCF0000, 100, 100, 400, 300);
    ShowWindow(w, SW_SHOW);
    pt::clearMessageTrace();

    EXPECT_TRUE(ShowWindow(w, SW_MAXIMIZE));
    EXPECT_TRUE(IsZoomed(w));
    // The maximised rectangle extends 8 pixels beyond the top-left corner.
    EXPECT_EQ(windowRect(w), (RECT{-8, -8, 1928, 1048}));
    auto sizes = pt::messageTrace(w);
    auto sized = std::find_if(sizes.begin(), sizes.end(), [](auto& e) { return e.message == WM_SIZE; });
    ASSERT_NE(sized, sizes.end());
    // WM_SIZE tells the window that the size change is a maximise.
    EXPECT_EQ(sized->wParam, static_cast<WPARAM>(SIZE_MAXIMIZED));

    ShowWindow(w, SW_MINIMIZE);
    EXPECT_TRUE(IsIconic(w));
    // A minimised window is moved to x = -32000 and its client area is empty.
    EXPECT_EQ(windowRect(w).left, -32000);
    EXPECT_EQ(clientRect(w), (RECT{0, 0, 0, 0}));

    ShowWindow(w, SW_RESTORE);  // back to maximised, where it was minimised from
    EXPECT_TRUE(IsZoomed(w));
    ShowWindow(w, SW_RESTORE);
    EXPECT_FALSE(IsZoomed(w));
    EXPECT_EQ(windowRect(w), (RECT{100, 100, 500, 400}));

    // ShowWindow returns whether the window was visible before. The second hide therefore returns
    // FALSE.
    EXPECT_TRUE(ShowWindow(w, SW_HIDE));
    EXPECT_FALSE(ShowWindow(w, SW_HIDE));
    EXPECT_FALSE(IsWindowVisible(w));
}

// Placement rectangles are measured from the work area. With the work area starting at x = 40, the
// screen rectangle {100,50,500,350} is reported as {60,50,460,350}.
TEST_F(WindowTest, PlacementIsInWorkspaceCoordinates) {
    // A task bar on the left edge: workspace coordinates start at the work area.
    pt::setMonitors({{{0, 0, 1920, 1080}, {40, 0, 1920, 1080}, true}});
    HWND w = create(0xCF0000, 100, 50, 400, 300);
    WINDOWPLACEMENT wp{};
    // A zero-initialised WINDOWPLACEMENT has length 0, so the call fails.
    EXPECT_FALSE(GetWindowPlacement(w, &wp));  // the length must be set
    wp.length = sizeof wp;
    ASSERT_TRUE(GetWindowPlacement(w, &wp));
    EXPECT_EQ(wp.rcNormalPosition, (RECT{60, 50, 460, 350}));
    EXPECT_EQ(wp.showCmd, static_cast<UINT>(SW_SHOWNORMAL));

    ShowWindow(w, SW_SHOWMAXIMIZED);
    ASSERT_TRUE(GetWindowPlacement(w, &wp));
    EXPECT_EQ(wp.showCmd, static_cast<UINT>(SW_SHOWMAXIMIZED));
    EXPECT_EQ(wp.ptMaxPosition.x, -8);
    EXPECT_EQ(wp.rcNormalPosition, (RECT{60, 50, 460, 350}));

    // Setting the normal rectangle of a maximised window changes only that rectangle.
    wp.rcNormalPosition = RECT{0, 0, 200, 100};
    wp.showCmd = SW_SHOWNA;
    ASSERT_TRUE(SetWindowPlacement(w, &wp));
    EXPECT_TRUE(IsZoomed(w));
    ShowWindow(w, SW_RESTORE);
    // The workspace rectangle {0,0,200,100} is offset by the work area's 40, so the window lands
    // at screen {40,0,240,100}.
    EXPECT_EQ(windowRect(w), (RECT{40, 0, 240, 100}));

    wp.length = 0;
    EXPECT_FALSE(SetWindowPlacement(w, &wp));
    // With no count given, the next GetWindowPlacement fails even though its length is correct.
    pt::failCall(pt::eUserCall::GetWindowPlacement);
    wp.length = sizeof wp;
    EXPECT_FALSE(GetWindowPlacement(w, &wp));
}

// WM_GETMINMAXINFO is asked on creation and again on every resize. The 500 by 500 window is
// created at the 300 by 200 maximum. A later request for 100 by 1000 keeps the height at 200,
// while the width of 100 comes out as 136.
TEST_F(WindowTest, MaximumTrackSizeLimitsResizing) {
    answers()[WM_GETMINMAXINFO] = [](HWND, WPARAM, LPARAM lParam) {
        reinterpret_cast<MINMAXINFO*>(lParam)->ptMaxTrackSize = POINT{300, 200};
        return LRESULT(0);
    };
    HWND w = create(0xCF0000, 0, 0, 500, 500);
    EXPECT_EQ(windowRect(w), (RECT{0, 0, 300, 200}));
    SetWindowPos(w, nullptr, 0, 0, 100, 1000, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(windowRect(w), (RECT{0, 0, 136, 200}));
}

// b is active because it was shown last. Bringing a to the top moves it in the z-order and
// activates and focuses it. b receives only deactivation and a loss of focus, with no position
// messages.
TEST_F(WindowTest, ActivationSequences) {
    HWND a = create(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    HWND b = create(WS_POPUP | WS_VISIBLE, 200, 0, 100, 100);
    ASSERT_EQ(GetActiveWindow(), b);
    pt::clearMessageTrace();

    BringWindowToTop(a);
    EXPECT_EQ(GetActiveWindow(), a);
    EXPECT_EQ(GetFocus(), a);
    EXPECT_EQ(GetWindow(a, GW_HWNDFIRST), a);
    EXPECT_EQ(messagesOf(a), (std::vector<UINT>{WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_NCACTIVATE, WM_ACTIVATE,
                                                WM_SETFOCUS}));
    EXPECT_EQ(messagesOf(b), (std::vector<UINT>{WM_NCACTIVATE, WM_ACTIVATE, WM_KILLFOCUS}));
    // The z-order change is reported truthfully.
    UINT flags = 0;
    // The initial value of 1 differs from HWND_TOP, so reading HWND_TOP afterwards proves the
    // answer ran.
    HWND after = reinterpret_cast<HWND>(1);
    answers()[WM_WINDOWPOSCHANGED] = [&](HWND hwnd, WPARAM wParam, LPARAM lParam) {
        flags = reinterpret_cast<WINDOWPOS*>(lParam)->flags;
        after = reinterpret_cast<WINDOWPOS*>(lParam)->hwndInsertAfter;
        // The message is handed on to DefWindowProcW so that its default handling still happens
        // after the values are read.
        return DefWindowProcW(hwnd, WM_WINDOWPOSCHANGED, wParam, lParam);
    };
    BringWindowToTop(b);
    EXPECT_EQ(flags & SWP_NOZORDER, 0u);
    EXPECT_EQ(after, HWND_TOP);

    pt::clearMessageTrace();
    // When another application becomes active, no window here is active. b is deactivated and
    // loses focus, and then every window hears WM_ACTIVATEAPP with FALSE.
    pt::activateOtherApplication();
    EXPECT_EQ(GetActiveWindow(), nullptr);
    EXPECT_EQ(messagesOf(b), (std::vector<UINT>{WM_NCACTIVATE, WM_ACTIVATE, WM_KILLFOCUS, WM_ACTIVATEAPP}));
    EXPECT_EQ(messagesOf(a), (std::vector<UINT>{WM_ACTIVATEAPP}));
    EXPECT_EQ(pt::messageTrace(a)[0].wParam, static_cast<WPARAM>(FALSE));

    pt::clearMessageTrace();
    // Coming back to the foreground, both windows hear WM_ACTIVATEAPP. Only a is also raised,
    // activated and focused.
    SetForegroundWindow(a);
    EXPECT_EQ(messagesOf(b), (std::vector<UINT>{WM_ACTIVATEAPP}));
    EXPECT_EQ(messagesOf(a), (std::vector<UINT>{WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_ACTIVATEAPP,
                                                WM_NCACTIVATE, WM_ACTIVATE, WM_SETFOCUS}));
}

// The presenter decides on its own thread that the display's focus came to a window or went to
// another program's; the window's thread follows in the order decided, but not a decision the
// program's own bringing of a window forward has overtaken: the display is asked for that one.
TEST_F(WindowTest, TheDisplaysFocusIsFollowedInOrderUnlessTheProgramBroughtAWindowForwardSince) {
    using platform::user32::followDisplayFocus;
    HWND a = create(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    ASSERT_EQ(GetActiveWindow(), a);
    std::vector<std::string> seen;
    // Pumping until idle lets the window's thread act on every queued decision before the active
    // window is read.
    const auto look = [&] {
        pt::pumpUntilIdle();
        seen.push_back(GetActiveWindow() == a ? "active" : "inactive");
    };
    followDisplayFocus(a, false);
    look();
    // Given back for a moment and taken again, as a window manager passes the focus around.
    followDisplayFocus(a, true);
    followDisplayFocus(a, false);
    look();
    followDisplayFocus(a, true);
    look();
    followDisplayFocus(a, false);
    look();
    // The same two, then the program brings the window forward before its thread looks.
    followDisplayFocus(a, true);
    followDisplayFocus(a, false);
    // The program's own SetForegroundWindow comes after the display's false decision, so that
    // decision is not followed and the window stays active.
    SetForegroundWindow(a);
    look();
    // Brought forward while still the foreground here (covered on the display).
    followDisplayFocus(a, false);
    SetForegroundWindow(a);
    look();
    EXPECT_EQ(seen, (std::vector<std::string>{"inactive", "inactive", "active", "inactive", "active", "active"}));
}

// An owned window is always above its owner: it follows the owner up, in its order among the
// owner's windows, whichever way the owner comes up, and is not put below it.
TEST_F(WindowTest, OwnedWindowsStayAboveTheirOwner) {
    // deeper is owned by second, and first and second are owned by owner. Reading from the top,
    // the expected order is: owned windows above their owner, later ones higher, and other below
    // the whole group.
    HWND owner = create(WS_POPUP | WS_VISIBLE, 0, 0, 300, 200);
    HWND first = create(WS_POPUP | WS_VISIBLE, 20, 20, 100, 50, owner);
    HWND second = create(WS_POPUP | WS_VISIBLE, 40, 40, 100, 50, owner);
    HWND deeper = create(WS_POPUP | WS_VISIBLE, 60, 60, 60, 30, second);
    HWND other = create(WS_POPUP | WS_VISIBLE, 400, 0, 100, 100);
    const auto order = [owner] {
        std::vector<HWND> out;
        // The loop walks the top-level z-order from the first window down to the last.
        for (HWND h = GetWindow(owner, GW_HWNDFIRST); h; h = GetWindow(h, GW_HWNDNEXT)) out.push_back(h);
        return out;
    };
    const std::vector<HWND> expected{deeper, second, first, owner, other};
    const struct {
        const char* name;
        std::function<void()> raise;
    } cases[] = {
        {"ShowWindow after a hide", [&] {
             ShowWindow(owner, SW_HIDE);
             ShowWindow(owner, SW_SHOW);
         }},
        {"SetWindowPos to the top", [&] { SetWindowPos(owner, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }},
        {"SetWindowPos to the top without activation",
         [&] { SetWindowPos(owner, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE); }},
        {"SetForegroundWindow", [&] { SetForegroundWindow(owner); }},
        {"BringWindowToTop", [&] { BringWindowToTop(owner); }},
        {"an owned window put at the bottom", [&] {
             SetForegroundWindow(owner);
             // Even when sent to the bottom, first must stay above its owner in the expected
             // order.
             SetWindowPos(first, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts with other in the foreground, above the owner's group, so each raise
        // must move the whole group.
        SetForegroundWindow(other);
        c.raise();
        EXPECT_EQ(order(), expected);
    }
}

// The window losing capture receives WM_CAPTURECHANGED, whose lParam names the new capture window.
// ReleaseCapture sends b the same message with lParam 0.
TEST_F(WindowTest, CaptureChangesAreReportedToTheOldWindow) {
    HWND a = create(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    HWND b = create(WS_POPUP | WS_VISIBLE, 200, 0, 100, 100);
    SetCapture(a);
    pt::clearMessageTrace();
    EXPECT_EQ(SetCapture(b), a);
    ASSERT_EQ(pt::messageTrace(a).size(), 1u);
    EXPECT_EQ(pt::messageTrace(a)[0].message, static_cast<UINT>(WM_CAPTURECHANGED));
    EXPECT_EQ(pt::messageTrace(a)[0].lParam, reinterpret_cast<LPARAM>(b));
    ReleaseCapture();
    EXPECT_EQ(pt::messageTrace(b).back().lParam, 0);
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(WindowTest, ClassesAndWindowData) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"recording";  // class names ignore letter case
    // The fixture's class already exists as "Recording", and class names match regardless of
    // letter case.
    EXPECT_EQ(RegisterClassW(&wc), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
    // Only the second registration from here on fails: "One" succeeds, "Two" fails once and then
    // succeeds.
    pt::failCall(pt::eUserCall::RegisterClass, 2);
    wc.lpszClassName = u"One";
    EXPECT_NE(RegisterClassW(&wc), 0);
    wc.lpszClassName = u"Two";
    EXPECT_EQ(RegisterClassW(&wc), 0);
    EXPECT_NE(RegisterClassW(&wc), 0);

    HWND w = create(WS_POPUP, 0, 0, 10, 10);
    EXPECT_FALSE(UnregisterClassW(u"Recording", nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_HAS_WINDOWS));
    SetWindowTextW(w, u"Hello");
    WCHAR text[3];
    // With room for 3 characters, only 2 letters fit next to the terminator.
    EXPECT_EQ(GetWindowTextW(w, text, 3), 2);
    EXPECT_EQ(std::u16string(text), u"He");
    EXPECT_EQ(GetWindowLongPtrW(w, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&UserTest::recordingProc));
    DestroyWindow(w);
    EXPECT_TRUE(UnregisterClassW(u"Recording", nullptr));
}

// Another thread may look a window up by its title while the window's own thread changes it.
TEST_F(WindowTest, FindWindowReadsTitlesThatTheWindowsThreadChanges) {
    // A message-only window has a title that another thread can search for.
    HWND hidden = CreateWindowExW(0, u"STATIC", u"other", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(hidden, nullptr);
    std::atomic<bool> stop{false};
    std::thread finder([&] {
        while (!stop) {
            const HWND found = FindWindowW(nullptr, u"a longer title that no small string holds");
            // A lookup made while the title changes finds either no window or this window, never a
            // different one.
            EXPECT_TRUE(found == nullptr || found == hidden);
        }
    });
    for (int i = 0; i < 2000; ++i)
        SetWindowTextW(hidden, i % 2 ? u"a longer title that no small string holds" : u"other");
    stop = true;
    finder.join();
    // The last loop pass, i = 1999, is odd, so the long title is the one that stays.
    EXPECT_EQ(FindWindowW(nullptr, u"a longer title that no small string holds"), hidden);
}

// The top-level list holds every thread's windows: another thread walks it while this one
// brings its windows to the top in turn.
TEST_F(WindowTest, AnotherThreadWalksTheTopLevelWindowsWhileTheirOrderChanges) {
    HWND a = create(0xCF0000, 0, 0, 100, 100);
    HWND b = create(0xCF0000, 0, 0, 100, 100);
    std::atomic<bool> stop{false};
    std::thread walker([&] {
        while (!stop) {
            const HWND first = GetWindow(a, GW_HWNDFIRST);
            EXPECT_TRUE(first == a || first == b);
            // Both windows of the "Recording" class live throughout the walk, so a search by class
            // always finds one.
            EXPECT_NE(FindWindowW(u"Recording", nullptr), nullptr);
        }
    });
    for (int i = 0; i < 2000; ++i)
        SetWindowPos(i % 2 ? a : b, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    stop = true;
    walker.join();
    // The last pass, i = 1999, is odd and raises a, so a ends up first.
    EXPECT_EQ(GetWindow(a, GW_HWNDFIRST), a);
}

// Another thread may ask a window's class while the window's own thread destroys it (as the
// panel's signal watcher looks for the main window while a message box goes): it answers the
// class, or no window.
TEST_F(WindowTest, AnotherThreadAsksTheClassOfWindowsThatTheirThreadDestroys) {
    // current may already be destroyed when the asking thread reads it. Its first value is null,
    // which gives a length of 0.
    std::atomic<HWND> current{nullptr};
    std::atomic<bool> stop{false};
    std::thread asker([&] {
        while (!stop) {
            WCHAR cls[16] = {};
            const int length = GetClassNameW(current.load(), cls, 16);
            // A 16-character buffer is enough for "Recording", so a non-zero answer is always the
            // full name.
            EXPECT_TRUE(length == 0 || std::u16string(cls, length) == u"Recording");
        }
    });
    for (int i = 0; i < 500; ++i) {
        HWND w = create(WS_POPUP, 0, 0, 10, 10);
        current = w;
        DestroyWindow(w);
    }
    stop = true;
    asker.join();
}

// FindWindowW reaches message-only windows, but EnumWindows lists only top's window. A
// message-only window reports no parent.
TEST_F(WindowTest, MessageOnlyWindowsAreFoundButNotListed) {
    HWND hidden = CreateWindowExW(0, u"STATIC", u"unique", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(hidden, nullptr);
    HWND top = create(0xCF0000, 0, 0, 200, 200);
    EXPECT_EQ(FindWindowW(nullptr, u"unique"), hidden);
    std::vector<HWND> listed;
    EnumWindows(
        [](HWND h, LPARAM p) {
            reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&listed));
    EXPECT_EQ(listed, std::vector<HWND>{top});
    EXPECT_EQ(GetParent(hidden), nullptr);
}
