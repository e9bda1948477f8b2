// A display reached through a forwarding (ssh -X) answers each round trip late: a click that
// switches what the window shows (a tab) waits on as few answers of the server as its drawing
// needs, under a window manager too. Counted as the replies the server sends the presenter.
#include "ManagedPresenterFixture.h"
#include "ReplyCountingProxy.h"

#include "user32/MenuLayout.h"

#include <cstdlib>

namespace {

class RoundTripsTest : public ManagedPresenterTest {
protected:
    void SetUp() override {
        ManagedPresenterTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        proxy = std::make_unique<ReplyCountingProxy>(server->name());
        ASSERT_FALSE(proxy->name().empty()) << "no display free for the forwarding";
        // A display forwarded from another machine has no shared memory.
        ::setenv("ZT_PRESENT_NO_SHM", "1", 1);
        platform::testing::stopPresenter();
        ASSERT_TRUE(platform::testing::startPresenter(proxy->name()));
    }
    void TearDown() override {
        platform::testing::stopPresenter();
        ::unsetenv("ZT_PRESENT_NO_SHM");
        proxy.reset();
        ManagedPresenterTest::TearDown();
    }
    static bool shows(::Window x, POINT at, std::uint32_t colour) {
        const platform::testing::tPixels p = xWindowPixels(display, x);
        return p.width > at.x && p.height > at.y && p.pixels[static_cast<std::size_t>(at.y) * p.width + at.x] == colour;
    }

    std::unique_ptr<ReplyCountingProxy> proxy;
};

TEST_P(RoundTripsTest, AClickThatSwitchesATabWaitsOnFewAnswers) {
    HWND w = CreateWindowExW(0, u"Recording", u"Panel", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 30, 400, 300, nullptr,
                             nullptr, nullptr, nullptr);
    HMENU bar = CreateMenu(), file = CreatePopupMenu();
    AppendMenuW(file, MF_STRING, 1, u"&Open");
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), u"&File");
    SetMenu(w, bar);
    HWND pages[2] = {
        CreateWindowExW(0, u"Recording", u"", WS_CHILD | WS_VISIBLE, 0, 40, 380, 200, w, nullptr, nullptr, nullptr),
        CreateWindowExW(0, u"Recording", u"", WS_CHILD, 0, 40, 380, 200, w, nullptr, nullptr, nullptr)};
    const std::uint32_t colours[2] = {kRed, kBlue};
    fill(w, RECT{0, 0, 400, 300}, kGreen);
    fill(pages[0], RECT{0, 0, 380, 200}, kRed);
    platform::testing::pumpUntilIdle();
    managerBarrier();
    const ::Window x = platform::testing::presentedWindow(w);
    ASSERT_NE(x, 0u);
    const POINT page{100, platform::user32::kMenuBarHeight + 100};  // in the X window
    ASSERT_TRUE(settle([&] { return shows(x, page, kRed); }));
    long waited = 0;
    // The first switch finds the window manager's frame; the next ones count.
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE("switch " + std::to_string(round));
        const long before = proxy->replies();
        platform::testing::clearMessageTrace();
        int cx = 0, cy = 0;
        ::Window child;
        XTranslateCoordinates(display, x, DefaultRootWindow(display), page.x, page.y, &cx, &cy, &child);
        XTestFakeMotionEvent(display, DefaultScreen(display), cx, cy, CurrentTime);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XSync(display, False);
        const HWND shown = pages[(round + 1) % 2], next = pages[round % 2];
        const auto clicked = [&] {
            for (const auto& t : platform::testing::messageTrace(shown))
                if (t.message == WM_LBUTTONUP) return true;
            return false;
        };
        for (int i = 0; i < 2000 && !clicked(); ++i) {
            platform::testing::pumpUntilIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_TRUE(clicked()) << "the click never reached the page";
        // The switch as a tab control makes it: the page shown goes, the next comes and paints.
        ShowWindow(shown, SW_HIDE);
        ShowWindow(next, SW_SHOW);
        fill(next, RECT{0, 0, 380, 200}, colours[round % 2]);
        platform::testing::pumpUntilIdle();
        // Read on the test's own connection: asking the presenter to flush would add a sync of its own.
        for (int i = 0; i < 2000 && !shows(x, page, colours[round % 2]); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_TRUE(shows(x, page, colours[round % 2])) << "the switch never showed";
        if (round > 1) waited = std::max(waited, proxy->replies() - before);
    }
    EXPECT_LE(waited, 3) << "round trips on a click and a tab switch";
    RecordProperty("round_trips", static_cast<int>(waited));
}

INSTANTIATE_TEST_SUITE_P(, RoundTripsTest, ::testing::Values(eWindowManager::Openbox, eWindowManager::Xfwm4),
                         managerName);

}  // namespace
