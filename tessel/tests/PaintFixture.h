#pragma once
// Painting with the style engine itself: a sheet from text, pictures written into the skin
// folder, a pane painted into a memory picture, and reference pictures compared with a small
// tolerance (the actual and a difference picture are written on a mismatch).
#include "SkinFixture.h"
#include "Tga.h"

#include "EngineStyleService.h"
#include "QV/Tessel/BackgroundDrawingCanvas.h"
#include "QV/Tessel/StyleSheet.h"
#include "QV/UIA/Picture.h"

#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace tessel_test {

// A picture of 3 x 3 cells of cell x cell pixels, each cell its own opaque colour (cellColour).
inline std::uint32_t cellColour(int column, int row) {
    return 0xFF000000u | static_cast<std::uint32_t>(0x20 + 0x40 * column) << 16 |
           static_cast<std::uint32_t>(0x20 + 0x40 * row) << 8 | 0x80u;
}
inline std::vector<std::uint32_t> ninePixels(int cell) {
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < 3 * cell; ++y)
        for (int x = 0; x < 3 * cell; ++x) pixels.push_back(cellColour(x / cell, y / cell));
    return pixels;
}

// Files beside the test program, for a reviewer to look at.
inline std::filesystem::path outputFolder() {
    const auto folder = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "paint-output";
    std::filesystem::create_directories(folder);
    return folder;
}

inline bool writePng(const std::filesystem::path& path, std::int32_t width, std::int32_t height,
                     const std::uint32_t* pixels) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_BGRA;  // 0xAARRGGBB words in memory order
    std::vector<std::uint32_t> opaque(pixels, pixels + static_cast<std::ptrdiff_t>(width) * height);
    for (std::uint32_t& p : opaque) p |= 0xFF000000u;  // the window ignores alpha
    return png_image_write_to_file(&image, path.c_str(), 0, opaque.data(), 0, nullptr) != 0;
}

inline bool readPng(const std::filesystem::path& path, std::int32_t& width, std::int32_t& height,
                    std::vector<std::uint32_t>& pixels) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_BGRA;
    width = static_cast<std::int32_t>(image.width);
    height = static_cast<std::int32_t>(image.height);
    pixels.assign(static_cast<std::size_t>(width) * height, 0);
    return png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
}

// Compares a picture with tests/reference/<name>.png, each channel within tolerance (alpha
// ignored). On a mismatch writes <name>-actual.png and <name>-diff.png (differing pixels white on
// black) into paint-output beside the test program.
inline ::testing::AssertionResult matchesReference(const UIA::Picture& picture, const std::string& name,
                                                   int tolerance = 2) {
    const std::filesystem::path reference =
        std::filesystem::path(ZT_TESSEL_TEST_SOURCE_DIR) / "reference" / (name + ".png");
    std::int32_t width = 0, height = 0;
    std::vector<std::uint32_t> expected;
    const bool read = readPng(reference, width, height, expected);
    const std::int32_t w = picture.getWidth(), h = picture.getHeight();
    std::vector<std::uint32_t> diff(static_cast<std::size_t>(w) * h, 0);
    int differing = 0;
    for (std::int32_t y = 0; y < h; ++y) {
        for (std::int32_t x = 0; x < w; ++x) {
            const std::uint32_t a = picture.getRow(y)[x];
            bool same = read && width == w && height == h;
            if (same) {
                const std::uint32_t e = expected[static_cast<std::size_t>(y) * w + x];
                for (int shift = 0; shift < 24; shift += 8) {
                    same = same && std::abs(int((a >> shift) & 0xFF) - int((e >> shift) & 0xFF)) <= tolerance;
                }
            }
            if (!same) {
                diff[static_cast<std::size_t>(y) * w + x] = 0xFFFFFFFF;
                ++differing;
            }
        }
    }
    if (differing == 0) return ::testing::AssertionSuccess();
    const auto folder = outputFolder();
    writePng(folder / (name + "-actual.png"), w, h, picture.getPixels());
    writePng(folder / (name + "-diff.png"), w, h, diff.data());
    return ::testing::AssertionFailure() << (read ? "" : "no readable reference; ") << differing
                                         << " pixels differ from " << reference << "; see " << folder;
}

class PaintTest : public SkinTest {
protected:
    void SetUp() override {
        SkinTest::SetUp();
        getLibraryContext()->setStyleService(std::make_unique<EngineStyleService>(getLibraryContext()));
    }
    StyleSheet& sheet() { return *getLibraryContext()->getStyleService()->getDefaultStyleSheet(); }
    // Lays the pane out and paints it whole into a picture of its size, cleared to clear.
    void paintWhole(Pane& pane, std::uint32_t clear = 0xFF000000) {
        canvas.resize(pane.getSize());
        UIA::Picture& p = canvas.getBuffer();
        std::fill(p.getPixels(), p.getPixels() + static_cast<std::ptrdiff_t>(p.getWidth()) * p.getHeight(), clear);
        GP::Region dirty;
        pane.update(dirty);
        GP::Region whole;
        pane.paint(canvas, whole);
    }
    std::uint32_t at(std::int32_t x, std::int32_t y) { return canvas.getBuffer().getRow(y)[x]; }

    BackgroundDrawingCanvas canvas;
};

}  // namespace tessel_test
