#include "UserFixture.h"

#include <windowsx.h>

using platform::Clock;
using platform::kTicksPerMillisecond;
namespace pt = platform::testing;

using InputTest = UserTest;

namespace {

std::vector<MSG> takeAll() {
    std::vector<MSG> out;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        out.push_back(msg);
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return out;
}

}  // namespace

TEST_F(InputTest, MouseGoesToTheWindowUnderThePointerAfterHitTestAndCursor) {
    HWND back = create(WS_POPUP | WS_VISIBLE, 0, 0, 300, 300);
    HWND front = create(WS_POPUP | WS_VISIBLE, 100, 100, 100, 100);
    HWND child = create(WS_CHILD | WS_VISIBLE, 10, 10, 20, 20, front);
    pt::pumpUntilIdle();
    pt::clearMessageTrace();
    pt::mouseMove(115, 115);
    pt::mouseMove(150, 150);  // consecutive moves merge
    auto got = takeAll();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].hwnd, front);
    EXPECT_EQ(GET_X_LPARAM(got[0].lParam), 50);
    EXPECT_EQ(messagesOf(front), (std::vector<UINT>{WM_NCHITTEST, WM_SETCURSOR, WM_MOUSEMOVE}));
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_ARROW));

    pt::mouseClick(VK_LBUTTON, 115, 115);
    got = takeAll();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].hwnd, child);
    EXPECT_EQ(got[0].message, static_cast<UINT>(WM_LBUTTONDOWN));
    EXPECT_EQ(got[0].wParam, static_cast<WPARAM>(MK_LBUTTON));
    EXPECT_EQ(got[0].lParam, MAKELPARAM(5, 5));

    // With the capture, the mouse goes to the capturing window in its client coordinates.
    SetCapture(back);
    pt::clearMessageTrace();
    pt::mouseMove(-20, 400);
    got = takeAll();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].hwnd, back);
    EXPECT_EQ(GET_X_LPARAM(got[0].lParam), -20);
    EXPECT_EQ(GET_Y_LPARAM(got[0].lParam), 400);
    EXPECT_EQ(messagesOf(back), (std::vector<UINT>{WM_MOUSEMOVE}));
}

TEST_F(InputTest, ClickActivatesAnInactiveWindow) {
    HWND a = create(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    HWND b = create(WS_POPUP | WS_VISIBLE, 200, 0, 100, 100);
    ASSERT_EQ(GetActiveWindow(), b);
    pt::pumpUntilIdle();
    pt::clearMessageTrace();
    pt::mouseButton(VK_LBUTTON, true, 10, 10);
    takeAll();
    EXPECT_EQ(GetActiveWindow(), a);
    EXPECT_EQ(messagesOf(a), (std::vector<UINT>{WM_NCHITTEST, WM_SETCURSOR, WM_MOUSEACTIVATE, WM_WINDOWPOSCHANGING,
                                                WM_WINDOWPOSCHANGED, WM_NCACTIVATE, WM_ACTIVATE, WM_SETFOCUS,
                                                WM_LBUTTONDOWN}));
    EXPECT_EQ(LOWORD(pt::messageTrace(a)[6].wParam), WA_CLICKACTIVE);
}

TEST_F(InputTest, DoubleClicksNeedTheClassStyleTimeAndPlace) {
    HWND w = create(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    struct Case {
        unsigned delayMs;
        int dx;
        UINT second;
    };
    const Case cases[] = {
        {100, 0, WM_LBUTTONDBLCLK}, {500, 2, WM_LBUTTONDBLCLK}, {501, 0, WM_LBUTTONDOWN}, {100, 3, WM_LBUTTONDOWN}};
    for (const Case& c : cases) {
        pt::runFor(1000);
        pt::mouseClick(VK_LBUTTON, 50, 50);
        takeAll();
        Clock::advance(c.delayMs * kTicksPerMillisecond);
        pt::mouseClick(VK_LBUTTON, 50 + c.dx, 50);
        auto got = takeAll();
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].message, c.second) << c.delayMs << " " << c.dx;
    }
    (void)w;

    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"Plain";
    RegisterClassW(&wc);
    HWND plain = CreateWindowExW(0, u"Plain", u"", WS_POPUP | WS_VISIBLE, 200, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
    pt::runFor(1000);
    pt::mouseClick(VK_LBUTTON, 210, 10);
    pt::mouseClick(VK_LBUTTON, 210, 10);
    auto got = takeAll();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[2].hwnd, plain);
    EXPECT_EQ(got[2].message, static_cast<UINT>(WM_LBUTTONDOWN));
}

TEST_F(InputTest, TrackMouseEventPostsOneLeave) {
    HWND w = create(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    pt::mouseMove(10, 10);
    takeAll();
    TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE, w, 0};
    ASSERT_TRUE(TrackMouseEvent(&tme));
    pt::clearMessageTrace();
    pt::mouseMove(200, 200);
    pt::mouseMove(300, 300);
    takeAll();
    pt::mouseMove(250, 250);
    takeAll();
    EXPECT_EQ(messagesOf(w), (std::vector<UINT>{WM_MOUSELEAVE}));
    EXPECT_EQ(pt::messageTrace(w)[0].lParam, 0);
}

TEST_F(InputTest, WheelGoesToTheFocusAndOnToTheParent) {
    HWND top = create(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    HWND child = create(WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, top);
    SetFocus(child);
    pt::pumpUntilIdle();
    pt::clearMessageTrace();
    pt::keyDown(VK_SHIFT);
    pt::mouseWheel(120, 500, 500);
    takeAll();
    EXPECT_EQ(messagesOf(child), (std::vector<UINT>{WM_KEYDOWN, WM_MOUSEWHEEL}));
    const auto wheel = pt::messageTrace(top).back();
    EXPECT_EQ(wheel.message, static_cast<UINT>(WM_MOUSEWHEEL));
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(wheel.wParam), 120);
    EXPECT_EQ(LOWORD(wheel.wParam), MK_SHIFT);
    EXPECT_EQ(GET_X_LPARAM(wheel.lParam), 500);
}

TEST_F(InputTest, KeyMessagesCarryTheSystemBits) {
    HWND w = create(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    struct Case {
        std::function<void()> inject;
        UINT message;
        WPARAM vk;
        LPARAM lParam;
    };
    const Case cases[] = {
        {[] { pt::keyDown('A'); }, WM_KEYDOWN, 'A', 0x001E0001},
        {[] { pt::keyDown('A'); }, WM_KEYDOWN, 'A', 0x401E0001},  // repeated
        {[] { pt::keyUp('A'); }, WM_KEYUP, 'A', LPARAM(0xC01E0001)},
        {[] { pt::keyDown(VK_F10); }, WM_SYSKEYDOWN, VK_F10, 0x00440001},
        {[] { pt::keyUp(VK_F10); }, WM_SYSKEYUP, VK_F10, LPARAM(0xC0440001)},
        {[] { pt::keyDown(VK_MENU); }, WM_SYSKEYDOWN, VK_MENU, 0x20380001},
        {[] { pt::keyDown(VK_F4); }, WM_SYSKEYDOWN, VK_F4, 0x203E0001},
        {[] { pt::scanKey(0x1C, true, true); }, WM_SYSKEYDOWN, VK_RETURN, 0x211C0001},
        {[] { pt::keyUp(VK_MENU); }, WM_SYSKEYUP, VK_MENU, LPARAM(0xC0380001)},
        {[] { pt::keyDown(VK_LMENU); }, WM_SYSKEYDOWN, VK_LMENU, 0x20380001},
        {[] { pt::keyUp(VK_LMENU); }, WM_SYSKEYUP, VK_LMENU, LPARAM(0xC0380001)},  // the left Alt's release too
        {[] { pt::keyDown(VK_HOME); }, WM_KEYDOWN, VK_HOME, 0x01470001},
        {[] { pt::scanKey(0x47, false, true); }, WM_KEYDOWN, VK_HOME, 0x40470001},
        {[] { pt::pressKey(VK_NUMLOCK); }, WM_KEYDOWN, VK_NUMLOCK, 0x01450001},
        {[] { pt::scanKey(0x47, false, true); }, WM_KEYDOWN, VK_NUMPAD7, 0x00470001},
    };
    for (const Case& c : cases) {
        c.inject();
        MSG msg;
        ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
        EXPECT_EQ(msg.hwnd, w);
        EXPECT_EQ(msg.message, c.message);
        EXPECT_EQ(msg.wParam, c.vk);
        EXPECT_EQ(static_cast<DWORD>(msg.lParam), static_cast<DWORD>(c.lParam)) << std::hex << msg.lParam;
        pt::pumpUntilIdle();
    }
}

TEST_F(InputTest, KeyStateFollowsTheQueueAsyncStateTheKeyboard) {
    create(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    pt::keyDown(VK_CONTROL);
    EXPECT_LT(GetAsyncKeyState(VK_CONTROL), 0);
    EXPECT_GE(GetKeyState(VK_CONTROL), 0);
    takeAll();
    EXPECT_LT(GetKeyState(VK_CONTROL), 0);
    EXPECT_LT(GetKeyState(VK_LCONTROL), 0);
    pt::keyUp(VK_CONTROL);
    takeAll();
    EXPECT_GE(GetKeyState(VK_CONTROL), 0);

    EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, 0);
    pt::pressKey(VK_CAPITAL);
    takeAll();
    EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, 1);
    pt::setAsyncKey(VK_MENU, true);
    EXPECT_LT(GetAsyncKeyState(VK_MENU), 0);
    EXPECT_GE(GetKeyState(VK_MENU), 0);
}

TEST_F(InputTest, AltF4ClosesThroughTheDefaultProcessing) {
    HWND w = create(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    pt::keyDown(VK_MENU);
    pt::keyDown(VK_F4);
    takeAll();
    EXPECT_FALSE(IsWindow(w));
    std::vector<UINT> seen;
    for (auto& e : log())
        if (e.second == WM_SYSCOMMAND || e.second == WM_CLOSE || e.second == WM_DESTROY) seen.push_back(e.second);
    EXPECT_EQ(seen, (std::vector<UINT>{WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY}));
}

TEST_F(InputTest, TranslationMakesCharactersFromTheLayout) {
    HWND w = create(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    std::u16string typed;
    answers()[WM_CHAR] = [&typed](HWND, WPARAM c, LPARAM) {
        typed += static_cast<char16_t>(c);
        return LRESULT(0);
    };
    answers()[WM_DEADCHAR] = [&typed](HWND, WPARAM, LPARAM) {
        typed += u'|';
        return LRESULT(0);
    };
    pt::pressKey('Z');
    pt::keyDown(VK_SHIFT);
    pt::pressKey('A');
    pt::keyUp(VK_SHIFT);
    pt::keyDown(VK_CONTROL);
    pt::pressKey('C');
    pt::keyUp(VK_CONTROL);
    takeAll();
    EXPECT_EQ(typed, std::u16string(u"zA\x03"));

    typed.clear();
    pt::setKeyboardLayout(pt::eKeyboardLayout::German);
    EXPECT_EQ(messagesOf(w).back(), static_cast<UINT>(WM_INPUTLANGCHANGE));
    pt::scanKey(0x2C, false, true);  // where US has Z
    pt::scanKey(0x29, false, true);  // dead circumflex
    pt::pressKey('A');
    pt::scanKey(0x29, false, true);
    pt::pressKey(VK_SPACE);
    pt::scanKey(0x29, false, true);
    pt::pressKey('X');
    takeAll();
    EXPECT_EQ(typed, std::u16string(u"y|\u00E2|^|^x"));
}

TEST_F(InputTest, ToUnicodeAndMapVirtualKeyFollowTheLayout) {
    const BYTE none[256] = {};
    WCHAR buf[10];
    EXPECT_EQ(MapVirtualKeyW('Z', MAPVK_VK_TO_VSC), 0x2Cu);
    EXPECT_EQ(MapVirtualKeyW(VK_SPACE, MAPVK_VK_TO_VSC), 57u);
    pt::setKeyboardLayout(pt::eKeyboardLayout::German);
    EXPECT_EQ(MapVirtualKeyW('Z', MAPVK_VK_TO_VSC), 0x15u);
    EXPECT_EQ(ToUnicode(VK_OEM_4, 0x0C, none, buf, 10, 0), 1);
    EXPECT_EQ(buf[0], u'\u00DF');
    EXPECT_EQ(ToUnicode(VK_OEM_6, 0x0D, none, buf, 10, 0), -1);  // dead acute
    EXPECT_EQ(buf[0], u'\u00B4');
    EXPECT_EQ(ToUnicode('E', 0x12, none, buf, 10, 0), 1);
    EXPECT_EQ(buf[0], u'\u00E9');
    EXPECT_EQ(ToUnicode(VK_OEM_6, 0x0D, none, buf, 10, 0), -1);
    EXPECT_EQ(ToUnicode(VK_OEM_6, 0x0D, none, buf, 10, 0), 2);  // the dead key twice
    EXPECT_EQ(ToUnicode(VK_F1, 0x3B, none, buf, 10, 0), 0);
    EXPECT_EQ(ToUnicode(VK_DECIMAL, 0x53, none, buf, 10, 0), 1);
    EXPECT_EQ(buf[0], u',');
    EXPECT_EQ(static_cast<char16_t>(reinterpret_cast<ULONG_PTR>(CharUpperW(reinterpret_cast<LPWSTR>(ULONG_PTR(u'\u00E4'))))),
              u'\u00C4');
    EXPECT_EQ(static_cast<char16_t>(reinterpret_cast<ULONG_PTR>(CharUpperW(reinterpret_cast<LPWSTR>(ULONG_PTR(u'\u00DF'))))),
              u'\u00DF');
}
