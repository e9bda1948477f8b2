// Message boxes as they run on a display, with a presenter that stands in for it: the box is a
// modal window of the dialog class, found by its caption, sized for its text and buttons, drawn
// by itself, answering clicks and keys; the windows it disables are enabled again before it goes.
#include "FakePresenter.h"
#include "UserFixture.h"

#include "platform/testing/messagebox.h"
#include "user32/MenuFace.h"
#include "user32/MessageBoxWindow.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <thread>

namespace pt = platform::testing;

namespace {

constexpr UINT kWhileShown = WM_APP + 7;
// Posted after what a case does: a box still up then goes, answering 0.
constexpr UINT kBoxGiveUp = WM_APP + 8;

}  // namespace

class MessageBoxWindowTest : public UserTest {
protected:
    void SetUp() override {
        UserTest::SetUp();
        pt::resetMessageBoxes();
        platform::user32::usePresenter(std::make_unique<FakePresenter>());
        panel = create(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 400, 300);
        other = create(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 600, 100, 200, 200);
        SetForegroundWindow(panel);
        pt::pumpUntilIdle();
    }
    void TearDown() override {
        platform::user32::stopPresenter();
        pt::resetMessageBoxes();
        UserTest::TearDown();
    }

    // Shows a box; act runs while it is up, with the box's window.
    int ask(UINT type, const std::function<void(HWND)>& act, HWND owner = nullptr,
            const char16_t* text = u"Troubleshoot.pdf could not be found.") {
        answers()[kWhileShown] = [&](HWND, WPARAM, LPARAM) {
            box = FindWindowW(u"#32770", u"Zentrel");
            if (box) act(box);
            else PostMessageW(panel, kWhileShown, 0, 0);  // not up yet: once more
            return LRESULT(0);
        };
        box = nullptr;
        PostMessageW(panel, kWhileShown, 0, 0);
        const int answer = MessageBoxW(owner, text, u"Zentrel", type);
        answers().erase(kWhileShown);
        return answer;
    }

    // The centre of button i of n on the screen: 80 by 26, 8 apart, 12 from the right and bottom.
    static POINT buttonCentre(HWND box, int i, int n) {
        RECT c;
        GetClientRect(box, &c);
        POINT p{c.right - 12 - (n - 1 - i) * 88 - 40, c.bottom - 12 - 13};
        ClientToScreen(box, &p);
        return p;
    }
    static void click(POINT p) { pt::mouseClick(VK_LBUTTON, p.x, p.y); }

    HWND panel = nullptr;
    HWND other = nullptr;
    HWND box = nullptr;
};

// A button's click as a button reports it (WM_COMMAND, BN_CLICKED) answers with that button; an
// id that is no button of the box does nothing, and IDCANCEL is answered as Escape is.
TEST_F(MessageBoxWindowTest, ACommandOfOneOfItsButtonsAnswersWithIt) {
    const struct {
        UINT type;
        int id;
        int expected;  // 0: the box stayed up
    } cases[] = {
        {MB_RETRYCANCEL, IDRETRY, IDRETRY},
        {MB_RETRYCANCEL, IDCANCEL, IDCANCEL},
        {MB_ABORTRETRYIGNORE, IDABORT, IDABORT},
        {MB_ABORTRETRYIGNORE, IDIGNORE, IDIGNORE},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDNO, IDNO},
        {MB_YESNO, IDYES, IDYES},
        {MB_OKCANCEL, IDOK, IDOK},
        {MB_CANCELTRYCONTINUE, IDTRYAGAIN, IDTRYAGAIN},
        {MB_CANCELTRYCONTINUE, IDCONTINUE, IDCONTINUE},
        {MB_OK, IDCANCEL, IDOK},
        {MB_RETRYCANCEL, IDYES, 0},
        {MB_YESNO, IDCANCEL, 0},
    };
    answers()[kBoxGiveUp] = [this](HWND, WPARAM, LPARAM) {
        if (IsWindow(box)) DestroyWindow(box);
        return LRESULT(0);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << ", id " << c.id);
        EXPECT_EQ(ask(c.type,
                      [&](HWND b) {
                          PostMessageW(b, WM_COMMAND, MAKEWPARAM(c.id, BN_CLICKED), 0);
                          PostMessageW(panel, kBoxGiveUp, 0, 0);
                      }),
                  c.expected);
        EXPECT_FALSE(IsWindow(box));
        MSG msg;
        while (PeekMessageW(&msg, panel, kBoxGiveUp, kBoxGiveUp, PM_REMOVE)) {}
    }
}

// The display the box was on went away (its presenter's thread says so): nobody can answer the
// box, so it ends its loop, answering 0, and enables what it disabled.
TEST_F(MessageBoxWindowTest, ABoxWhoseDisplayWentAwayEndsItsLoop) {
    EXPECT_EQ(ask(MB_OK | MB_TASKMODAL,
                  [](HWND) { std::thread([] { platform::user32::endMessageBoxesOfLostDisplay(); }).join(); }),
              0);
    EXPECT_FALSE(IsWindow(box));
    EXPECT_TRUE(IsWindowEnabled(panel));
    EXPECT_TRUE(IsWindowEnabled(other));
}

// A task-modal box without an owner stays above the windows it disabled, as an owned window
// stays above its owner: one shown again or raised comes up below the box, not over it. A
// disabled window cannot be activated: the box keeps the activation, and with it the keys.
TEST_F(MessageBoxWindowTest, ATaskModalBoxStaysAboveTheWindowsItDisabled) {
    const auto isAbove = [](HWND upper, HWND lower) {
        for (HWND h = GetWindow(lower, GW_HWNDPREV); h; h = GetWindow(h, GW_HWNDPREV))
            if (h == upper) return true;
        return false;
    };
    const struct {
        const char* name;
        std::function<void(HWND)> raise;
    } cases[] = {
        {"shown again", [](HWND w) {
             ShowWindow(w, SW_HIDE);
             ShowWindow(w, SW_SHOW);
         }},
        {"SetForegroundWindow", [](HWND w) { SetForegroundWindow(w); }},
        {"SetWindowPos to the top", [](HWND w) { SetWindowPos(w, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool above = false;
        HWND active = nullptr;
        ask(MB_OK | MB_TASKMODAL, [&](HWND b) {
            c.raise(panel);
            c.raise(other);
            above = isAbove(b, panel) && isAbove(b, other);
            active = GetActiveWindow();
            pt::pressKey(VK_ESCAPE);
        });
        EXPECT_TRUE(above);
        EXPECT_EQ(active, box);
    }
}

TEST_F(MessageBoxWindowTest, TheUsersClickOrKeyIsTheAnswer) {
    const struct {
        const char* name;
        UINT type;
        std::function<void(HWND)> act;
        int expected;
    } cases[] = {
        {"Return presses the default button", MB_YESNOCANCEL | MB_DEFBUTTON2, [](HWND) { pt::pressKey(VK_RETURN); }, IDNO},
        {"a click on OK", MB_OKCANCEL, [](HWND b) { click(buttonCentre(b, 0, 2)); }, IDOK},
        {"a click on Cancel", MB_OKCANCEL, [](HWND b) { click(buttonCentre(b, 1, 2)); }, IDCANCEL},
        {"a press on Yes released elsewhere is no click",
         MB_YESNO,
         [](HWND b) {
             const POINT yes = buttonCentre(b, 0, 2);
             pt::mouseButton(VK_LBUTTON, true, yes.x, yes.y);
             pt::mouseButton(VK_LBUTTON, false, yes.x, yes.y - 40);
             click(buttonCentre(b, 1, 2));
         },
         IDNO},
        {"Escape without Cancel does nothing; Right moves the focus",
         MB_YESNO,
         [](HWND) {
             pt::pressKey(VK_ESCAPE);
             pt::pressKey(VK_RIGHT);
             pt::pressKey(VK_RETURN);
         },
         IDNO},
        {"Escape is Cancel", MB_RETRYCANCEL, [](HWND) { pt::pressKey(VK_ESCAPE); }, IDCANCEL},
        {"Escape on a lone OK", MB_OK, [](HWND) { pt::pressKey(VK_ESCAPE); }, IDOK},
        {"the close box of a lone OK", MB_OK, [](HWND b) { PostMessageW(b, WM_SYSCOMMAND, SC_CLOSE, 0); }, IDOK},
        {"the close box without Cancel does nothing",
         MB_YESNO,
         [](HWND b) {
             PostMessageW(b, WM_SYSCOMMAND, SC_CLOSE, 0);
             pt::pressKey(VK_RETURN);
         },
         IDYES},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ask(c.type, c.act), c.expected);
        EXPECT_NE(box, nullptr);
        EXPECT_FALSE(IsWindow(box));
    }
    const auto record = pt::messageBoxes();
    ASSERT_EQ(record.size(), std::size(cases));
    EXPECT_EQ(record[0].answer, IDNO);
}

// Task-modal without an owner disables every top-level window of the thread, application-modal
// the owner alone, system-modal without an owner none (but stays on top); all are enabled again
// before the box goes, so that the activation returns to the window behind it.
TEST_F(MessageBoxWindowTest, TheBoxIsModalAsItsStyleSays) {
    const struct {
        const char* name;
        UINT type;
        HWND owner;
        bool panelDisabled;
        bool otherDisabled;
        bool topmost;
    } cases[] = {
        {"task-modal, no owner", MB_OK | MB_TASKMODAL | MB_SETFOREGROUND, nullptr, true, true, false},
        {"application-modal with the panel as owner", MB_OK, panel, true, false, false},
        {"system-modal, no owner", MB_OK | MB_SYSTEMMODAL, nullptr, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetForegroundWindow(panel);
        pt::pumpUntilIdle();
        pt::clearMessageTrace();
        log().clear();
        bool panelDisabled = false, otherDisabled = false, topmost = false;
        HWND active = nullptr;
        POINT onPanel{150, 250};
        EXPECT_EQ(ask(c.type,
                      [&](HWND b) {
                          panelDisabled = !IsWindowEnabled(panel);
                          otherDisabled = !IsWindowEnabled(other);
                          topmost = (GetWindowLongW(b, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
                          active = GetActiveWindow();
                          // A click on a disabled window reaches nothing; then OK.
                          click(onPanel);
                          click(buttonCentre(b, 0, 1));
                      },
                      c.owner),
                  IDOK);
        EXPECT_EQ(panelDisabled, c.panelDisabled);
        EXPECT_EQ(otherDisabled, c.otherDisabled);
        EXPECT_EQ(topmost, c.topmost);
        EXPECT_EQ(active, box);
        EXPECT_TRUE(IsWindowEnabled(panel));
        EXPECT_TRUE(IsWindowEnabled(other));
        pt::pumpUntilIdle();
        const auto panelMessages = messagesOf(panel);
        const bool clicked = std::count(panelMessages.begin(), panelMessages.end(), UINT(WM_LBUTTONDOWN)) > 0;
        EXPECT_EQ(clicked, !c.panelDisabled);
        if (c.panelDisabled) {
            // Enabled again before the box went, and active after.
            const auto enable = std::find(panelMessages.rbegin(), panelMessages.rend(), UINT(WM_ENABLE));
            const auto activate = std::find(panelMessages.rbegin(), panelMessages.rend(), UINT(WM_ACTIVATE));
            ASSERT_NE(enable, panelMessages.rend());
            ASSERT_NE(activate, panelMessages.rend());
            EXPECT_GT(enable - panelMessages.rbegin(), activate - panelMessages.rbegin());
            EXPECT_EQ(GetActiveWindow(), panel);
        }
    }
}

TEST_F(MessageBoxWindowTest, TheBoxIsSizedForItsTextAndDrawsItself) {
    const std::u16string longLine = u"The device was removed while the settings were being written to it.";
    HWND shown = nullptr;
    RECT client{}, frame{};
    std::u16string caption(32, u'\0'), cls(32, u'\0');
    pt::tPixels pixels;
    EXPECT_EQ(ask(MB_YESNO | MB_DEFBUTTON2,
                  [&](HWND b) {
                      shown = b;
                      GetClientRect(b, &client);
                      GetWindowRect(b, &frame);
                      caption.resize(GetWindowTextW(b, caption.data(), 32));
                      cls.resize(GetClassNameW(b, cls.data(), 32));
                      pt::pumpUntilIdle();  // its paint
                      pixels = pt::windowPixels(b);
                      pt::pressKey(VK_RETURN);
                  },
                  nullptr, (longLine + u"\nPlug it in again.").c_str()),
              IDNO);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(caption, u"Zentrel");
    EXPECT_EQ(cls, u"#32770");
    const int textWidth = platform::user32::MenuFace::get().textWidth(longLine);
    EXPECT_EQ(client.right, (std::max(240, textWidth + 24) + 1) & ~1);
    EXPECT_EQ(client.bottom, 12 + 2 * 18 + 12 + 26 + 12);  // two lines of text
    // Centred on the work area (1920 by 1040), to the pixel.
    EXPECT_NEAR((frame.left + frame.right) / 2, 960, 1);
    EXPECT_NEAR((frame.top + frame.bottom) / 2, 520, 1);

    ASSERT_EQ(pixels.width, client.right);
    ASSERT_EQ(pixels.height, client.bottom);
    const int top = client.bottom - 12 - 26;
    const int noLeft = client.right - 12 - 80;
    const int yesLeft = noLeft - 88;
    EXPECT_EQ(pixels.at(noLeft + 1, top + 1), 0x3366CCu);  // the focused (default) button's edge
    EXPECT_EQ(pixels.at(yesLeft, top), 0x8C8C8Cu);         // the other's
    EXPECT_EQ(pixels.at(yesLeft + 1, top + 1), 0xE1E1E1u);
    EXPECT_EQ(pixels.at(1, 1), 0xF2F2F2u);
    auto ink = [&](int l, int t, int r, int b) {
        int n = 0;
        for (int y = t; y < b; ++y)
            for (int x = l; x < r; ++x) n += pixels.at(x, y) == 0;
        return n;
    };
    EXPECT_GT(ink(12, 12, client.right - 12, 12 + 18), 20);       // first line
    EXPECT_GT(ink(12, 12 + 18, client.right - 12, 12 + 36), 20);  // second line
    EXPECT_GT(ink(yesLeft, top, yesLeft + 80, top + 26), 5);      // "Yes"
    EXPECT_EQ(ink(client.right - 12, 0, client.right, top), 0);   // the text keeps its margin
}

TEST_F(MessageBoxWindowTest, AScriptedAnswerStillWinsWithoutAWindow) {
    pt::scriptMessageBox(IDCANCEL);
    EXPECT_EQ(MessageBoxW(nullptr, u"text", u"Zentrel", MB_OKCANCEL | MB_TASKMODAL), IDCANCEL);
    EXPECT_EQ(FindWindowW(u"#32770", nullptr), nullptr);
    EXPECT_TRUE(IsWindowEnabled(panel));
}
