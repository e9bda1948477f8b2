// What the display shows between the program's pictures: a window whose pictures are all light
// never shows black, neither while it grows or shrinks and swaps the child that fills it (as a
// program switching pages does), nor while a window that covered it goes away. A second
// connection reads the X window's pixels over and over, as a user's eye would catch a flash.
#include "PresenterFixture.h"

#include <atomic>
#include <string>

namespace {

constexpr std::uint32_t kLight = 0x00E0E4E8;
constexpr std::uint32_t kPage = 0x00F4F4F4;

bool hasBlack(XImage* image) {
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x)
            if ((XGetPixel(image, x, y) & 0xFFFFFF) == 0) return true;
    return false;
}

// Reads the X window's pixels over and over on a connection of its own and counts the reads that
// found a pure black pixel.
class BlackWatch {
public:
    BlackWatch(const std::string& displayName, ::Window window) : window_(window) {
        thread_ = std::thread([this, displayName] {
            Display* d = XOpenDisplay(displayName.c_str());
            if (!d) return;
            while (!stop_) {
                // Size and pixels read in one go: a size changed between them would fail the read.
                XGrabServer(d);
                XWindowAttributes a{};
                XImage* image = XGetWindowAttributes(d, window_, &a)
                                    ? XGetImage(d, window_, 0, 0, a.width, a.height, AllPlanes, ZPixmap)
                                    : nullptr;
                XUngrabServer(d);
                XSync(d, False);
                if (image) {
                    ++reads_;
                    if (hasBlack(image)) ++blackReads_;
                    XDestroyImage(image);
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));  // the others' turn
            }
            XCloseDisplay(d);
        });
    }
    ~BlackWatch() { stop(); }
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    int reads() const { return reads_; }
    int blackReads() const { return blackReads_; }

private:
    ::Window window_;
    std::atomic<bool> stop_{false};
    std::atomic<int> reads_{0};
    std::atomic<int> blackReads_{0};
    std::thread thread_;
};

bool hasBlack(const platform::testing::tPixels& p) {
    return std::find(p.pixels.begin(), p.pixels.end(), 0u) != p.pixels.end();
}

// Where the first black pixel is, for a failure's message.
std::string firstBlack(const platform::testing::tPixels& p) {
    const auto it = std::find(p.pixels.begin(), p.pixels.end(), 0u);
    if (it == p.pixels.end()) return "none";
    const int i = static_cast<int>(it - p.pixels.begin());
    return "at " + std::to_string(i % p.width) + "," + std::to_string(i / p.width) + " of " +
           std::to_string(p.width) + "x" + std::to_string(p.height);
}

void paintWith(HWND hwnd, std::uint32_t rgb) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r;
    GetClientRect(hwnd, &r);
    HBRUSH b = CreateSolidBrush(RGB(rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF));
    FillRect(dc, &r, b);
    DeleteObject(b);
    EndPaint(hwnd, &ps);
}

}  // namespace

class NoBlackTest : public PresenterTest {
protected:
    void SetUp() override {
        PresenterTest::SetUp();
        // The top-level window paints itself light, its pages a lighter grey: as the panel does,
        // nothing of theirs is black.
        answers()[WM_PAINT] = [](HWND hwnd, WPARAM, LPARAM) -> LRESULT {
            paintWith(hwnd, GetParent(hwnd) ? kPage : kLight);
            return 0;
        };
    }

    // Swaps the page for a new one filling the window at its new size, as a program switching
    // pages does, then lets the program paint only after the presenter has shown the new size
    // for a while.
    void switchTo(int height) {
        const HWND old = page;
        SetWindowPos(window, nullptr, 0, 0, 300, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        page = CreateWindowExW(0, u"Recording", u"", WS_CHILD | WS_VISIBLE, 10, 10, 280, height - 20, window, nullptr,
                               nullptr, nullptr);
        if (old) DestroyWindow(old);
        platform::testing::flushPresenter();
        beforePaint.push_back(onScreen(window));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        platform::testing::pumpUntilIdle();
        platform::testing::flushPresenter();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    HWND window = nullptr;
    HWND page = nullptr;
    std::vector<platform::testing::tPixels> beforePaint;
};

TEST_F(NoBlackTest, AWindowThatGrowsShrinksAndSwapsItsPageNeverShowsBlack) {
    window = shown(WS_POPUP, 300, 200);
    switchTo(200);
    const ::Window x = platform::testing::presentedWindow(window);
    ASSERT_NE(x, 0u);
    ASSERT_FALSE(hasBlack(onScreen(window)));
    beforePaint.clear();

    BlackWatch watch(server->name(), x);
    for (int round = 0; round < 3; ++round) {
        switchTo(360);
        switchTo(200);
    }
    watch.stop();

    for (size_t i = 0; i < beforePaint.size(); ++i)
        EXPECT_FALSE(hasBlack(beforePaint[i])) << "switch " << i << ", before the program painted: black " << firstBlack(beforePaint[i]);
    EXPECT_GT(watch.reads(), 0);
    EXPECT_EQ(watch.blackReads(), 0) << "of " << watch.reads() << " reads";
    // Once settled the window shows the new size, all of it painted.
    const auto settled = onScreen(window);
    EXPECT_EQ(settled.height, 200);
    EXPECT_EQ(settled.at(5, 5), kLight);
    EXPECT_EQ(settled.at(150, 100), kPage);
}

// Where another window lay over it, the window shows its picture again, with nothing black
// before the picture arrives.
TEST_F(NoBlackTest, AWindowUncoveredShowsNoBlackBeforeItsPictureArrives) {
    window = shown(WS_POPUP, 300, 200);
    const ::Window x = platform::testing::presentedWindow(window);
    ASSERT_NE(x, 0u);
    XWindowAttributes a{};
    ASSERT_TRUE(XGetWindowAttributes(display, x, &a));
    int rootX = 0, rootY = 0;
    ::Window child;
    XTranslateCoordinates(display, x, DefaultRootWindow(display), 0, 0, &rootX, &rootY, &child);
    XSetWindowAttributes cover{};
    cover.override_redirect = True;
    cover.background_pixel = 0xC8C8C8;
    for (int round = 0; round < 5; ++round) {
        const ::Window over = XCreateWindow(display, DefaultRootWindow(display), rootX + 20, rootY + 20, 200, 120, 0,
                                            CopyFromParent, InputOutput, CopyFromParent,
                                            CWOverrideRedirect | CWBackPixel, &cover);
        XMapRaised(display, over);
        XSync(display, False);
        // Read before the presenter can answer the Expose: the server serves no one else meanwhile.
        XGrabServer(display);
        XDestroyWindow(display, over);
        const auto uncovered = xWindowPixels(display, x);
        XUngrabServer(display);
        XSync(display, False);
        EXPECT_FALSE(hasBlack(uncovered)) << "round " << round << ": black " << firstBlack(uncovered);
        platform::testing::flushPresenter();
        platform::testing::pumpUntilIdle();
    }
    EXPECT_EQ(onScreen(window).at(100, 100), kLight);
}
