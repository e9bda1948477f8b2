// Window surfaces and device contexts: the client-sized pixel surface, update regions as
// rectangles, the erase with the class brush, FillRect and SetDIBitsToDevice with clipping.
#include "UserFixture.h"

#include "gdi32/Surface.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

using platform::testing::pixelAt;
using platform::testing::windowPixels;

namespace {

// Pixels read back as 0x00RRGGBB words, so RGB(255, 0, 0) filled by fillClient reads as this value
// and RGB(1, 2, 3) as 0x00010203.
constexpr std::uint32_t kRed = 0x00FF0000;
constexpr std::uint32_t kBlue = 0x000000FF;

// A 4 by 3 bitmap whose pixel (x, y) from the top is 0x00yy00xx + 0x0101.
std::uint32_t dibValue(int x, int y) { return (static_cast<std::uint32_t>(y + 1) << 16) | (x + 1); }

// Header and pixel words travel together, so the pointers handed to SetDIBitsToDevice stay valid
// as long as the Dib does.
struct Dib {
    BITMAPINFO info{};
    std::vector<std::uint32_t> bits;
};

// The rows of scan lines [firstScan, firstScan + lines) (counted from the bottom) in the order the
// bitmap keeps them.
Dib makeDib(bool topDown, int firstScan = 0, int lines = 3) {
    Dib d;
    d.info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    d.info.bmiHeader.biWidth = 4;
    // A negative height marks a top-down bitmap, whose first stored row is the top one; a positive
    // height stores the bottom row first.
    d.info.bmiHeader.biHeight = topDown ? -3 : 3;
    d.info.bmiHeader.biPlanes = 1;
    d.info.bmiHeader.biBitCount = 32;
    d.info.bmiHeader.biCompression = BI_RGB;
    for (int k = 0; k < lines; ++k) {
        // Picks the scan line the k-th stored row holds: top-down with firstScan 0 and 3 lines
        // gives scans 2, 1, 0 (rows y 0, 1, 2), bottom-up gives scans 0, 1, 2 (rows y 2, 1, 0);
        // with firstScan 1 and one line, either order stores only scan 1, row y 1.
        const int scan = topDown ? firstScan + lines - 1 - k : firstScan + k;
        const int y = 2 - scan;  // scan 0 is the bottom row
        for (int x = 0; x < 4; ++x) d.bits.push_back(dibValue(x, y) | 0xAA000000);  // the top byte is ignored
    }
    return d;
}

}  // namespace

class SurfaceTest : public UserTest {
protected:
    HWND window(int cx = 100, int cy = 80) {
        HWND w = create(WS_POPUP | WS_VISIBLE, 0, 0, cx, cy);
        // Pumps so the window's first paint has run before the test draws or reads pixels.
        platform::testing::pumpUntilIdle();
        return w;
    }
    static void fillClient(HWND w, std::uint32_t rgb) {
        HDC dc = GetDC(w);
        // Splits the 0x00RRGGBB value back into RGB() parts, e.g. kRed gives 0xFF, 0, 0.
        HBRUSH b = CreateSolidBrush(RGB(rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF));
        // Large enough to cover any client area here; the fill is clipped to the surface.
        RECT all{0, 0, 10000, 10000};
        FillRect(dc, &all, b);
        DeleteObject(b);
        ReleaseDC(w, dc);
    }
};

TEST_F(SurfaceTest, SurfaceHasTheClientSizeAndKeepsItsPixelsWhenResized) {
    HWND w = create(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 300, 200);
    RECT c = clientRect(w);
    auto p = windowPixels(w);
    EXPECT_EQ(p.width, c.right);
    EXPECT_EQ(p.height, c.bottom);
    fillClient(w, kRed);
    SetWindowPos(w, nullptr, 0, 0, 400, 150, SWP_NOMOVE | SWP_NOZORDER);
    c = clientRect(w);
    p = windowPixels(w);
    EXPECT_EQ(p.width, c.right);
    EXPECT_EQ(p.height, c.bottom);
    EXPECT_EQ(p.at(0, 0), kRed);
    // The window grew to 400 wide, so the rightmost client column lies outside the area filled
    // before the resize.
    EXPECT_EQ(p.at(c.right - 1, 0), 0u);  // newly exposed: not painted yet

    // Only the height changes: the rows kept keep their pixels, rows that come back are blank.
    fillClient(w, kRed);
    const RECT full = clientRect(w);
    // The outer height goes from 150 to 100 and back, so the client loses its bottom 50 rows and
    // then gets them back.
    SetWindowPos(w, nullptr, 0, 0, 400, 100, SWP_NOMOVE | SWP_NOZORDER);
    SetWindowPos(w, nullptr, 0, 0, 400, 150, SWP_NOMOVE | SWP_NOZORDER);
    p = windowPixels(w);
    ASSERT_EQ(p.height, full.bottom);
    EXPECT_EQ(p.at(0, 0), kRed);
    // Row p.height - 51 is the last one that survived the shrink and keeps its red; row p.height -
    // 50, checked below, is the first that came back and reads 0.
    EXPECT_EQ(p.at(c.right - 1, p.height - 50 - 1), kRed);
    EXPECT_EQ(p.at(0, p.height - 1), 0u);
    EXPECT_EQ(p.at(c.right - 1, p.height - 50), 0u);
}

TEST_F(SurfaceTest, UpdateRegionIsRectanglesNotABoundingBox) {
    // Recording is needed for paintRects to hold the BeginPaint rectangle checked at the end.
    platform::testing::recordDrawing(true);
    HWND w = window();
    fillClient(w, kBlue);
    // Clears whatever creating the window left invalid, so only a and b make up the update region.
    ValidateRect(w, nullptr);
    const RECT a{0, 0, 10, 10}, b{50, 40, 60, 50};
    InvalidateRect(w, &a, FALSE);
    InvalidateRect(w, &b, FALSE);
    RECT u{};
    EXPECT_TRUE(GetUpdateRect(w, &u, FALSE));
    // GetUpdateRect and rcPaint give only the bounds of both pieces, while the clip region keeps
    // the two rectangles apart.
    EXPECT_EQ(u, (RECT{0, 0, 60, 50}));

    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w, &ps);
    EXPECT_EQ(ps.rcPaint, (RECT{0, 0, 60, 50}));
    RECT box{};
    // COMPLEXREGION says the clip holds more than one rectangle; its box still equals the bounds.
    EXPECT_EQ(GetClipBox(dc, &box), COMPLEXREGION);
    EXPECT_EQ(box, (RECT{0, 0, 60, 50}));
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    RECT all{0, 0, 100, 80};
    // FillRect reports success for the whole client, yet only pixels inside a or b change, as the
    // checks after EndPaint show.
    EXPECT_EQ(FillRect(dc, &all, red), 1);
    EndPaint(w, &ps);
    EXPECT_EQ(pixelAt(w, 5, 5), kRed);
    EXPECT_EQ(pixelAt(w, 55, 45), kRed);
    EXPECT_EQ(pixelAt(w, 30, 25), kBlue);  // between the two: outside the region
    EXPECT_FALSE(GetUpdateRect(w, &u, FALSE));
    EXPECT_EQ(platform::testing::paintRects(w).back(), (RECT{0, 0, 60, 50}));
    DeleteObject(red);
}

TEST_F(SurfaceTest, ValidateRectRemovesOnlyWhatItCovers) {
    HWND w = window();
    ValidateRect(w, nullptr);
    const RECT a{0, 0, 10, 10}, b{50, 40, 60, 50};
    InvalidateRect(w, &a, FALSE);
    InvalidateRect(w, &b, FALSE);
    // a is covered whole, so the bounds shrink to b alone.
    ValidateRect(w, &a);
    RECT u{};
    EXPECT_TRUE(GetUpdateRect(w, &u, FALSE));
    EXPECT_EQ(u, b);
    const RECT middle{52, 0, 55, 80};  // cuts b in two
    ValidateRect(w, &middle);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w, &ps);
    RECT box{};
    // Cutting columns 52 to 55 out of b leaves two pieces, 50 to 52 and 55 to 60, which still
    // reach b's left and right edges: the box is b, the region complex.
    EXPECT_EQ(GetClipBox(dc, &box), COMPLEXREGION);
    EXPECT_EQ(box, b);
    EndPaint(w, &ps);
}

TEST_F(SurfaceTest, EraseFillsTheUpdateRegionWithTheClassBrush) {
    struct Case {
        HBRUSH brush;
        std::uint32_t expected;
    };
    HBRUSH solid = CreateSolidBrush(RGB(0x12, 0x34, 0x56));
    // COLOR_WINDOW + 1 in place of a brush names that system color, which reads as 0x00FFFFFF, the
    // value GetSysColor(COLOR_WINDOW) returns.
    const Case cases[] = {{solid, 0x00123456}, {reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1), 0x00FFFFFF}};
    int n = 0;
    for (const Case& c : cases) {
        // Each case registers a class of its own, so the second RegisterClassW never meets a name
        // already taken.
        const std::u16string name = n++ ? u"Brushed2" : u"Brushed1";
        WNDCLASSW wc{};
        wc.lpfnWndProc = recordingProc;
        wc.hbrBackground = c.brush;
        wc.lpszClassName = name.c_str();
        ASSERT_NE(RegisterClassW(&wc), 0);
        HWND w = CreateWindowExW(0, name.c_str(), u"", WS_POPUP | WS_VISIBLE, 0, 0, 40, 30, nullptr, nullptr, nullptr,
                                 nullptr);
        platform::testing::pumpUntilIdle();
        // The first paint after creation erased the whole client with the class brush, corners
        // included.
        EXPECT_EQ(pixelAt(w, 0, 0), c.expected);
        EXPECT_EQ(pixelAt(w, 39, 29), c.expected);
        fillClient(w, kRed);
        const RECT part{0, 0, 5, 5};
        // bErase TRUE asks for the erase and it covers only the 5 by 5 rectangle: (4, 4) is its
        // last pixel, while (5, 5) lies past the exclusive right and bottom edges and keeps the
        // red.
        InvalidateRect(w, &part, TRUE);
        platform::testing::pumpUntilIdle();
        EXPECT_EQ(pixelAt(w, 4, 4), c.expected);
        EXPECT_EQ(pixelAt(w, 5, 5), kRed);
    }
    DeleteObject(solid);
}

TEST_F(SurfaceTest, WithoutABrushEraseLeavesThePixelsAndReportsIt) {
    HWND w = window();
    fillClient(w, kRed);
    InvalidateRect(w, nullptr, TRUE);
    PAINTSTRUCT ps;
    BeginPaint(w, &ps);
    // Nothing erased the background, so BeginPaint leaves fErase TRUE for the window procedure and
    // the red pixels stay.
    EXPECT_TRUE(ps.fErase);
    EndPaint(w, &ps);
    EXPECT_EQ(pixelAt(w, 1, 1), kRed);
}

TEST_F(SurfaceTest, BrushesAndContextsAreCheckedHandles) {
    HWND w = window();
    HBRUSH b = CreateSolidBrush(RGB(1, 2, 3));
    HDC dc = GetDC(w);
    RECT box{};
    // A context from GetDC clips to the whole 100 by 80 client, a single rectangle.
    EXPECT_EQ(GetClipBox(dc, &box), SIMPLEREGION);
    EXPECT_EQ(box, (RECT{0, 0, 100, 80}));
    RECT r{0, 0, 1, 1};
    EXPECT_EQ(FillRect(dc, &r, b), 1);
    EXPECT_EQ(pixelAt(w, 0, 0), 0x00010203u);
    EXPECT_TRUE(DeleteObject(b));
    // Brush handles are checked: the second delete fails, and FillRect with the stale handle draws
    // nothing and returns 0.
    EXPECT_FALSE(DeleteObject(b));
    EXPECT_EQ(FillRect(dc, &r, b), 0);
    EXPECT_EQ(ReleaseDC(w, dc), 1);
    // A released context likewise: a second ReleaseDC returns 0 and GetClipBox on it returns
    // ERROR.
    EXPECT_EQ(ReleaseDC(w, dc), 0);
    EXPECT_EQ(GetClipBox(dc, &box), ERROR);
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), 0x00FFFFFFu);
}

TEST_F(SurfaceTest, ContextOutlivingItsWindowDrawsNowhere) {
    HWND w = window();
    HDC dc = GetDC(w);
    DestroyWindow(w);
    HBRUSH b = CreateSolidBrush(RGB(1, 2, 3));
    RECT r{0, 0, 100, 80};
    EXPECT_EQ(FillRect(dc, &r, b), 1);  // into the detached surface, never into freed memory
    // Once the window is gone its surface reads as 0 wide, though the fill above still succeeded.
    EXPECT_EQ(windowPixels(w).width, 0);
    ReleaseDC(w, dc);
    DeleteObject(b);
}

TEST_F(SurfaceTest, SetDIBitsToDeviceMapsSourceLinesFromTheBottom) {
    struct Case {
        const char* name;
        bool topDown;
        int xDest, yDest, w, h, xSrc, ySrc;
        int firstScan, lines;
        RECT drawn;  // destination pixels expected to change
    };
    const Case cases[] = {
        {"whole top-down", true, 10, 10, 4, 3, 0, 0, 0, 3, {10, 10, 14, 13}},
        {"whole bottom-up", false, 10, 10, 4, 3, 0, 0, 0, 3, {10, 10, 14, 13}},
        // A paint rectangle (1,1)-(3,3) of a picture at (0,0): source (left, height - bottom).
        {"part top-down", true, 1, 1, 2, 2, 1, 0, 0, 3, {1, 1, 3, 3}},
        {"part bottom-up", false, 1, 1, 2, 2, 1, 0, 0, 3, {1, 1, 3, 3}},
        // A source larger than the bitmap: only the bitmap's pixels are drawn.
        {"oversize top-down", true, 0, 0, 10, 10, 0, -7, 0, 3, {0, 0, 4, 3}},
        {"oversize bottom-up", false, 0, 0, 10, 10, 0, -7, 0, 3, {0, 0, 4, 3}},
        {"source past the right", true, 20, 20, 6, 3, 2, 0, 0, 3, {20, 20, 22, 23}},
        // Only scan line 1 (the middle row) is passed.
        {"one scan bottom-up", false, 0, 0, 4, 3, 0, 0, 1, 1, {0, 1, 4, 2}},
        {"one scan top-down", true, 0, 0, 4, 3, 0, 0, 1, 1, {0, 1, 4, 2}},
        // Off the surface's top-left corner: clipped to it.
        {"destination clipped", true, -2, -1, 4, 3, 0, 0, 0, 3, {0, 0, 2, 2}},
    };
    HWND w = window();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Refilled for each case so pixels left by the previous case cannot pass as this case's
        // drawing.
        fillClient(w, kBlue);
        const Dib d = makeDib(c.topDown, c.firstScan, c.lines);
        HDC dc = GetDC(w);
        // The return is the number of scan lines passed, which every case expects back whatever
        // the clipping.
        EXPECT_EQ(SetDIBitsToDevice(dc, c.xDest, c.yDest, c.w, c.h, c.xSrc, c.ySrc, c.firstScan, c.lines,
                                    d.bits.data(), &d.info, DIB_RGB_COLORS),
                  c.lines);
        ReleaseDC(w, dc);
        const auto p = windowPixels(w);
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                // Pixels outside the expected rectangle must keep the blue fill.
                const bool in = x >= c.drawn.left && x < c.drawn.right && y >= c.drawn.top && y < c.drawn.bottom;
                // Destination (x, y) shows source column xSrc + (x - xDest), and the source row
                // counted from the top of the bitmap that ends ySrc lines above its bottom.
                const int sx = c.xSrc + (x - c.xDest);
                // Example, "part top-down": ySrc 0 and h 2 give 3 - 0 - 2 = 1, so destination (1,
                // 1) shows source (1, 1) and (2, 2) shows (2, 2); for "oversize", 3 + 7 - 10 = 0
                // puts bitmap row y at destination row y; for "destination clipped", (0, 0) shows
                // source (2, 1).
                const int sy = 3 - c.ySrc - c.h + (y - c.yDest);
                const std::uint32_t expected = in ? dibValue(sx, sy) : kBlue;
                ASSERT_EQ(p.at(x, y), expected) << "at " << x << "," << y;
            }
    }
}

TEST_F(SurfaceTest, SetDIBitsToDeviceDrawsOnlyInsideThePaintRegionAndIsLogged) {
    platform::testing::recordDrawing(true);
    HWND w = window();
    fillClient(w, kBlue);
    ValidateRect(w, nullptr);
    // Only the top-left 2 by 2 block is invalid, so the 4 by 3 draw is clipped to it.
    const RECT part{0, 0, 2, 2};
    InvalidateRect(w, &part, FALSE);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w, &ps);
    const Dib d = makeDib(true);
    EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 4, 3, 0, 0, 0, 3, d.bits.data(), &d.info, DIB_RGB_COLORS), 3);
    EndPaint(w, &ps);
    // (1, 1) is the last pixel inside the block; (2, 1) and (1, 2) lie just outside it and stay
    // blue.
    EXPECT_EQ(pixelAt(w, 1, 1), dibValue(1, 1));
    EXPECT_EQ(pixelAt(w, 2, 1), kBlue);
    EXPECT_EQ(pixelAt(w, 1, 2), kBlue);
    const auto calls = platform::testing::dibCalls(w);
    ASSERT_EQ(calls.size(), 1u);
    // The log keeps the requested destination and the bitmap's signed height, not the clipped part
    // that was drawn.
    EXPECT_EQ(calls[0].dest, (RECT{0, 0, 4, 3}));
    EXPECT_EQ(calls[0].dibHeight, -3);
}

TEST_F(SurfaceTest, SetDIBitsToDeviceRefusesWhatItCannotRead) {
    HWND w = window();
    HDC dc = GetDC(w);
    Dib d = makeDib(true);
    // With 32-bit pixel data behind it, a 24-bit header is refused with 0 lines.
    d.info.bmiHeader.biBitCount = 24;
    EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 4, 3, 0, 0, 0, 3, d.bits.data(), &d.info, DIB_RGB_COLORS), 0);
    // A fresh valid header, so each following call fails on one thing alone: null bits, palette
    // colors, then a zero width.
    d = makeDib(true);
    EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 4, 3, 0, 0, 0, 3, nullptr, &d.info, DIB_RGB_COLORS), 0);
    EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 4, 3, 0, 0, 0, 3, d.bits.data(), &d.info, DIB_PAL_COLORS), 0);
    d.info.bmiHeader.biWidth = 0;
    EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 4, 3, 0, 0, 0, 3, d.bits.data(), &d.info, DIB_RGB_COLORS), 0);
    ReleaseDC(w, dc);
}

TEST_F(SurfaceTest, PixelsCanBeWrittenToAPng) {
    HWND w = window(8, 4);
    fillClient(w, kRed);
    // mkstemp needs the trailing XXXXXX in a writable buffer and replaces them in place, so path
    // then names the created file.
    std::string name = (std::filesystem::temp_directory_path() / "surfaceXXXXXX").string();
    char* path = name.data();
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Only the name is used from here on; writeWindowPng gets the path.
    close(fd);
    EXPECT_TRUE(platform::testing::writeWindowPng(w, path));
    FILE* f = std::fopen(path, "rb");
    ASSERT_NE(f, nullptr);
    unsigned char sig[8]{};
    EXPECT_EQ(std::fread(sig, 1, 8, f), 8u);
    std::fclose(f);
    std::remove(path);
    // Bytes 1 to 3 of the PNG signature spell PNG; only those are checked.
    EXPECT_EQ(sig[1], 'P');
    EXPECT_EQ(sig[2], 'N');
    EXPECT_EQ(sig[3], 'G');
}

TEST_F(SurfaceTest, DrawingIsLoggedOnlyWhileATestAsks) {
    HWND w = window();
    const Dib d = makeDib(true);
    auto paintOnce = [&] {
        InvalidateRect(w, nullptr, FALSE);
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(w, &ps);
        SetDIBitsToDevice(dc, 0, 0, 4, 3, 0, 0, 0, 3, d.bits.data(), &d.info, DIB_RGB_COLORS);
        EndPaint(w, &ps);
    };
    // Recording is off, so this paint leaves no trace in either log.
    paintOnce();
    EXPECT_TRUE(platform::testing::paintRects(w).empty());
    EXPECT_TRUE(platform::testing::dibCalls(w).empty());
    platform::testing::recordDrawing(true);
    paintOnce();
    EXPECT_EQ(platform::testing::paintRects(w).size(), 1u);
    EXPECT_EQ(platform::testing::dibCalls(w).size(), 1u);
    // Turning recording off also drops what was recorded, as the empty paintRects right after
    // shows.
    platform::testing::recordDrawing(false);
    EXPECT_TRUE(platform::testing::paintRects(w).empty());
    paintOnce();
    EXPECT_TRUE(platform::testing::dibCalls(w).empty());
}

TEST_F(SurfaceTest, DamageHoldsWhatWasDrawnUntilTaken) {
    HWND w = window();
    // Takes and drops whatever damage was already there, so only the fills below count.
    platform::testing::takeDamage(w);
    HDC dc = GetDC(w);
    HBRUSH b = CreateSolidBrush(RGB(1, 2, 3));
    const RECT one{10, 10, 30, 20};
    const RECT outside{90, 70, 200, 200};
    FillRect(dc, &one, b);
    FillRect(dc, &outside, b);
    // Damage is clipped to the 100 by 80 client, so the outside fill adds only {90, 70, 100, 80};
    // taking it leaves the list empty.
    EXPECT_EQ(platform::testing::takeDamage(w), (std::vector<RECT>{one, RECT{90, 70, 100, 80}}));
    EXPECT_TRUE(platform::testing::takeDamage(w).empty());
    // Many small strokes stay a few rectangles that still cover them all.
    for (int i = 0; i < 40; ++i) {
        const RECT dot{2 * i, 0, 2 * i + 1, 1};
        FillRect(dc, &dot, b);
    }
    const auto many = platform::testing::takeDamage(w);
    // Forty one-pixel dots two pixels apart end up in at most 16 rectangles, yet each dot must
    // still lie in a rectangle spanning row 0 alone.
    EXPECT_LE(many.size(), 16u);
    for (int i = 0; i < 40; ++i)
        EXPECT_TRUE(std::any_of(many.begin(), many.end(), [i](const RECT& r) {
            return r.left <= 2 * i && 2 * i < r.right && r.top == 0 && r.bottom == 1;
        })) << i;
    ReleaseDC(w, dc);
    DeleteObject(b);
}

// Another thread may invalidate while the owner paints; ThreadSanitizer watches the update region.
TEST_F(SurfaceTest, InvalidateRectFromAnotherThreadWhileTheOwnerPaints) {
    HWND w = window();
    std::atomic<bool> done{false};
    std::thread other([&] {
        for (int i = 0; i < 2000; ++i) {
            const RECT r{i % 90, i % 70, i % 90 + 10, i % 70 + 10};
            // i % 2 alternates the erase flag, and every third rectangle is validated right after,
            // so both adding and removing race with the owner's painting.
            InvalidateRect(w, &r, i % 2);
            if (i % 3 == 0) ValidateRect(w, &r);
        }
        done = true;
    });
    // The owner keeps painting and reading the update rectangle until the other thread finishes.
    while (!done) {
        PAINTSTRUCT ps;
        BeginPaint(w, &ps);
        EndPaint(w, &ps);
        RECT u;
        GetUpdateRect(w, &u, FALSE);
    }
    other.join();
    RECT u{};
    const RECT r{5, 5, 15, 15};
    // After the race the region must still behave: cleared and given one rectangle, it reports
    // exactly that rectangle.
    ValidateRect(w, nullptr);
    InvalidateRect(w, &r, FALSE);
    EXPECT_TRUE(GetUpdateRect(w, &u, FALSE));
    EXPECT_EQ(u, r);
}

TEST_F(SurfaceTest, AChildHasItsOwnSurfaceAndMovingOrHidingItLeavesTheParentValid) {
    HWND parent = window();
    HWND child = create(WS_CHILD | WS_VISIBLE, 10, 10, 30, 20, parent);
    platform::testing::pumpUntilIdle();
    fillClient(parent, kRed);
    fillClient(child, kBlue);
    // The parent's pixel under the child stays red: the child's blue went to its own 30-wide
    // surface.
    EXPECT_EQ(pixelAt(parent, 15, 15), kRed);
    EXPECT_EQ(windowPixels(child).width, 30);
    EXPECT_EQ(pixelAt(child, 0, 0), kBlue);
    RECT u;
    // Moving or hiding the child leaves nothing to update in the parent, and the parent's pixels
    // where the child moved to keep their red.
    EXPECT_FALSE(GetUpdateRect(parent, &u, FALSE));
    SetWindowPos(child, nullptr, 50, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_FALSE(GetUpdateRect(parent, &u, FALSE));
    ShowWindow(child, SW_HIDE);
    EXPECT_FALSE(GetUpdateRect(parent, &u, FALSE));
    EXPECT_EQ(pixelAt(parent, 55, 45), kRed);
}

// New pixels are black only because nothing painted them: they stay apart until drawn on, or
// until the window's paint is done, which counts them as painted and as damaged.
TEST(SurfaceUnpaintedTest, NewPixelsAreUnpaintedUntilDrawnOrThePaintIsDone) {
    using platform::gdi32::Region;
    platform::gdi32::Surface s;
    s.resize(100, 50);
    // A new surface is wholly unpainted; one fill over all of it empties that.
    EXPECT_EQ(s.unpainted().bounds(), (RECT{0, 0, 100, 50}));
    s.fill(RECT{0, 0, 100, 50}, kRed);
    EXPECT_TRUE(s.unpainted().empty());

    s.resize(120, 80);  // grown both ways: a strip at the right and one below
    Region grown = s.unpainted();
    // (99, 49) was painted before growing; columns from 100 and rows from 50 are new.
    EXPECT_FALSE(grown.contains(99, 49));
    EXPECT_TRUE(grown.contains(100, 0));
    EXPECT_TRUE(grown.contains(0, 50));
    EXPECT_TRUE(grown.contains(119, 79));
    s.fill(RECT{100, 0, 120, 50}, kBlue);
    // With the right strip above row 50 now blue, only the bottom strip across the full 120 width
    // stays unpainted.
    EXPECT_EQ(s.unpainted().bounds(), (RECT{0, 50, 120, 80}));

    s.resize(120, 60);  // shrunk: what is gone is no longer unpainted
    // Rows 60 to 80 are gone, leaving only rows 50 to 60 unpainted.
    EXPECT_EQ(s.unpainted().bounds(), (RECT{0, 50, 120, 60}));
    // Drops the damage from the fills so the next take shows only what paintingDone adds.
    s.takeDamage();
    s.paintingDone();
    EXPECT_TRUE(s.unpainted().empty());
    // paintingDone turned the unpainted strip into damage without drawing into it.
    EXPECT_EQ(s.takeDamage().bounds(), (RECT{0, 50, 120, 60}));
    EXPECT_EQ(s.pixel(0, 55), 0u);  // left as it was: black
}
