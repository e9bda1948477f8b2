// Message boxes on a display: a small window titled with the caption, showing the text and the
// buttons; the user's click or key is what MessageBoxW returns. Scripted answers still win.
#include "PresenterFixture.h"

#include "platform/testing/messagebox.h"

#include <X11/keysym.h>

#include <functional>

namespace {

// The user on the open box, through a connection of their own.
struct BoxUser {
    Display* d;
    ::Window box;
    XWindowAttributes a{};

    void send(XEvent e) {
        e.xany.window = box;
        e.xany.display = d;
        XSendEvent(d, box, False, 0, &e);
        XSync(d, False);
    }
    void key(KeySym k) {
        XEvent e{};
        e.xkey.type = KeyPress;
        e.xkey.keycode = XKeysymToKeycode(d, k);
        send(e);
    }
    // Button i of n: 80 x 26, 8 apart, right-aligned 12 from the right and bottom edges.
    POINT buttonCentre(int i, int n) const {
        const int right = a.width - 12 - (n - 1 - i) * 88;
        return POINT{right - 40, a.height - 12 - 13};
    }
    void click(POINT at) {
        XEvent e{};
        e.xbutton.button = Button1;
        e.xbutton.x = at.x;
        e.xbutton.y = at.y;
        e.xbutton.type = ButtonPress;
        send(e);
        e.xbutton.type = ButtonRelease;
        send(e);
    }
    void close() {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
        send(e);
    }
};

}  // namespace

class MessageBoxDisplayTest : public PresenterTest {
protected:
    void SetUp() override {
        PresenterTest::SetUp();
        platform::testing::resetMessageBoxes();
    }

    int ask(UINT type, std::function<void(BoxUser&)> act, const char16_t* text = u"Save the settings?") {
        std::thread user([&] {
            Display* d = XOpenDisplay(server->name().c_str());
            ::Window shown = 0;
            for (int i = 0; i < 1000 && !(shown = platform::testing::presentedMessageBox()); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (shown && d) {
                BoxUser u{d, shown};
                XGetWindowAttributes(d, shown, &u.a);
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
        platform::testing::flushPresenter();
        EXPECT_EQ(platform::testing::presentedMessageBox(), 0u);
    }
    const auto record = platform::testing::messageBoxes();
    ASSERT_EQ(record.size(), std::size(cases));
    EXPECT_EQ(record[0].caption, u"Zentrel");
}

TEST_F(MessageBoxDisplayTest, TheBoxShowsCaptionTextAndButtonsWithTheDefaultFocused) {
    std::string title, cls;
    std::vector<std::uint32_t> pixels;
    XWindowAttributes a{};
    const int answer = ask(MB_YESNO | MB_DEFBUTTON2, [&](BoxUser& u) {
        a = u.a;
        char* name = nullptr;
        if (XFetchName(u.d, u.box, &name) && name) {
            title = name;
            XFree(name);
        }
        XClassHint hint{};
        if (XGetClassHint(u.d, u.box, &hint)) {
            cls = hint.res_class;
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
        XImage* image = XGetImage(u.d, u.box, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x) pixels.push_back(XGetPixel(image, x, y) & 0xFFFFFF);
        XDestroyImage(image);
        u.key(XK_Return);
    }, u"The device was removed.\nPlug it in again.");
    EXPECT_EQ(answer, IDNO);
    EXPECT_EQ(title, "Zentrel");
    EXPECT_EQ(cls, "ZtMessageBox");
    EXPECT_EQ(a.height, 12 + 2 * 18 + 12 + 26 + 12);  // two lines of text
    ASSERT_EQ(pixels.size(), static_cast<size_t>(a.width) * a.height);
    auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y) * a.width + x]; };
    const int top = a.height - 12 - 26;
    const int noLeft = a.width - 12 - 80;
    const int yesLeft = noLeft - 88;
    EXPECT_EQ(at(noLeft + 1, top + 1), 0x3366CCu);   // the focused button's edge
    EXPECT_EQ(at(yesLeft, top), 0x8C8C8Cu);          // the other's
    EXPECT_EQ(at(yesLeft + 1, top + 1), 0xE1E1E1u);
    auto ink = [&](int l, int t, int r, int b) {
        int n = 0;
        for (int y = t; y < b; ++y)
            for (int x = l; x < r; ++x) n += at(x, y) == 0;
        return n;
    };
    EXPECT_GT(ink(12, 12, a.width - 12, 12 + 18), 20);       // first line
    EXPECT_GT(ink(12, 12 + 18, a.width - 12, 12 + 36), 20);  // second line
    EXPECT_GT(ink(yesLeft, top, yesLeft + 80, top + 26), 5);  // "Yes"
}

TEST_F(MessageBoxDisplayTest, AScriptedAnswerIsTakenWithoutShowingTheBox) {
    platform::testing::scriptMessageBox(IDCANCEL);
    EXPECT_EQ(MessageBoxW(nullptr, u"text", u"caption", MB_OKCANCEL), IDCANCEL);
    EXPECT_EQ(platform::testing::presentedMessageBox(), 0u);
}
