// The pointer leaving the panel's window as a mouse moves it (XTEST): what the pointer's rest
// showed (a widget's hover look, its tool-tip) goes with it.
#include "PanelProbe.h"
#include "PanelProcessTest.h"

#include <algorithm>
#include <thread>

#include <X11/extensions/XTest.h>

namespace e2e {
namespace {

// The picture with the info bar blanked: its timed messages come and go on the real clock.
Pixels withoutInfoBar(Pixels pixels, const RECT& bar) {
    for (int y = std::max<int>(0, bar.top); y < std::min<int>(pixels.height, bar.bottom); ++y)
        for (int x = std::max<int>(0, bar.left); x < std::min<int>(pixels.width, bar.right); ++x)
            pixels.pixels[static_cast<std::size_t>(y) * pixels.width + x] = 0;
    return pixels;
}

bool sameInside(const Pixels& a, const Pixels& b, const RECT& r) {
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            if (a.pixels[static_cast<std::size_t>(y) * a.width + x] != b.pixels[static_cast<std::size_t>(y) * b.width + x])
                return false;
    return true;
}

bool sameOutside(const Pixels& a, const Pixels& b, const RECT& r) {
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if ((x < r.left || x >= r.right || y < r.top || y >= r.bottom) &&
                a.pixels[static_cast<std::size_t>(y) * a.width + x] != b.pixels[static_cast<std::size_t>(y) * b.width + x])
                return false;
    return true;
}

class PointerLeaveTest : public PanelProcessTest {
protected:
    // Moves the display's pointer to (x, y) of the window's client area.
    void pointTo(::Window window, int x, int y) const {
        int rootX = 0, rootY = 0;
        ::Window child;
        XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y + menuBarHeight(), &rootX, &rootY,
                              &child);
        XTestFakeMotionEvent(display, DefaultScreen(display), rootX, rootY, CurrentTime);
        XSync(display, False);
    }
    // Moves it straight off the window, onto the screen's background beside it.
    void pointOff(::Window window) const {
        XWindowAttributes a{};
        XGetWindowAttributes(display, window, &a);
        int rootX = 0, rootY = 0;
        ::Window child;
        XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &rootX, &rootY, &child);
        const int screenWidth = DisplayWidth(display, DefaultScreen(display));
        const int x = rootX + a.width + 20 < screenWidth ? rootX + a.width + 20 : rootX - 20;
        XTestFakeMotionEvent(display, DefaultScreen(display), x, rootY + a.height / 2, CurrentTime);
        XSync(display, False);
    }
};

TEST_F(PointerLeaveTest, TheToolTipAndTheHoverLookGoWhenThePointerLeavesTheWindow) {
    RECT dropDown{}, bar{};
    {
        PanelProbe probe(u"", true);
        dropDown = probe.rectOf(u"menuSampleRate");
        bar = probe.rectOf(u"barInfo");
    }
    ASSERT_TRUE(startKernel());
    ASSERT_GT(startPanel(), 0);
    ASSERT_TRUE(waitUntil([&] { return panelWindow() != 0; }));
    const ::Window window = panelWindow();
    pointOff(window);
    // The page as it looks with the pointer away: settled when two looks a while apart agree.
    Pixels before;
    ASSERT_TRUE(waitUntil([&] {
        const Pixels first = withoutInfoBar(grab(window), bar);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        before = withoutInfoBar(grab(window), bar);
        return !before.pixels.empty() && before.pixels == first.pixels;
    }));

    pointTo(window, (dropDown.left + dropDown.right) / 2, (dropDown.top + dropDown.bottom) / 2);
    Pixels resting;
    ASSERT_TRUE(waitUntil([&] {
        resting = withoutInfoBar(grab(window), bar);
        return resting.pixels.size() == before.pixels.size() && !sameInside(resting, before, dropDown) &&
               !sameOutside(resting, before, dropDown);
    })) << "the drop-down's hover look and its tool-tip did not show";

    pointOff(window);
    Pixels after;
    const bool gone = waitUntil([&] {
        after = withoutInfoBar(grab(window), bar);
        return after.pixels == before.pixels;
    });
    if (!gone) {
        const auto out = cpltest::testOutputFolder("e2e-pictures");
        cpltest::writePng(out / "pointer-left.before.png", before);
        cpltest::writePng(out / "pointer-left.resting.png", resting);
        cpltest::writePng(out / "pointer-left.after.png", after);
        FAIL() << "the tool-tip or the hover look stayed after the pointer left; see " << out;
    }
}

}  // namespace
}  // namespace e2e
