// Showing a picture in a window: the bitmap header and arguments, the paint rectangle, and the
// window's pixels read back.
#include "PictureTestSupport.h"

#include "QV/UIA/DeviceContext.h"

#include <windows.h>

#include "platform/Clock.h"
#include "platform/testing.h"

#include <gtest/gtest.h>

using platform::testing::windowPixels;
using QV::UIA::DeviceContext;
using QV::UIA::Picture;

namespace {

// The picture every paint of the test window shows.
Picture* shown = nullptr;

LRESULT CALLBACK paintingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_PAINT) return DefWindowProcW(hwnd, message, wParam, lParam);
    PAINTSTRUCT ps;
    DeviceContext dc;
    dc.attach(BeginPaint(hwnd, &ps));
    dc.setPaintStruct(&ps);
    if (shown) dc.drawPicture(*shown);
    dc.setPaintStruct(nullptr);
    dc.detach();
    EndPaint(hwnd, &ps);
    return 0;
}

// Pixel (x, y) holds x in blue, y in green, the given red and an alpha byte the window ignores.
std::unique_ptr<Picture> pattern(int width, int height, std::uint32_t red) {
    auto p = makePicture(width, height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p->getRow(y)[x] = 0x7F000000u | (red << 16) | (static_cast<std::uint32_t>(y) << 8) | static_cast<std::uint32_t>(x);
    return p;
}

class DeviceContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Clock::setMode(platform::ClockMode::Stepped);
        platform::testing::resetUser();
        platform::testing::recordDrawing(true);
        WNDCLASSW wc{};
        wc.lpfnWndProc = paintingProc;
        wc.lpszClassName = u"Painting";
        ASSERT_NE(RegisterClassW(&wc), 0);
        window = CreateWindowExW(0, u"Painting", u"test", WS_POPUP | WS_VISIBLE, 0, 0, 40, 30, nullptr, nullptr,
                                 nullptr, nullptr);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override {
        shown = nullptr;
        platform::testing::resetUser();
        platform::Clock::setMode(platform::ClockMode::Real);
    }
    void paint(Picture& picture, const RECT* area) {
        shown = &picture;
        InvalidateRect(window, area, FALSE);
        UpdateWindow(window);
    }
    // Whether the window shows the picture's colour at (x, y).
    bool shows(const Picture& p, int x, int y) const {
        return windowPixels(window).at(x, y) == (pixelAt(p, x, y) & 0x00FFFFFF);
    }
    HWND window = nullptr;
};

}  // namespace

TEST_F(DeviceContextTest, AWholePaintShowsThePictureOneToOne) {
    auto picture = pattern(40, 30, 1);
    platform::testing::clearDrawingLog();
    paint(*picture, nullptr);
    const auto pixels = windowPixels(window);
    ASSERT_EQ(40, pixels.width);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) ASSERT_TRUE(shows(*picture, x, y)) << x << "," << y;

    const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(picture->getBuffer());
    EXPECT_EQ(40u, header->biSize);
    EXPECT_EQ(40, header->biWidth);
    EXPECT_EQ(-30, header->biHeight);  // rows from the top
    EXPECT_EQ(1, header->biPlanes);
    EXPECT_EQ(32, header->biBitCount);
    EXPECT_EQ(static_cast<DWORD>(BI_RGB), header->biCompression);
    EXPECT_EQ(40u * 30 * 4, header->biSizeImage);
    EXPECT_EQ(1000, header->biXPelsPerMeter);
    EXPECT_EQ(1000, header->biYPelsPerMeter);
    EXPECT_EQ(0u, header->biClrUsed);
    EXPECT_EQ(0u, header->biClrImportant);
}

TEST_F(DeviceContextTest, APartialPaintShowsOnlyItsRectangle) {
    auto first = pattern(40, 30, 1);
    paint(*first, nullptr);
    auto second = pattern(40, 30, 2);
    platform::testing::clearDrawingLog();
    const RECT area{10, 5, 20, 15};
    paint(*second, &area);
    const auto calls = platform::testing::dibCalls(window);
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(area.left, calls[0].dest.left);
    EXPECT_EQ(area.bottom, calls[0].dest.bottom);
    EXPECT_EQ(10, calls[0].xSrc);
    EXPECT_EQ(30 - 15, calls[0].ySrc);  // from the bitmap's bottom
    EXPECT_EQ(0u, calls[0].startScan);
    EXPECT_EQ(30u, calls[0].lines);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            const bool inside = x >= 10 && x < 20 && y >= 5 && y < 15;
            ASSERT_TRUE(shows(inside ? *second : *first, x, y)) << x << "," << y;
        }
}

TEST_F(DeviceContextTest, AnAllZeroPaintRectangleShowsTheWholePicture) {
    auto picture = pattern(40, 30, 3);
    PAINTSTRUCT ps{};  // rcPaint all zero
    DeviceContext dc;
    dc.attach(GetDC(window));
    dc.setPaintStruct(&ps);
    dc.drawPicture(*picture);
    ReleaseDC(window, dc.getHandle());
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) ASSERT_TRUE(shows(*picture, x, y)) << x << "," << y;
}

TEST_F(DeviceContextTest, APictureSmallerThanThePaintIsNeverReadPastItsEnd) {
    auto background = pattern(40, 30, 1);
    paint(*background, nullptr);
    auto small = pattern(16, 8, 4);
    paint(*small, nullptr);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            const bool inside = x < 16 && y < 8;
            ASSERT_TRUE(shows(inside ? *small : *background, x, y)) << x << "," << y;
        }
}

TEST_F(DeviceContextTest, NothingIsShownOutsideAPaintOrWithoutPixels) {
    auto picture = pattern(40, 30, 1);
    platform::testing::clearDrawingLog();
    DeviceContext dc;
    dc.attach(GetDC(window));
    dc.drawPicture(*picture);  // no paint struct
    PAINTSTRUCT ps{};
    dc.setPaintStruct(&ps);
    Picture empty;
    dc.drawPicture(empty);
    ReleaseDC(window, dc.getHandle());
    EXPECT_TRUE(platform::testing::dibCalls(window).empty());
}
