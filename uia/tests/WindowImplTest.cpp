// The Win32 window implementation: the five classes, creation from window parameters, and the
// message table that turns messages into events, driven by injected input.
#include "UiaFixture.h"

#include "DETAIL/LibraryParts.h"
#include "DETAIL/WindowClasses.h"
#include "DETAIL/WindowImplWin32.h"
#include "QV/UIA/DeviceContext.h"
#include "QV/UIA/Events.h"
#include "QV/UIA/Window.h"

#include <string>

namespace pt = platform::testing;
using namespace QV::UIA;

namespace {

// A main window that records the events it gets, with the payloads that matter.
class EventWindow : public StandaloneWindow {
public:
    // One recorded event; fields default to zero, so expected lists name only what a case cares
    // about.
    struct tEvent {
        int event;
        std::int32_t x = 0, y = 0, button = 0, action = 0;
        std::uint32_t modifiers = 0;
        std::int32_t value = 0;
        // modifiers is left out of the comparison, so expected lists need not spell out key state;
        // the wheel test checks it on its own.
        bool operator==(const tEvent& o) const {
            return event == o.event && x == o.x && y == o.y && button == o.button && action == o.action &&
                   value == o.value;
        }
    };
    std::vector<tEvent> events;
    std::function<bool(int, void*)> answer;

    bool handleEvent(int event, void* data, std::intptr_t extra) override {
        tEvent e{event};
        // Relies on the mouse events lying between MouseButton and MouseLeave in eEvent, and the
        // null check skips events that carry no payload.
        if (event >= +eEvent::MouseButton && event <= +eEvent::MouseLeave && data) {
            auto* m = static_cast<MouseEventData*>(data);
            e.x = m->x;
            e.y = m->y;
            e.button = m->button;
            e.action = m->action;
            e.modifiers = m->modifiers;
        }
        if ((event == +eEvent::WindowResized || event == +eEvent::Command) && data)
            e.value = *static_cast<std::int32_t*>(data);
        events.push_back(e);
        // answer runs after recording, so even the events it swallows show up in events.
        if (answer && answer(event, data)) return true;
        return StandaloneWindow::handleEvent(event, data, extra);
    }
    // The event codes only, leaving out those in ignore.
    std::vector<int> codes(const std::vector<eEvent>& ignore = {}) const {
        std::vector<int> out;
        for (const tEvent& e : events)
            if (std::find_if(ignore.begin(), ignore.end(), [&](eEvent i) { return +i == e.event; }) == ignore.end())
                out.push_back(e.event);
        return out;
    }
    // Searches from the newest event back and returns the most recent one with that code, or null
    // if none arrived.
    const tEvent* last(eEvent code) const {
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (it->event == +code) return &*it;
        return nullptr;
    }
};

// Lets gtest print tEvent values when an EXPECT_EQ on them fails.
std::ostream& operator<<(std::ostream& os, const EventWindow::tEvent& e) {
    return os << "{" << e.event << " at " << e.x << "," << e.y << " button " << e.button << " action " << e.action
              << " value " << e.value << "}";
}

}  // namespace

// Each test starts with an attached application and the window classes registered. TearDown
// destroys the windows before unregistering the classes, because Win32 refuses to unregister a
// class that still has windows.
class WindowImplTest : public UiaTest {
protected:
    void SetUp() override {
        UiaTest::SetUp();
        attach();
        ASSERT_TRUE(DETAIL::registerWindowClasses());
    }
    void TearDown() override {
        windows.clear();
        DETAIL::unregisterWindowClasses();
        UiaTest::TearDown();
    }
    // A visible window at (100, 100) with a client area of 300 by 200.
    EventWindow& open(std::uint32_t styleFlags = 0, std::uint32_t extraFlags = 0, std::uint32_t colour = 0) {
        // The fixture owns each window through unique_ptr, so the returned reference survives
        // later open calls that grow the vector.
        windows.push_back(std::make_unique<EventWindow>());
        EventWindow& w = *windows.back();
        WindowParams params;
        params.flags = WindowParams::Size | WindowParams::Position | WindowParams::ClientSize |
                       WindowParams::ClientPosition | extraFlags;
        params.styleFlags = styleFlags;
        params.rect = QV::GP::Rect{100, 100, 400, 300};
        params.backgroundColour = colour;
        params.setTitle(u"Doc");
        w.create(params);
        w.show(true);
        SetActiveWindow(w.getHandle());
        // Pending creation, show and activation messages are drained before events is cleared, so
        // a test sees only what it causes.
        pt::pumpUntilIdle();
        w.events.clear();
        return w;
    }
    // Injected input takes screen coordinates; this maps a client point of w to them.
    static POINT screen(EventWindow& w, int x, int y) {
        POINT p{x, y};
        ClientToScreen(w.getHandle(), &p);
        return p;
    }

    std::vector<std::unique_ptr<EventWindow>> windows;
};

TEST_F(WindowImplTest, ClassesAreRegisteredPerModuleAndUnregisteredInReverseWhenOneFails) {
    WNDCLASSEXW info{};
    const std::u16string normal = DETAIL::windowClassName(DETAIL::eWindowClass::Normal);
    // The name starts with the prefix and has exactly 16 more characters after it.
    EXPECT_EQ(normal.rfind(u"QVNormalWindow", 0), 0u);
    EXPECT_EQ(normal.size(), std::u16string(u"QVNormalWindow").size() + 16);
    HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetModuleHandleW(nullptr));
    // All five classes share CS_DBLCLKS and have no background brush.
    for (int kind = 0; kind < 5; ++kind) {
        auto name = DETAIL::windowClassName(static_cast<DETAIL::eWindowClass>(kind));
        ASSERT_TRUE(GetClassInfoExW(instance, name, &info)) << kind;
        EXPECT_EQ(info.style, static_cast<UINT>(CS_DBLCLKS));
        EXPECT_EQ(info.hbrBackground, nullptr);
    }
    DETAIL::unregisterWindowClasses();
    EXPECT_FALSE(GetClassInfoExW(instance, normal.c_str(), &info));

    // With RegisterClass made to fail, registration reports false and leaves even the Normal class
    // unregistered; the next attempt succeeds, so nothing left behind blocks it.
    pt::failCall(pt::eUserCall::RegisterClass, 3);
    EXPECT_FALSE(DETAIL::registerWindowClasses());
    EXPECT_FALSE(GetClassInfoExW(instance, normal.c_str(), &info));
    EXPECT_TRUE(DETAIL::registerWindowClasses());
}

// Without ClientPosition the outer left edge is what gets checked: -500 lands at 0, while
// ClientSize keeps the client at 300 by 200, the rect's width and height.
TEST_F(WindowImplTest, CreationSendsMinMaxBeforeCreatedAndSizesTheClientArea) {
    EventWindow w;
    WindowParams params;
    params.flags = WindowParams::Size | WindowParams::ClientSize | WindowParams::Position;
    params.rect = QV::GP::Rect{-500, 20, -200, 220};  // clamped into the work area
    w.create(params);
    ASSERT_NE(w.getHandle(), nullptr);
    EXPECT_EQ(app->mainWindow, &w);
    const auto codes = w.codes();
    ASSERT_GE(codes.size(), 2u);
    EXPECT_EQ(codes[0], +eEvent::WindowMinMaxSize);
    EXPECT_NE(std::find(codes.begin(), codes.end(), +eEvent::WindowCreated), codes.end());
    RECT client{}, window{};
    GetClientRect(w.getHandle(), &client);
    GetWindowRect(w.getHandle(), &window);
    EXPECT_EQ(client.right, 300);
    EXPECT_EQ(client.bottom, 200);
    EXPECT_EQ(window.left, 0);
    EXPECT_EQ(GetWindowLongPtrW(w.getHandle(), GWL_STYLE) & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);
    // Destroying the window clears the impl, and WindowDestroyed is the last event recorded.
    w.destroyWindow();
    EXPECT_EQ(w.getImpl(), nullptr);
    EXPECT_EQ(w.events.back().event, +eEvent::WindowDestroyed);
}

TEST_F(WindowImplTest, FramelessWindowsHaveNoNonClientArea) {
    EventWindow& w = open(+eWindowStyle::Frameless);
    RECT client{}, window{};
    GetClientRect(w.getHandle(), &client);
    GetWindowRect(w.getHandle(), &window);
    // Equal client and window sizes plus matching origins mean there is no border, caption or menu
    // space.
    EXPECT_EQ(client.right, window.right - window.left);
    EXPECT_EQ(client.bottom, window.bottom - window.top);
    EXPECT_EQ(screen(w, 0, 0).x, window.left);
    EXPECT_EQ(screen(w, 0, 0).y, window.top);
}

TEST_F(WindowImplTest, MouseMessagesBecomeMouseEvents) {
    EventWindow& w = open();
    const POINT a = screen(w, 10, 20), b = screen(w, 30, 40);
    using E = EventWindow::tEvent;
    const int Left = +eMouseButton::Left, Right = +eMouseButton::Right;
    const int Press = +eMouseAction::Press, Release = +eMouseAction::Release;
    pt::mouseMove(a.x, a.y);
    pt::pumpUntilIdle();
    pt::mouseButton(VK_LBUTTON, true, b.x, b.y);
    pt::mouseButton(VK_LBUTTON, false, b.x, b.y);
    pt::pumpUntilIdle();
    // The clock is stepped, so runFor moves it past the double-click interval before the next
    // press.
    pt::runFor(600);  // no double-click
    pt::mouseButton(VK_RBUTTON, true, b.x, b.y);
    pt::pumpUntilIdle();
    // Moving off the window produces the MouseLeave that ends the expected list.
    pt::mouseMove(2000, 1000);  // off the window
    pt::pumpUntilIdle();
    const std::vector<E> expected = {
        E{+eEvent::MouseEnter, 10, 20},
        E{+eEvent::MouseMove, 10, 20},
        E{+eEvent::MouseButton, 30, 40, Left, Press},
        E{+eEvent::MouseButton, 30, 40, Left, Release},
        E{+eEvent::WindowRaised},  // a right press brings the window to the top first
        E{+eEvent::MouseButton, 30, 40, Right, Press},
        E{+eEvent::MouseLeave},
    };
    std::vector<E> seen;
    // Activation events are filtered out, so the comparison covers only the mouse events and the
    // raise.
    for (const E& e : w.events)
        if (e.event != +eEvent::WindowActivated && e.event != +eEvent::WindowDeactivated) seen.push_back(e);
    EXPECT_EQ(seen, expected);
}

TEST_F(WindowImplTest, WheelWithShiftIsHorizontal) {
    EventWindow& w = open();
    const POINT p = screen(w, 5, 6);
    struct Case {
        bool shift;
        int delta;
        std::int32_t vertical;
    };
    // delta is reported in button with its sign (-240 stays -240), and action is 1 for vertical or
    // 0 when Shift turns the wheel horizontal.
    for (const Case& c : {Case{false, 120, 1}, Case{true, 120, 0}, Case{false, -240, 1}}) {
        if (c.shift) pt::keyDown(VK_SHIFT);
        pt::mouseWheel(c.delta, p.x, p.y);
        pt::pumpUntilIdle();
        if (c.shift) pt::keyUp(VK_SHIFT);
        pt::pumpUntilIdle();
        const auto* e = w.last(eEvent::MouseWheel);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->button, c.delta);
        EXPECT_EQ(e->action, c.vertical);
        // The wheel position comes back in client coordinates, 5,6, even though it was injected at
        // the screen point.
        EXPECT_EQ(e->x, 5);
        EXPECT_EQ(e->y, 6);
        EXPECT_EQ((e->modifiers & +eModifier::Shift) != 0, c.shift);
    }
}

TEST_F(WindowImplTest, ACaptureTakenByAPressIsReleasedByAnyButton) {
    EventWindow& w = open();
    w.enableMouseCapture();
    const POINT p = screen(w, 50, 50);
    pt::mouseMove(p.x, p.y);
    pt::mouseButton(VK_LBUTTON, true, p.x, p.y);
    pt::pumpUntilIdle();
    EXPECT_EQ(GetCapture(), w.getHandle());
    pt::mouseMove(p.x + 500, p.y);  // outside, still ours while captured
    pt::pumpUntilIdle();
    EXPECT_EQ(w.events.back().event, +eEvent::MouseDrag);
    // x is 50 + 500 = 550: while captured, positions outside the client area are reported
    // unclamped.
    EXPECT_EQ(w.events.back().x, 550);
    // A right press and release ends the capture even though the left button was never released.
    pt::mouseButton(VK_RBUTTON, true, p.x, p.y);
    pt::mouseButton(VK_RBUTTON, false, p.x, p.y);
    pt::pumpUntilIdle();
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(w.codes().back(), +eEvent::MouseButton);
}

TEST_F(WindowImplTest, TheModifiedMarkIsAppendedOnce) {
    EventWindow& w = open();
    auto text = [&] {
        char16_t buffer[64] = {};
        GetWindowTextW(w.getHandle(), buffer, 64);
        return std::u16string(buffer);
    };
    EXPECT_EQ(text(), u"Doc");
    // Setting the mark twice still gives one asterisk, and setTitle keeps the mark on the new
    // title.
    w.getImpl()->setModifiedMark(true);
    w.getImpl()->setModifiedMark(true);
    EXPECT_EQ(text(), u"Doc*");
    w.getImpl()->setTitle(u"Other");
    EXPECT_EQ(text(), u"Other*");
    w.getImpl()->setModifiedMark(false);
    EXPECT_EQ(text(), u"Other");
}

TEST_F(WindowImplTest, SystemMenuItemsFollowTheStyleFlags) {
    struct Case {
        std::uint32_t flags;
        std::vector<UINT> added;  // ids after the system's own items; 0 is the separator
    };
    // With both flags the toolbar item comes before the zoom item, after a single separator.
    const Case cases[] = {
        {0, {}},
        {+eWindowStyle::ZoomItem, {0, +eCommand::ZoomWindow}},
        {+eWindowStyle::ToolbarItem, {0, +eCommand::ShowToolbar}},
        {+eWindowStyle::ZoomItem | +eWindowStyle::ToolbarItem, {0, +eCommand::ShowToolbar, +eCommand::ZoomWindow}},
    };
    EventWindow& plain = open();
    // The plain window's item count marks where the system's own items end, so anything past it in
    // a styled window was added.
    const int own = GetMenuItemCount(GetSystemMenu(plain.getHandle(), FALSE));
    for (const Case& c : cases) {
        EventWindow& w = open(c.flags);
        HMENU menu = GetSystemMenu(w.getHandle(), FALSE);
        std::vector<UINT> added;
        for (int i = own; i < GetMenuItemCount(menu); ++i) added.push_back(GetMenuItemID(menu, i));
        EXPECT_EQ(added, c.added) << c.flags;
    }
}

TEST_F(WindowImplTest, SystemCommandsZoomAndToolbar) {
    EventWindow& w = open(+eWindowStyle::ZoomItem | +eWindowStyle::ToolbarItem);
    int zoomAsked = 0;
    w.answer = [&](int event, void* data) {
        if (event != +eEvent::WindowZoomSize) return false;
        ++zoomAsked;
        *static_cast<tSize*>(data) = tSize{500, 400};
        return true;
    };
    // Zoom is chosen after the toolbar, yet the last Command event is ShowToolbar: choosing zoom
    // produces no Command event, only one WindowZoomSize query.
    EXPECT_TRUE(pt::chooseSystemMenuCommand(w.getHandle(), +eCommand::ShowToolbar));
    EXPECT_TRUE(pt::chooseSystemMenuCommand(w.getHandle(), +eCommand::ZoomWindow));
    pt::pumpUntilIdle();
    const auto* command = w.last(eEvent::Command);
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->value, static_cast<std::int32_t>(+eCommand::ShowToolbar));
    EXPECT_EQ(zoomAsked, 1);
    RECT client{};
    GetClientRect(w.getHandle(), &client);
    // The answered 500 by 400 is applied to the client area, not to the outer window.
    EXPECT_EQ(client.right, 500);
    EXPECT_EQ(client.bottom, 400);
    // The application never saw the toolbar command.
    for (auto& s : app->seen) EXPECT_NE(s.event, +eEvent::Command);
}

TEST_F(WindowImplTest, MinMaxLimitsUseTheFrameWithTheMenu) {
    EventWindow& w = open();
    HMENU bar = CreateMenu();
    AppendMenuW(bar, MF_STRING, 1, u"&File");
    SetMenu(w.getHandle(), bar);
    w.answer = [](int event, void* data) {
        if (event != +eEvent::WindowMinMaxSize) return false;
        auto* size = static_cast<tMinMaxSize*>(data);
        size->flags = 3;
        size->minWidth = 200;
        size->minHeight = 150;
        size->maxWidth = 400;
        size->maxHeight = 300;
        return true;
    };
    // A 2000 by 2000 and a 10 by 10 outer size both end with the client at exactly the max (400 by
    // 300) or the min (200 by 150), so the limits are converted with a frame that counts the menu
    // bar.
    for (auto [cx, cy, wantW, wantH] : {std::tuple{2000, 2000, 400, 300}, std::tuple{10, 10, 200, 150}}) {
        SetWindowPos(w.getHandle(), nullptr, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER);
        RECT client{};
        GetClientRect(w.getHandle(), &client);
        EXPECT_EQ(client.right, wantW);
        EXPECT_EQ(client.bottom, wantH);
    }
}

TEST_F(WindowImplTest, CommandsMenusAndCloseRequests) {
    EventWindow& w = open();
    HWND h = w.getHandle();
    // WM_COMMAND goes on to the application when the window leaves it.
    app->seen.clear();
    // The high word 1 is a notification code, and the event value is the low word, 4242.
    SendMessageW(h, WM_COMMAND, 4242 + 0x10000, 0);
    EXPECT_EQ(w.last(eEvent::Command)->value, 4242);
    EXPECT_TRUE(std::any_of(app->seen.begin(), app->seen.end(), [](auto& s) { return s.event == +eEvent::Command; }));
    // The menu popup: MenuOpening, then CommandState for every plain item; 30301 follows the
    // window's state when nobody answers.
    HMENU popup = CreatePopupMenu();
    AppendMenuW(popup, MF_STRING, 7, u"Seven");
    AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(popup, MF_STRING | MF_GRAYED, +eCommand::ZoomWindow, u"Zoom");
    std::vector<std::uint32_t> queried;
    w.answer = [&](int event, void* data) {
        if (event == +eEvent::CommandState) queried.push_back(static_cast<tMenuCommand*>(data)->commandId);
        return false;
    };
    SendMessageW(h, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), 0);
    // The separator is not queried, but the grayed item is still asked about.
    EXPECT_EQ(queried, (std::vector<std::uint32_t>{7, +eCommand::ZoomWindow}));
    EXPECT_EQ(GetMenuState(popup, 2, MF_BYPOSITION) & MF_GRAYED, 0u);
    const auto codes = w.codes();
    // MenuOpening comes once per popup, not once per item.
    EXPECT_EQ(std::count(codes.begin(), codes.end(), +eEvent::MenuOpening), 1);
    DestroyMenu(popup);

    // A close request that is refused keeps the window.
    w.answer = [](int event, void* data) {
        // Writing false into the request's bool and returning true refuses the close.
        if (event != +eEvent::WindowCloseRequest) return false;
        *static_cast<bool*>(data) = false;
        return true;
    };
    SendMessageW(h, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(h));
    w.answer = nullptr;
    // With answer cleared, the default handling lets WM_CLOSE destroy the window.
    SendMessageW(h, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(h));
}

TEST_F(WindowImplTest, ApplicationActivationReachesTheApplication) {
    open();
    app->seen.clear();
    // AppDeactivated reaches the application itself, not only the window.
    pt::activateOtherApplication();
    const auto seen = app->seen;
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](auto& s) { return s.event == +eEvent::AppDeactivated; }));
}

TEST_F(WindowImplTest, TheBackgroundColourFillsWhatIsErased) {
    EventWindow& w = open(0, WindowParams::BackgroundColour, RGB(0x10, 0x20, 0x30));
    EventWindow& plain = open(0, WindowParams::BackgroundColour, 0);
    pt::pumpUntilIdle();
    // RGB stores red in the low byte, but pixelAt reads 0x00RRGGBB: red 0x10, green 0x20 and blue
    // 0x30 give 0x00102030.
    EXPECT_EQ(pt::pixelAt(w.getHandle(), 5, 5), 0x00102030u);
    // A colour of 0 with the flag set gives the system window colour, not black.
    EXPECT_EQ(pt::pixelAt(plain.getHandle(), 5, 5), 0x00FFFFFFu);  // the system's window colour
    auto* impl = static_cast<DETAIL::WindowImplWin32*>(w.getImpl());
    EXPECT_NE(impl->getBackgroundBrush(), nullptr);
}

TEST_F(WindowImplTest, KeysReachTheWindowAndTheApplication) {
    EventWindow& w = open();
    SetFocus(w.getHandle());
    pt::pressKey('A');
    pt::pumpUntilIdle();
    // Focus and activation events are ignored, so only the key sequence is compared.
    const auto codes = w.codes({eEvent::WindowFocusLost, eEvent::WindowActivated});
    EXPECT_EQ(codes, (std::vector<int>{+eEvent::KeyDown, +eEvent::Char, +eEvent::KeyUp}));
}

TEST_F(WindowImplTest, PaintingGoesThroughTheWindowsDeviceContext) {
    EventWindow& w = open();
    std::vector<RECT> painted;
    w.answer = [&](int event, void* data) {
        if (event != +eEvent::WindowPaint) return false;
        auto* dc = static_cast<DeviceContext*>(data);
        // Declines paints that lack a paint struct or handle and leaves them to the base handling.
        if (!dc || !dc->getPaintStruct() || !dc->getHandle()) return false;
        painted.push_back(dc->getPaintStruct()->rcPaint);
        // One blue pixel per paint, through the paint's handle.
        std::uint32_t blue = 0x000000FF;
        BITMAPINFO info{};
        // A 1 by 1 top-down (height -1) 32-bit image of 4 bytes in all, holding one pixel.
        info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 1, -1, 1, 32, BI_RGB, 4, 1000, 1000, 0, 0};
        const RECT& r = dc->getPaintStruct()->rcPaint;
        // The pixel lands at the top-left of rcPaint, which is (20,10) for the rectangle
        // invalidated below.
        SetDIBitsToDevice(dc->getHandle(), r.left, r.top, 1, 1, 0, 0, 0, 1, &blue, &info, DIB_RGB_COLORS);
        return true;
    };
    const RECT part{20, 10, 40, 30};
    // FALSE asks for no erase, so only the handler paints the invalidated area.
    InvalidateRect(w.getHandle(), &part, FALSE);
    pt::pumpUntilIdle();
    ASSERT_EQ(painted.size(), 1u);
    EXPECT_EQ(painted[0].left, 20);
    EXPECT_EQ(painted[0].bottom, 30);
    EXPECT_EQ(pt::pixelAt(w.getHandle(), 20, 10), 0x000000FFu);
    // Outside WM_PAINT the device context has no paint struct; releaseDC pairs with this getDC.
    EXPECT_EQ(w.getImpl()->getDC()->getPaintStruct(), nullptr);  // outside a paint
    w.getImpl()->releaseDC();
}
