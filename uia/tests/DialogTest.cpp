// Modal dialogs: the template from the creation description, the owner search, the events of
// a run in order, the permissions, dialogs run from a timer handler and from another dialog,
// and a dialog deleted while it runs.
#include "TestWindow.h"
#include "UiaFixture.h"

#include "DETAIL/DialogImplWin32.h"
#include "DETAIL/LibraryParts.h"
#include "QV/UIA/Dialog.h"
#include "QV/UIA/Events.h"

namespace pt = platform::testing;
using namespace QV::UIA;

namespace {

class RecordingDialog : public Dialog {
public:
    std::vector<int> events;
    std::function<void(RecordingDialog&, int)> onEvent;
    bool handleEvent(int event, void* data, std::intptr_t extra) override {
        events.push_back(event);
        if (onEvent) onEvent(*this, event);
        return Dialog::handleEvent(event, data, extra);
    }
};

// Thread-timer steps: the nth tick of a 10 ms thread timer runs steps[n - 1]; the timer stops
// after the last.
std::vector<std::function<void()>>& steps() {
    static std::vector<std::function<void()>> s;
    return s;
}
std::size_t& stepIndex() {
    static std::size_t i = 0;
    return i;
}
UINT_PTR& stepTimer() {
    static UINT_PTR id = 0;
    return id;
}
void stopSteps() {
    if (stepTimer()) KillTimer(nullptr, stepTimer());
    stepTimer() = 0;
}
void CALLBACK runStep(HWND, UINT, UINT_PTR, DWORD) {
    if (stepIndex() >= steps().size()) {
        stopSteps();
        return;
    }
    auto step = steps()[stepIndex()++];  // a step may run a dialog that ticks this timer again
    step();
}
void startSteps(std::vector<std::function<void()>> s) {
    stopSteps();
    steps() = std::move(s);
    stepIndex() = 0;
    stepTimer() = SetTimer(nullptr, 0, 10, runStep);
}

HWND topLevel(DWORD style, int x = 0, int y = 0) {
    return CreateWindowExW(0, u"STATIC", u"", style, x, y, 400, 300, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

class DialogTest : public UiaTest {
protected:
    void SetUp() override {
        UiaTest::SetUp();
        attach();
        ASSERT_TRUE(DETAIL::registerWindowClasses());
        steps().clear();
        pt::traceMessages(true);
    }
    void TearDown() override {
        stopSteps();
        steps().clear();
        DETAIL::unregisterWindowClasses();
        UiaTest::TearDown();
    }
    static WindowParams& sized(WindowParams& params, std::uint32_t styleFlags = 0) {
        params.flags = WindowParams::Size | WindowParams::ClientSize;
        params.styleFlags = styleFlags;
        params.rect = QV::GP::Rect{0, 0, 200, 100};
        return params;
    }
};

// The events of a run in order, and the dialog window's messages: created hidden, shown and
// focused once the owner is disabled, cancelled by Escape, destroyed after the owner is enabled.
TEST_F(DialogTest, RunSequence) {
    HWND owner = topLevel(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    RecordingDialog dialog;
    HWND window = nullptr;
    bool ownerEnabled = true;
    dialog.onEvent = [&](RecordingDialog& d, int event) {
        if (event != +eEvent::WindowCreated) return;
        window = d.getHandle();
        ownerEnabled = IsWindowEnabled(owner);
        pt::pressKey(VK_ESCAPE);
    };
    WindowParams params;
    pt::clearMessageTrace();
    EXPECT_TRUE(dialog.runModal(sized(params)));
    EXPECT_TRUE(ownerEnabled);  // disabled only after WM_INITDIALOG
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_EQ(GetActiveWindow(), owner);
    EXPECT_EQ(dialog.getImpl(), nullptr);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(dialog.events,
              (std::vector<int>{+eEvent::WindowResized, +eEvent::WindowCreated, +eEvent::DialogCancel,
                                +eEvent::WindowFocusLost, +eEvent::WindowDestroyed}));
    const std::vector<UINT> ignore{WM_NCPAINT, WM_ERASEBKGND, WM_PAINT, WM_GETICON, WM_KEYUP, WM_SETCURSOR};
    EXPECT_EQ(pt::messageNumbers(window, ignore),
              (std::vector<UINT>{WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE,
                                 WM_INITDIALOG, WM_SHOWWINDOW, WM_NCACTIVATE, WM_ACTIVATE, WM_SETFOCUS, WM_WINDOWPOSCHANGING,
                                 WM_WINDOWPOSCHANGED, WM_GETDLGCODE, WM_COMMAND, WM_WINDOWPOSCHANGING,
                                 WM_WINDOWPOSCHANGED, WM_NCACTIVATE, WM_ACTIVATE, WM_KILLFOCUS, WM_DESTROY,
                                 WM_NCDESTROY}));
    EXPECT_EQ(pt::messageNumbers(owner, ignore),
              (std::vector<UINT>{WM_CANCELMODE, WM_ENABLE, WM_NCACTIVATE, WM_ACTIVATE, WM_KILLFOCUS, WM_ENABLE,
                                 WM_NCACTIVATE, WM_ACTIVATE, WM_SETFOCUS}));
}

// The template's style from the style flags, centring unless a position is given, and the
// title cut to 255 characters without splitting a surrogate pair.
TEST_F(DialogTest, TemplateFromTheCreationDescription) {
    HWND owner = topLevel(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    // Without a parent the position is not measured from anything, and the dialog manager takes
    // it in the owner's client coordinates.
    POINT ownerOrigin{0, 0};
    ClientToScreen(owner, &ownerOrigin);
    const std::u16string longTitle(300, u'a');
    std::u16string pairTitle(254, u'b');
    pairTitle += u"\xD83D\xDE00zz";  // a pair at the 255th and 256th characters
    struct Case {
        std::uint32_t styleFlags;
        bool position;
        std::u16string title;
        DWORD present, absent;
        DWORD exStyle;
        std::size_t titleLength;
    };
    const Case cases[] = {
        {0, false, u"Dlg", WS_CAPTION, WS_THICKFRAME | WS_SYSMENU | WS_POPUP, WS_EX_DLGMODALFRAME, 3},
        {+eWindowStyle::SizingFrame | +eWindowStyle::SystemMenu, false, u"", WS_CAPTION | WS_THICKFRAME | WS_SYSMENU,
         WS_POPUP, 0, 0},
        {+eWindowStyle::PopupNoCaption | +eWindowStyle::Frameless, true, longTitle, WS_POPUP,
         WS_CAPTION | WS_THICKFRAME, 0, 255},
        {+eWindowStyle::Frameless | +eWindowStyle::SizingFrame, false, pairTitle, WS_CAPTION, WS_THICKFRAME, 0, 254},
    };
    for (const Case& c : cases) {
        RecordingDialog dialog;
        DWORD style = 0, exStyle = 0;
        RECT client{};
        std::u16string title(300, u'\0');
        dialog.onEvent = [&](RecordingDialog& d, int event) {
            if (event != +eEvent::WindowCreated) return;
            style = static_cast<DWORD>(GetWindowLongPtrW(d.getHandle(), GWL_STYLE));
            exStyle = static_cast<DWORD>(GetWindowLongPtrW(d.getHandle(), GWL_EXSTYLE));
            GetClientRect(d.getHandle(), &client);
            POINT origin{0, 0};
            ClientToScreen(d.getHandle(), &origin);
            client = RECT{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
            title.resize(GetWindowTextW(d.getHandle(), title.data(), 300));
            d.endModal();
        };
        WindowParams params;
        sized(params, c.styleFlags);
        if (c.position) {
            params.flags |= WindowParams::Position;
            params.rect = QV::GP::Rect{200, 160, 400, 260};
        }
        if (!c.title.empty()) params.setTitle(c.title.c_str());
        ASSERT_TRUE(dialog.runModal(params));
        EXPECT_EQ(style & c.present, c.present) << c.styleFlags;
        EXPECT_EQ(style & c.absent, 0u) << c.styleFlags;
        EXPECT_EQ(exStyle, c.exStyle) << c.styleFlags;
        EXPECT_EQ(title.size(), c.titleLength) << c.styleFlags;
        EXPECT_EQ(client.right - client.left, 200) << c.styleFlags;
        EXPECT_EQ(client.bottom - client.top, 100) << c.styleFlags;
        if (c.position) {
            EXPECT_EQ(client.left, ownerOrigin.x + 200);
            EXPECT_EQ(client.top, ownerOrigin.y + 160);
        } else {
            EXPECT_EQ(client.left, 1920 - client.right) << c.styleFlags;  // centred
        }
    }
}

// With a parent the position is measured from the parent's client area, so that it lands
// where it was asked for on the screen.
TEST_F(DialogTest, APositionIsMeasuredFromTheParentsClientArea) {
    RecordingWindow parent;
    TestWindowImpl::create(parent, WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{100, 50, 700, 550});
    RecordingDialog dialog;
    POINT origin{0, 0};
    HWND owner = nullptr;
    dialog.onEvent = [&](RecordingDialog& d, int event) {
        if (event != +eEvent::WindowCreated) return;
        ClientToScreen(d.getHandle(), &origin);
        owner = GetWindow(d.getHandle(), GW_OWNER);
        d.endModal();
    };
    WindowParams params;
    sized(params, +eWindowStyle::PopupNoCaption | +eWindowStyle::Frameless);
    params.flags |= WindowParams::Position | WindowParams::Parent;
    params.parent = &parent;
    params.rect = QV::GP::Rect{300, 241, 500, 341};  // whole dialog units from the parent's client area
    ASSERT_TRUE(dialog.runModal(params));
    EXPECT_EQ(owner, parent.getHandle());
    EXPECT_EQ(dialog.getParent(), &parent);
    EXPECT_EQ(origin.x, 300);
    EXPECT_EQ(origin.y, 241);
}

// Without a parent the thread's windows are searched: a window that is not a pop-up wins, else
// the last pop-up enumerated; owned windows do not count. No window at all: no dialog.
TEST_F(DialogTest, OwnerSearch) {
    struct Case {
        std::vector<DWORD> styles;  // created in this order; the last is enumerated first
        int expected;               // index of the owner
    };
    const Case cases[] = {
        {{WS_POPUP, WS_POPUP, WS_POPUP}, 0},
        {{WS_POPUP, WS_OVERLAPPEDWINDOW, WS_POPUP}, 1},
        {{WS_OVERLAPPEDWINDOW, WS_POPUP, WS_OVERLAPPEDWINDOW}, 2},
    };
    for (const Case& c : cases) {
        pt::resetUser();
        std::vector<HWND> windows;
        for (DWORD style : c.styles) windows.push_back(topLevel(style));
        // An owned pop-up on top is skipped.
        CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, 10, 10, windows[0], nullptr, nullptr, nullptr);
        RecordingDialog dialog;
        HWND owner = nullptr;
        dialog.onEvent = [&](RecordingDialog& d, int event) {
            if (event != +eEvent::WindowCreated) return;
            owner = GetWindow(d.getHandle(), GW_OWNER);
            d.endModal();
        };
        WindowParams params;
        ASSERT_TRUE(dialog.runModal(sized(params)));
        EXPECT_EQ(owner, windows[c.expected]);
    }
    pt::resetUser();
    RecordingDialog lonely;
    WindowParams params;
    EXPECT_FALSE(lonely.runModal(sized(params)));
    EXPECT_EQ(lonely.getImpl(), nullptr);
    EXPECT_TRUE(lonely.events.empty());
}

// Which of Escape (at 10 ms), the close box (20 ms) and endModal (30 ms) ends the dialog, by
// permissions; every end gives the dialog manager the result 1.
TEST_F(DialogTest, PermissionsDecideWhatEndsTheDialog) {
    topLevel(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    struct Case {
        std::uint32_t permissions;
        std::size_t endedAtStep;
    };
    const Case cases[] = {{3, 1}, {1, 2}, {2, 1}, {0, 3}};
    for (const Case& c : cases) {
        RecordingDialog dialog;
        dialog.permissions = c.permissions;
        dialog.onEvent = [](RecordingDialog& d, int event) {
            if (event != +eEvent::WindowCreated) return;
            HWND window = d.getHandle();
            startSteps({[] { pt::pressKey(VK_ESCAPE); },
                        [window] { PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0); },
                        [&d] { d.endModal(); }});
        };
        WindowParams params;
        ASSERT_TRUE(dialog.runModal(sized(params, +eWindowStyle::SystemMenu)));
        EXPECT_EQ(stepIndex(), c.endedAtStep) << c.permissions;
        stopSteps();
    }
}

// A dialog run from a timer handler, which runs a second dialog owned by the first: the first is
// disabled while the second runs, the timers keep ticking, and each run returns in turn.
TEST_F(DialogTest, DialogFromATimerHandlerAndFromAnotherDialog) {
    HWND main = topLevel(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    RecordingDialog outer, inner;
    std::vector<std::string> order;
    bool outerDisabledDuringInner = false;
    inner.onEvent = [&](RecordingDialog&, int event) {
        if (event == +eEvent::WindowCreated) order.push_back("inner created");
        if (event == +eEvent::DialogCancel) outerDisabledDuringInner = !IsWindowEnabled(outer.getHandle());
    };
    outer.onEvent = [&](RecordingDialog&, int event) {
        if (event == +eEvent::WindowCreated) order.push_back("outer created");
    };
    startSteps({[&] {
                    WindowParams params;
                    order.push_back(outer.runModal(sized(params)) ? "outer ran" : "outer failed");
                },
                [&] {
                    WindowParams params;
                    sized(params);
                    params.flags |= WindowParams::Parent;
                    params.parent = &outer;
                    pt::pressKey(VK_ESCAPE);  // for the inner dialog, once it is shown
                    order.push_back(inner.runModal(params) ? "inner ran" : "inner failed");
                },
                [&] {
                    EXPECT_TRUE(IsWindowEnabled(outer.getHandle()));
                    EXPECT_FALSE(IsWindowEnabled(main));
                    outer.endModal();
                }});
    pt::runFor(100);
    EXPECT_EQ(order, (std::vector<std::string>{"outer created", "inner created", "inner ran", "outer ran"}));
    EXPECT_TRUE(outerDisabledDuringInner);
    EXPECT_TRUE(IsWindowEnabled(main));
    EXPECT_EQ(stepIndex(), 3u);
}

// Deleting a dialog while its window exists destroys the window first: the run ends, no message
// reaches the deleted dialog, and the owner is enabled again.
TEST_F(DialogTest, ADialogDeletedWhileItRunsTakesItsWindowAlong) {
    HWND owner = topLevel(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    auto* dialog = new RecordingDialog;
    HWND window = nullptr;
    bool windowGoneAtDeletion = false;
    dialog->onEvent = [&](RecordingDialog& d, int event) {
        if (event != +eEvent::WindowCreated) return;
        window = d.getHandle();
        startSteps({[&] {
                        delete dialog;
                        dialog = nullptr;
                        windowGoneAtDeletion = !IsWindow(window);
                        PostMessageW(window, WM_USER, 0, 0);
                    },
                    [] {}});
    };
    WindowParams params;
    EXPECT_TRUE(dialog->runModal(sized(params)));
    EXPECT_EQ(dialog, nullptr);
    EXPECT_TRUE(windowGoneAtDeletion);
    EXPECT_TRUE(IsWindowEnabled(owner));
    pt::runFor(50);
}

TEST_F(DialogTest, FailuresLeaveTheDialogWithoutAnImplementation) {
    topLevel(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    RecordingDialog dialog;
    WindowParams params;
    sized(params);
    // Another dialog is being created.
    RecordingDialog other;
    DETAIL::DialogImplWin32 busy(other);
    DETAIL::dialogCreationPointer() = &busy;
    EXPECT_FALSE(dialog.runModal(params));
    DETAIL::dialogCreationPointer() = nullptr;
    EXPECT_EQ(dialog.getImpl(), nullptr);
    // The dialog manager fails.
    pt::failCall(pt::eUserCall::CreateWindow);
    EXPECT_FALSE(dialog.runModal(params));
    EXPECT_EQ(dialog.getImpl(), nullptr);
    EXPECT_EQ(DETAIL::dialogCreationPointer(), nullptr);
    EXPECT_TRUE(dialog.events.empty());
    // And then runs.
    dialog.onEvent = [](RecordingDialog& d, int event) {
        if (event == +eEvent::WindowCreated) d.endModal();
    };
    EXPECT_TRUE(dialog.runModal(params));
}

// WM_QUIT ends the dialog's loop and stays for the application's loop.
TEST_F(DialogTest, QuitEndsTheRunAndIsKept) {
    topLevel(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    RecordingDialog dialog;
    dialog.onEvent = [](RecordingDialog&, int event) {
        if (event == +eEvent::WindowCreated) PostQuitMessage(4);
    };
    WindowParams params;
    EXPECT_TRUE(dialog.runModal(sized(params)));
    EXPECT_EQ(dialog.getImpl(), nullptr);
    MSG msg{};
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, UINT(WM_QUIT));
    EXPECT_EQ(msg.wParam, WPARAM(4));
}
