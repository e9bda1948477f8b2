/*
 * Exercises window placement through TestWindowImpl under faked monitors, task bars and work
 * areas. It covers how MonitorList orders and picks monitors, how moves and resizes are clamped
 * and keep the maximised state, and how placements round-trip between workspace and screen
 * coordinates. It also checks layer codes, zoom, region invalidation, close requests and
 * auto-deletion. Each test opens its window through open(), which binds a TestWindowImpl to the
 * fixture's RecordingWindow. TearDown deletes that impl, detaches it and clears the monitor list
 * and the faked task bar, so no test sees another's state.
 */
#include "UiaFixture.h"
#include "TestWindow.h"

#include "QV/GP/Region.h"
#include "QV/UIA/Monitors.h"

#include <shellapi.h>

using namespace QV::UIA;
using QV::GP::Rect;
namespace pt = platform::testing;

class PlacementTest : public UiaTest {
protected:
    // MonitorList keeps a built list between calls; releasing it here makes each test build from
    // the monitors it fakes.
    void SetUp() override {
        UiaTest::SetUp();
        MonitorList::release();
    }
    void TearDown() override {
        // The impl is deleted by hand and then detached, so the RecordingWindow never keeps a
        // pointer to freed memory.
        delete window.getImpl();
        window.setImpl(nullptr);
        MonitorList::release();
        pt::setTaskbar(nullptr);
        UiaTest::TearDown();
    }
    // Returns the impl that create bound to window; the reference stays valid until TearDown
    // deletes it.
    TestWindowImpl& open(DWORD style, RECT r, DWORD exStyle = 0) {
        return *TestWindowImpl::create(window, style, r, exStyle);
    }
    RecordingWindow window;
};

TEST_F(PlacementTest, SideBySideAndStackedMonitors) {
    // Each entry gives a monitor rectangle, its work area and a flag; the right-hand monitor is
    // listed first, so the list must come back sorted by left.
    pt::setMonitors({{{1920, 0, 3840, 1080}, {1920, 0, 3840, 1040}, false},
                     {{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true}});
    ASSERT_TRUE(MonitorList::build());
    EXPECT_FALSE(MonitorList::isVertical());
    EXPECT_EQ(MonitorList::monitors().front().monitor.left, 0);  // sorted by left
    // monitorFor picks the nearest monitor for points outside all of them (x 5000 falls to the
    // right-hand one, x -100 to the left-hand one), while monitorContaining reports such points as
    // invalid.
    EXPECT_EQ(MonitorList::monitorFor({5000, 500}).monitor.left, 1920);
    EXPECT_EQ(MonitorList::monitorFor({-100, 500}).monitor.left, 0);
    EXPECT_FALSE(MonitorList::monitorContaining({-100, 500}).valid);
    // The point (1920, 0) lies on the shared edge and still counts as contained.
    EXPECT_TRUE(MonitorList::monitorContaining({1920, 0}).valid);

    // Stacking the two monitors vertically must switch the list to vertical, sorted by top, with
    // rebuild replacing the cached list.
    pt::setMonitors({{{0, 1080, 1920, 2160}, {0, 1080, 1920, 2120}, false},
                     {{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true}});
    MonitorList::rebuild();
    EXPECT_TRUE(MonitorList::isVertical());
    EXPECT_EQ(MonitorList::monitors().front().monitor.top, 0);
    EXPECT_EQ(MonitorList::monitorFor({500, 5000}).monitor.top, 1080);
    EXPECT_EQ(MonitorList::monitorFor({500, -300}).monitor.top, 0);
}

TEST_F(PlacementTest, WithoutMonitorsTheTaskBarShapesTheWorkArea) {
    // With no monitors reported, the list falls back to one 1920 x 1080 monitor whose work area
    // comes from whatever each case arranges.
    pt::setMonitors({});
    struct Case {
        const char* what;
        std::function<void()> arrange;
        Rect work;
    };
    HWND tray = nullptr;
    const Case cases[] = {
        {"tray window on the left",
         [&] {
             WNDCLASSW wc{};
             wc.lpfnWndProc = DefWindowProcW;
             wc.lpszClassName = u"Shell_TrayWnd";
             RegisterClassW(&wc);
             // The tray window spans x from -2 to 62, so the work area starts at 62.
             tray = CreateWindowExW(0, u"Shell_TrayWnd", u"", WS_POPUP, -2, -2, 64, 1086, nullptr, nullptr, nullptr,
                                    nullptr);
         },
         {62, 0, 1920, 1080}},
        {"app bar on top",
         [&] {
             RECT bar{0, 0, 1920, 30};
             pt::setTaskbar(&bar);
         },
         {0, 30, 1920, 1080}},
        {"app bar on the right",
         [&] {
             RECT bar{1880, 0, 1920, 1080};
             pt::setTaskbar(&bar);
         },
         {0, 0, 1880, 1080}},
        {"work area", [] { pt::setTaskbar(nullptr); }, {0, 0, 1920, 1040}},
        {"nothing", [] { pt::failWorkArea(true); }, {0, 0, 1912, 1009}},
    };
    // The cases run in order and each one's arrangement replaces the last; the final case makes
    // the work-area query fail.
    for (const Case& c : cases) {
        c.arrange();
        MonitorList::rebuild();
        ASSERT_EQ(MonitorList::monitors().size(), 1u) << c.what;
        EXPECT_EQ(MonitorList::monitors()[0].monitor, (Rect{0, 0, 1920, 1080})) << c.what;
        EXPECT_EQ(MonitorList::monitors()[0].work, c.work) << c.what;
        // The tray is destroyed after its case so the later cases measure the work area without
        // it.
        if (tray) {
            DestroyWindow(tray);
            tray = nullptr;
        }
    }
}

TEST_F(PlacementTest, MovesStayOnTheMonitor) {
    // A far-right move keeps the 400 x 300 size but pulls the left edge back to 1916; negative
    // left and top are left alone.
    TestWindowImpl& impl = open(0xCF0000 | WS_VISIBLE, RECT{100, 100, 500, 400});
    impl.setPosition(tPoint{3000, 500}, false);
    Rect r;
    impl.getRect(r, false);
    EXPECT_EQ(r, (Rect{1916, 500, 2316, 800}));
    impl.setPosition(tPoint{-300, 20}, false);  // left and top are not clamped
    impl.getRect(r, false);
    EXPECT_EQ(r.left, -300);

    // With the client flag the rect names the client area: the frame adds 8 on the left, right and
    // bottom and 31 on top, so client {10, 20, 210, 120} becomes window {2, -11, 218, 128}.
    impl.setRect(Rect{10, 20, 210, 120}, true);
    impl.getRect(r, true);
    EXPECT_EQ(r, (Rect{10, 20, 210, 120}));
    impl.getRect(r, false);
    EXPECT_EQ(r, (Rect{2, -11, 218, 128}));
    EXPECT_EQ(GetActiveWindow(), window.getHandle());
}

TEST_F(PlacementTest, AResizeNeitherShowsNorActivates) {
    // Without WS_VISIBLE, none of the three calls below may show or activate the window.
    TestWindowImpl& impl = open(0xCF0000, RECT{100, 100, 500, 400});
    impl.setSize(tSize{300, 200}, false);
    // The 100-wide request is widened to 136; the later move to (5, 5) keeps that 136 x 100 size.
    impl.setRect(Rect{0, 0, 100, 100}, false);
    impl.setPosition(tPoint{5, 5}, false);
    EXPECT_FALSE(IsWindowVisible(window.getHandle()));
    EXPECT_EQ(GetActiveWindow(), nullptr);
    Rect r;
    impl.getRect(r, false);
    EXPECT_EQ(r, (Rect{5, 5, 141, 105}));  // no narrower than the minimum track size
}

TEST_F(PlacementTest, MaximisedWindowsKeepTheirState) {
    TestWindowImpl& impl = open(0xCF0000 | WS_VISIBLE, RECT{100, 100, 500, 400});
    ShowWindow(window.getHandle(), SW_MAXIMIZE);
    Rect r;
    impl.getRect(r, false);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    // Cleared so the checks below look only at events raised by setSize.
    window.seen.clear();
    // Resizing while maximised keeps the window zoomed and reports WindowResized with value 0; the
    // size becomes the restored size, so restoring gives 600 x 500 at (100, 100).
    impl.setSize(tSize{600, 500}, false);
    EXPECT_TRUE(IsZoomed(window.getHandle()));
    ASSERT_FALSE(window.seen.empty());
    EXPECT_EQ(window.seen.back().event, +eEvent::WindowResized);
    EXPECT_EQ(window.seen.back().value, 0);
    ShowWindow(window.getHandle(), SW_RESTORE);
    impl.getRect(r, false);
    EXPECT_EQ(r, (Rect{100, 100, 700, 600}));
}

TEST_F(PlacementTest, SavedPlacementsRoundTrip) {
    // With the task bar on the left, workspace and screen coordinates differ.
    pt::setMonitors({{{0, 0, 1920, 1080}, {40, 0, 1920, 1080}, true}});
    TestWindowImpl& impl = open(0xCF0000 | WS_VISIBLE, RECT{300, 200, 700, 500});
    tWindowPlacement saved;
    impl.getPlacement(saved);
    // The client size is the 400 x 300 window less the 16 and 39 pixels of frame.
    EXPECT_EQ(saved.state, 1);
    EXPECT_EQ(saved.x, 300);
    EXPECT_EQ(saved.y, 200);
    EXPECT_EQ(saved.clientWidth, 400 - 16);
    EXPECT_EQ(saved.clientHeight, 300 - 39);
    EXPECT_EQ(saved.layerCode, 0);

    // Restoring must land on the same screen spot although the work area starts at x 40.
    impl.setPlacement(saved);
    Rect r;
    impl.getRect(r, false);
    EXPECT_EQ(r, (Rect{300, 200, 700, 500}));  // the same place, not shifted by the task bar

    tWindowPlacement moved = saved;
    moved.x = -10000;  // no position: size and state only
    moved.clientWidth = 200;
    moved.clientHeight = 100;
    moved.state = 3;
    // State 3 maximises; the 200 x 100 client size becomes the restored size, 216 x 139 with the
    // frame, at the old top-left because x -10000 carries no position.
    impl.setPlacement(moved);
    EXPECT_TRUE(IsZoomed(window.getHandle()));
    ShowWindow(window.getHandle(), SW_RESTORE);
    impl.getRect(r, false);
    EXPECT_EQ(r, (Rect{300, 200, 516, 339}));
}

TEST_F(PlacementTest, MinimisedPositionsAreJudgedInScreenCoordinates) {
    // With the task bar on the left, a minimised position left of the work area is still a
    // position: (0, -1000) on the screen is (-40, -1000) in workspace coordinates.
    pt::setMonitors({{{0, 0, 1920, 1080}, {40, 0, 1920, 1080}, true}});
    TestWindowImpl& impl = open(0xCF0000 | WS_VISIBLE, RECT{300, 200, 700, 500});
    tWindowPlacement p;
    impl.getPlacement(p);
    p.minimizedX = 0;
    p.minimizedY = -1000;
    p.state = 2;
    impl.setPlacement(p);
    ASSERT_TRUE(IsIconic(window.getHandle()));
    Rect r;
    impl.getRect(r, false);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, -1000);
    tWindowPlacement read;
    // Preset to 77 so the checks prove getPlacement writes both minimised coordinates.
    read.minimizedX = read.minimizedY = 77;
    impl.getPlacement(read);
    EXPECT_EQ(read.minimizedX, 0);
    EXPECT_EQ(read.minimizedY, -1000);
}

TEST_F(PlacementTest, LayerCodesAndIndex) {
    RecordingWindow below;
    // A second topmost window, created first, gives the z-order something to compare against.
    TestWindowImpl::create(below, WS_POPUP | WS_VISIBLE, RECT{0, 0, 10, 10}, WS_EX_TOPMOST);
    TestWindowImpl& impl = open(WS_POPUP | WS_VISIBLE, RECT{0, 0, 10, 10}, WS_EX_TOPMOST);
    RecordingWindow tool;
    TestWindowImpl& toolImpl =
        *TestWindowImpl::create(tool, WS_POPUP | WS_VISIBLE, RECT{0, 0, 10, 10}, WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE);
    tWindowPlacement p;
    toolImpl.getPlacement(p);
    // A no-activate tool window reports layer code 10, a topmost window 4.
    EXPECT_EQ(p.layerCode, 10);
    impl.getPlacement(p);
    EXPECT_EQ(p.layerCode, 4);
    // Once below is brought to the top, impl's layerIndex reads 1.
    BringWindowToTop(below.getHandle());
    impl.getPlacement(p);
    EXPECT_EQ(p.layerIndex, 1);
    // These impls were not made through open(), so TearDown does not free them; they are deleted
    // and detached here.
    delete below.getImpl();
    below.setImpl(nullptr);
    delete tool.getImpl();
    tool.setImpl(nullptr);
}

TEST_F(PlacementTest, WindowsWithoutImplementation) {
    // A Window with no impl answers with defaults (position (-1, -1), zero size over a preset 5,
    // hidden, no handle) and setSize and destroyWindow just return.
    Window bare;
    tPoint p;
    bare.getPosition(p, false);
    EXPECT_EQ(p.x, -1);
    EXPECT_EQ(p.y, -1);
    tSize s{5, 5};
    bare.getSize(s, true);
    EXPECT_EQ(s.width, 0);
    EXPECT_FALSE(bare.isVisible());
    EXPECT_EQ(bare.getHandle(), nullptr);
    bare.setSize(tSize{10, 10}, true);
    bare.destroyWindow();
}

TEST_F(PlacementTest, ZoomAndSizes) {
    TestWindowImpl& impl = open(0xCF0000 | WS_VISIBLE, RECT{100, 100, 500, 400});
    tSize before;
    window.getSize(before, true);
    impl.zoom();  // nobody answers: nothing changes
    // With no answer to the zoom query, the window counts as already at zoom size.
    EXPECT_TRUE(impl.isAtZoomSize());
    tSize after;
    window.getSize(after, true);
    EXPECT_EQ(after.width, before.width);

    // Once the RecordingWindow answers 640 x 480, zoom sizes the client area to exactly that.
    window.answerZoom = true;
    window.zoomSize = tSize{640, 480};
    EXPECT_FALSE(impl.isAtZoomSize());
    impl.zoom();
    window.getSize(after, true);
    EXPECT_EQ(after.width, 640);
    EXPECT_EQ(after.height, 480);
    EXPECT_TRUE(impl.isAtZoomSize());

    // Zoom on a maximised window keeps it maximised, so it no longer matches the new 300 x 300
    // zoom size.
    ShowWindow(window.getHandle(), SW_MAXIMIZE);
    window.zoomSize = tSize{300, 300};
    impl.zoom();
    EXPECT_FALSE(impl.isAtZoomSize());
    EXPECT_TRUE(IsZoomed(window.getHandle()));
}

TEST_F(PlacementTest, InvalidatingARegionGoesRectangleByRectangle) {
    // The rectangle pool must exist before any Region is made; the inner block ends both regions
    // before the pool is shut down.
    ASSERT_TRUE(QV::GP::Region::initRectPool());
    TestWindowImpl& impl = open(WS_POPUP, RECT{0, 0, 100, 100});
    {
        QV::GP::Region region;
        region.addRect(Rect{0, 0, 10, 10});
        region.addRect(Rect{50, 50, 60, 60});
        window.invalidateRegion(region);
        // Each rectangle of the region becomes one invalidation; an empty region adds none.
        EXPECT_EQ(impl.invalidated.size(), 2u);
        QV::GP::Region empty;
        window.invalidateRegion(empty);
        EXPECT_EQ(impl.invalidated.size(), 2u);
    }
    QV::GP::Region::shutdownRectPool();
}

TEST_F(PlacementTest, TheMainWindowAsksTheApplicationBeforeClosing) {
    RecordingApplication& a = attach();
    bool mayClose = true;
    // The application vetoes closing by writing false into the bool passed with QueryClose.
    a.answer = [](int event, void* data) {
        if (event == +eEvent::QueryClose) *static_cast<bool*>(data) = false;
        return false;
    };
    open(WS_POPUP, RECT{0, 0, 10, 10});
    // The request is handled, mayClose comes back false, and the application saw the window's
    // address as the extra value.
    EXPECT_TRUE(window.dispatch(+eEvent::WindowCloseRequest, &mayClose, 0));
    EXPECT_FALSE(mayClose);
    EXPECT_EQ(a.seen.back().extra, reinterpret_cast<std::intptr_t>(&window));
    // Destroying the main window sets the application's quit flag, and the dispatch depth must be
    // back to 0.
    EXPECT_FALSE(window.dispatch(+eEvent::WindowDestroyed, nullptr, 0));
    EXPECT_TRUE(a.quitFlag);
    EXPECT_EQ(window.getImpl()->dispatchDepth, 0);
}

TEST_F(PlacementTest, AnAutoDeletingWindowGoesAfterItsHandlerReturns) {
    // Destroys itself inside its own Command handler: the impl is detached at once, but the object
    // is deleted only after the handler returns.
    struct Closing : RecordingWindow {
        bool* deleted;
        explicit Closing(bool* d) : deleted(d) {}
        ~Closing() override { *deleted = true; }
        bool handleEvent(int event, void* data, std::intptr_t extra) override {
            if (event == +eEvent::Command) {
                destroyWindow();
                EXPECT_FALSE(*deleted);  // still alive inside its own handler
                EXPECT_EQ(getImpl(), nullptr);
                return true;
            }
            return RecordingWindow::handleEvent(event, data, extra);
        }
    };
    bool deleted = false;
    auto* closing = new Closing(&deleted);
    // Auto-delete is set on both the window and its impl.
    closing->setAutoDelete(true);
    TestWindowImpl::create(*closing, WS_POPUP | WS_VISIBLE, RECT{0, 0, 10, 10});
    closing->getImpl()->autoDelete = true;
    HWND hwnd = closing->getHandle();
    // WM_COMMAND reaches handleEvent as Command; once SendMessageW returns, the object is deleted
    // and the handle gone.
    SendMessageW(hwnd, WM_COMMAND, 1, 0);
    EXPECT_TRUE(deleted);
    EXPECT_FALSE(IsWindow(hwnd));

    // Without auto-delete the window object survives its window.
    TestWindowImpl::create(window, WS_POPUP, RECT{0, 0, 10, 10});
    // Without auto-delete, destroyWindow clears the impl and the handle but the fixture's window
    // object lives on.
    window.destroyWindow();
    EXPECT_EQ(window.getImpl(), nullptr);
    EXPECT_EQ(window.getHandle(), nullptr);
}
