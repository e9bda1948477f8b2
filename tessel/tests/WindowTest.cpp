// Widget windows over the window-manager stand-in: the tick paints into the memory picture, the
// paint event only copies the painted rectangles; read back from the picture and the window.
#include "PaintFixture.h"

#include "QV/Tessel/Bar.h"
#include "QV/Tessel/Label.h"
#include "QV/Tessel/Switcher.h"
#include "QV/Tessel/Window.h"
#include "QV/UIA/Application.h"
#include "QV/UIA/Init.h"

#include <windows.h>

#include "platform/Clock.h"
#include "platform/testing.h"

namespace tessel_test {
namespace {

namespace pt = platform::testing;

using PanelWindow = Tessel::Window<UIA::StandaloneWindow>;

class WindowTest : public PaintTest {
protected:
    void SetUp() override {
        platform::Clock::setMode(platform::ClockMode::Stepped);
        pt::resetUser();
        pt::recordDrawing(true);
        PaintTest::SetUp();
        ASSERT_TRUE(UIA::initModule());
        app = new UIA::Application;
        ASSERT_TRUE(module.setApplication(app));
        ASSERT_TRUE(Init_UIA(UIA::kVersion, UIA::kBuild));
        ASSERT_TRUE(sheet().loadFromText("Bar { background-color: rgb(0,0,160); margin: 10; }\n"
                                         "Label { background-color: rgb(200,0,0); width: 30; height: 12; }\n"
                                         "Label:selected { background-color: rgb(0,200,0); }\n"
                                         "Switcher { width: 12; height: 12; }\n"));
    }
    void TearDown() override {
        delete window;
        window = nullptr;
        module.deleteApplication();
        PaintTest::TearDown();  // the library's fonts go before the UI abstraction's font cache
        Deinit_UIA();
        pt::resetUser();
        platform::Clock::setMode(platform::ClockMode::Real);
    }
    // A frameless window at the screen's corner with the client size, holding a vertical root bar
    // with one label.
    void open(std::int32_t width = 120, std::int32_t height = 80, bool shown = true) {
        window = new PanelWindow;
        root = (new Bar)->init(Bar::TopToBottom, nullptr);
        window->setRootWidget(root, u"root", true);
        label = (new Label)->init(u"", nullptr);
        root->addChild(label, u"label", true);
        UIA::WindowParams params;
        params.flags = UIA::WindowParams::Size | UIA::WindowParams::Position | UIA::WindowParams::ClientSize |
                       UIA::WindowParams::ClientPosition;
        params.styleFlags = +UIA::eWindowStyle::Frameless;
        params.rect = {0, 0, width, height};
        window->create(params);
        window->show(shown);
        pt::pumpUntilIdle();
    }
    HWND hwnd() const { return window->getHandle(); }
    const UIA::Picture& picture() const { return window->getCanvas().getBuffer(); }
    // Whether the window shows the memory picture, pixel for pixel.
    bool showsPicture() const {
        const pt::tPixels shown = pt::windowPixels(hwnd());
        const UIA::Picture& p = picture();
        if (shown.width != p.getWidth() || shown.height != p.getHeight()) return false;
        for (int y = 0; y < p.getHeight(); ++y)
            for (int x = 0; x < p.getWidth(); ++x)
                if (shown.at(x, y) != (p.getRow(y)[x] & 0x00FFFFFF)) return false;
        return true;
    }
    std::vector<std::uint32_t> copyOfPicture() const {
        const UIA::Picture& p = picture();
        return {p.getPixels(), p.getPixels() + static_cast<std::ptrdiff_t>(p.getWidth()) * p.getHeight()};
    }
    void tickOnce() { window->dispatch(+UIA::eEvent::Timer, nullptr, 0); }
    const UIA::Application::tTimer* tickEntry(const void* target) const {
        for (const auto* t = app->firstTimer(); t; t = t->next)
            if (t->target == target && !t->finished) return t;
        return nullptr;
    }

    UIA::Application* app = nullptr;
    PanelWindow* window = nullptr;
    Bar* root = nullptr;
    Label* label = nullptr;
};

TEST_F(WindowTest, TheWindowShowsTheTreeAndATickWithNothingChangedPaintsAndCopiesNothing) {
    open();
    EXPECT_EQ(picture().getWidth(), 120);
    EXPECT_EQ(picture().getRow(0)[0], 0xFF0000A0u);
    EXPECT_EQ(picture().getRow(15)[15], 0xFFC80000u) << "the label";
    EXPECT_TRUE(showsPicture());

    tickOnce();
    pt::pumpUntilIdle();
    const auto before = copyOfPicture();
    pt::clearDrawingLog();
    int paints = 0;
    root->paintHook = [&](Bar&, PaintContext&) { ++paints; };
    tickOnce();
    pt::pumpUntilIdle();
    EXPECT_EQ(paints, 0);
    EXPECT_TRUE(window->getDirtyRegion().isEmpty());
    EXPECT_TRUE(pt::paintRects(hwnd()).empty());
    EXPECT_TRUE(pt::dibCalls(hwnd()).empty());
    EXPECT_EQ(copyOfPicture(), before);
}

TEST_F(WindowTest, OneChangedLabelIsRepaintedAndCopiedAloneWhileTheRestKeepsItsPixels) {
    open();
    tickOnce();
    pt::pumpUntilIdle();
    const auto before = copyOfPicture();
    pt::clearDrawingLog();
    label->setSelected(true);
    tickOnce();
    pt::pumpUntilIdle();
    const std::vector<RECT> painted = pt::paintRects(hwnd());
    ASSERT_EQ(painted.size(), 1u);
    EXPECT_EQ(painted[0].left, 10);
    EXPECT_EQ(painted[0].top, 10);
    EXPECT_EQ(painted[0].right, 40);
    EXPECT_EQ(painted[0].bottom, 22);
    const auto after = copyOfPicture();
    for (int y = 0; y < 80; ++y) {
        for (int x = 0; x < 120; ++x) {
            const bool inLabel = x >= 10 && x < 40 && y >= 10 && y < 22;
            const std::uint32_t p = after[static_cast<std::size_t>(y) * 120 + x];
            ASSERT_EQ(p, inLabel ? 0xFF00C800u : before[static_cast<std::size_t>(y) * 120 + x]) << x << "," << y;
        }
    }
    EXPECT_TRUE(showsPicture());
}

TEST_F(WindowTest, AResizedWindowShowsTheWholeTreeWithoutWaitingForATick) {
    open();
    window->setSize({60, 40}, true);
    EXPECT_EQ(picture().getWidth(), 60);
    window->setSize({150, 100}, true);
    EXPECT_EQ(picture().getWidth(), 150);
    EXPECT_EQ(picture().getRow(99)[149], 0xFF0000A0u) << "painted at once, before any tick";
    pt::pumpUntilIdle();
    EXPECT_TRUE(showsPicture());

    int paints = 0;
    root->paintHook = [&](Bar&, PaintContext&) { ++paints; };
    window->setSize({0, 0}, true);
    tickOnce();
    pt::pumpUntilIdle();
    EXPECT_EQ(paints, 0) << "a window without an area paints nothing";
    EXPECT_EQ(picture().getWidth(), 0);
}

TEST_F(WindowTest, AWindowSizedSeveralTimesBeforeItShowsIsPaintedOnceWhenShown) {
    open(120, 80, false);
    int paints = 0;
    root->paintHook = [&paints, draw = root->paintHook](Bar& bar, PaintContext& context) {
        ++paints;
        draw(bar, context);
    };
    window->setSize({60, 40}, true);
    window->setSize({150, 100}, true);
    pt::pumpUntilIdle();
    EXPECT_EQ(paints, 0);

    window->show(true);
    pt::pumpUntilIdle();
    EXPECT_EQ(paints, 1);
    EXPECT_EQ(picture().getRow(99)[149], 0xFF0000A0u);
    EXPECT_EQ(picture().getRow(15)[15], 0xFFC80000u) << "the label";
    EXPECT_TRUE(showsPicture());
    tickOnce();
    pt::pumpUntilIdle();
    EXPECT_EQ(paints, 1) << "the first tick finds nothing left to paint";
}

TEST_F(WindowTest, AHiddenWindowsPictureIsPaintedByItsNextTick) {
    open(120, 80, false);
    tickOnce();
    EXPECT_EQ(picture().getRow(0)[0], 0xFF0000A0u);
    EXPECT_EQ(picture().getRow(15)[15], 0xFFC80000u) << "the label";
}

TEST_F(WindowTest, TheTickTimerRunsFromCreationToDestructionAndDrivesWidgetTimers) {
    open();
    const UIA::Application::tTimer* entry = tickEntry(static_cast<UIA::EventTarget*>(window));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->period, 40u);
    EXPECT_EQ(entry->priority, -10);

    auto* counter = new TestWidget;
    root->addChild(counter, u"counter", true);
    counter->setTimer(2);
    pt::runFor(200);
    EXPECT_EQ(counter->timerRuns, 1) << "widget timers count real window ticks";

    // A window that deletes itself with its system window leaves no timer entry behind.
    window->setAutoDelete(true);
    const void* gone = static_cast<UIA::EventTarget*>(window);
    window->destroyWindow();
    window = nullptr;
    EXPECT_EQ(tickEntry(gone), nullptr);
    pt::runFor(200);  // no tick reaches the deleted window
}

TEST_F(WindowTest, ClicksReachTheWidgetsThroughTheWindow) {
    open();
    auto* switcher = (new Switcher)->init(u"", 0, 2, nullptr);
    root->addChild(switcher, u"switch", true);
    tickOnce();
    std::vector<std::int32_t> values;
    switcher->onValueChanged = [&](std::int32_t v) { values.push_back(v); };
    const GP::Rect r = switcher->getRect();
    const LPARAM at = MAKELPARAM(r.left + 2, r.top + 2);
    SendMessageW(hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(hwnd(), WM_LBUTTONUP, 0, at);
    SendMessageW(hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(hwnd(), WM_LBUTTONUP, 0, at);
    EXPECT_EQ(values, (std::vector<std::int32_t>{1, 0}));

    switcher->setFlag(Widget::AcceptsKeyInput, true);
    SendMessageW(hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, at);
    EXPECT_EQ(window->getPressedWidget(), switcher);
    window->dispatch(+UIA::eEvent::WindowCaptureLost, nullptr, 0);
    EXPECT_EQ(window->getPressedWidget(), nullptr) << "a lost capture releases the pressed widget";
    ASSERT_EQ(window->getInputWidget(), switcher);
    window->dispatch(+UIA::eEvent::WindowFocusLost, nullptr, 0);
    EXPECT_EQ(window->getInputWidget(), nullptr) << "the pane hears of the lost focus";
}

}  // namespace
}  // namespace tessel_test
