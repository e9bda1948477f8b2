// Message boxes on a display: the box is a window of the stand-in (the dialog class), shown as
// any top-level window is, titled with the caption and drawn by itself; the user's click or key
// on its X window is what MessageBoxW returns, and the windows behind it take no input meanwhile.
// Scripted answers still win.
#include "PresenterFixture.h"

#include "platform/testing/messagebox.h"

#include <X11/keysym.h>

#include <functional>

namespace {

// The user on the open box, through a connection of their own.
struct BoxUser {
    XInput in;
    HWND box;
    ::Window x;

    // Button i of n: 80 x 26, 8 apart, right-aligned 12 from the right and bottom edges.
    POINT buttonCentre(int i, int n) const {
        RECT c;
        GetClientRect(box, &c);
        return POINT{c.right - 12 - (n - 1 - i) * 88 - 40, c.bottom - 12 - 13};
    }
    void click(POINT at) const { in.click(x, at.x, at.y); }
    void key(KeySym k) const { in.key(x, k); }
    void close() const {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.message_type = XInternAtom(in.d, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(XInternAtom(in.d, "WM_DELETE_WINDOW", False));
        in.send(x, e);
    }
};

}  // namespace

class MessageBoxDisplayTest : public PresenterTest {
protected:
    void SetUp() override {
        PresenterTest::SetUp();
        platform::testing::resetMessageBoxes();
        // The box's modal loop waits for input from the display, which comes in real time.
        platform::Dispatcher::setIdleHook([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return true;
        });
    }

    // Shows the box; the user acts on it from a thread of their own once it is on the display.
    int ask(UINT type, std::function<void(BoxUser&)> act, const char16_t* text = u"Save the settings?") {
        std::thread user([&] {
            Display* d = XOpenDisplay(server->name().c_str());
            HWND box = nullptr;
            ::Window x = 0;
            for (int i = 0; i < 2000 && !x; ++i) {
                if (!box) box = FindWindowW(u"#32770", u"Zentrel");
                platform::testing::flushPresenter();  // so that its X window is on the server
                if (box) x = platform::testing::presentedWindow(box);
                if (!x) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            if (x && d) {
                BoxUser u{XInput{d}, box, x};
                act(u);
            }
            if (d) XCloseDisplay(d);
        });
        const int answer = MessageBoxW(nullptr, text, u"Zentrel", type);
        user.join();
        return answer;
    }
};

TEST_F(MessageBoxDisplayTest, TheUsersClickOrKeyIsTheAnswer) {
    const struct {
        const char* name;
        UINT type;
        std::function<void(BoxUser&)> act;
        int expected;
    } cases[] = {
        {"Return presses the default button", MB_YESNOCANCEL | MB_DEFBUTTON2, [](BoxUser& u) { u.key(XK_Return); },
         IDNO},
        {"a click on OK", MB_OKCANCEL, [](BoxUser& u) { u.click(u.buttonCentre(0, 2)); }, IDOK},
        {"a click on Cancel", MB_OKCANCEL, [](BoxUser& u) { u.click(u.buttonCentre(1, 2)); }, IDCANCEL},
        {"Escape without Cancel does nothing; Right moves the focus",
         MB_YESNO,
         [](BoxUser& u) {
             u.key(XK_Escape);
             u.key(XK_Right);
             u.key(XK_Return);
         },
         IDNO},
        {"Escape is Cancel", MB_RETRYCANCEL, [](BoxUser& u) { u.key(XK_Escape); }, IDCANCEL},
        {"the close button of a lone OK", MB_OK, [](BoxUser& u) { u.close(); }, IDOK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ask(c.type, c.act), c.expected);
        EXPECT_EQ(FindWindowW(u"#32770", u"Zentrel"), nullptr);
    }
    const auto record = platform::testing::messageBoxes();
    ASSERT_EQ(record.size(), std::size(cases));
    EXPECT_EQ(record[0].caption, u"Zentrel");
}

TEST_F(MessageBoxDisplayTest, TheXWindowShowsTheBoxTitledWithItsCaption) {
    std::string title;
    platform::testing::tPixels onDisplay, drawn;
    struct {
        int left, top, width, height;
    } place{};
    const int answer = ask(MB_YESNO | MB_DEFBUTTON2, [&](BoxUser& u) {
        // The box's thread may still be painting it and its buttons (the first paint, or the one
        // the display's Expose asks for) when its X window appears: look once nothing of it
        // waits for a paint and what it drew has been sent, twice in a row.
        auto painted = [&u] {
            bool clean = !GetUpdateRect(u.box, nullptr, FALSE);
            EnumChildWindows(
                u.box, [](HWND child, LPARAM p) {
                    if (GetUpdateRect(child, nullptr, FALSE)) *reinterpret_cast<bool*>(p) = false;
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&clean));
            return clean;
        };
        for (int i = 0, settled = 0; i < 400 && settled < 2; ++i) {
            const bool clean = painted();
            drawn = platform::testing::windowPixels(u.box);
            platform::testing::flushPresenter();
            onDisplay = xWindowPixels(u.in.d, u.x);
            settled = clean && onDisplay.pixels == drawn.pixels ? settled + 1 : 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        title = property(u.x, "_NET_WM_NAME");
        RECT r;
        GetWindowRect(u.box, &r);
        place = {r.left, r.top, r.right - r.left, r.bottom - r.top};
        u.key(XK_Return);
    }, u"The device was removed.\nPlug it in again.");
    EXPECT_EQ(answer, IDNO);
    EXPECT_EQ(title, "Zentrel");
    ASSERT_EQ(onDisplay.height, 12 + 2 * 18 + 12 + 26 + 12);  // two lines of text, no menu bar
    EXPECT_EQ(onDisplay.pixels, drawn.pixels);
    const int top = onDisplay.height - 12 - 26;
    EXPECT_EQ(onDisplay.at(onDisplay.width - 12 - 80 + 1, top + 1), 0x3366CCu);  // the focused button's edge
    // Centred on the display's screen (1024 by 768), to the pixel.
    EXPECT_NEAR(place.left + place.width / 2, 512, 1);
    EXPECT_NEAR(place.top + place.height / 2, 384, 1);
}

// What the panel meets: while a task-modal box is up, a click on the window behind it reaches
// nothing; once the box is answered the window takes clicks and the activation again.
TEST_F(MessageBoxDisplayTest, AClickOnTheWindowBehindATaskModalBoxDoesNothing) {
    HWND panel = shown(WS_OVERLAPPEDWINDOW, 300, 200, u"Panel");
    SetActiveWindow(panel);
    platform::testing::pumpUntilIdle();
    platform::testing::flushPresenter();
    const ::Window panelX = platform::testing::presentedWindow(panel);
    ASSERT_NE(panelX, 0u);
    log().clear();
    // The input comes in order, so the panel's click is taken before the Return that ends the box.
    EXPECT_EQ(ask(MB_OK | MB_TASKMODAL | MB_SETFOREGROUND, [&](BoxUser& u) {
        u.in.click(panelX, 100, 100);
        u.key(XK_Return);
    }), IDOK);
    platform::testing::pumpUntilIdle();
    EXPECT_EQ(countOf(panel, WM_LBUTTONDOWN), 0);
    EXPECT_TRUE(IsWindowEnabled(panel));
    EXPECT_EQ(GetActiveWindow(), panel);
    XInput{display}.click(panelX, 100, 100);
    EXPECT_TRUE(settle([&] { return countOf(panel, WM_LBUTTONDOWN) == 1; }));
}

TEST_F(MessageBoxDisplayTest, AScriptedAnswerIsTakenWithoutShowingTheBox) {
    platform::testing::scriptMessageBox(IDCANCEL);
    EXPECT_EQ(MessageBoxW(nullptr, u"text", u"caption", MB_OKCANCEL), IDCANCEL);
    EXPECT_EQ(FindWindowW(u"#32770", nullptr), nullptr);
}
