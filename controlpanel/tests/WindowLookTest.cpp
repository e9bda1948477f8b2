// What the window shows: the screen painted in the program's own look, from its resources.
#include "ProgramFixture.h"

namespace cpltest {
namespace {

std::uint32_t rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) { return (r << 16) | (g << 8) | b; }

TEST_F(ProgramTest, TheWindowShowsTheScreenInTheProgramsLook) {
    ASSERT_TRUE(startProgram());
    for (int tick = 0; tick < 5; ++tick) pump(40);
    const platform::testing::tPixels pixels = platform::testing::windowPixels(hwnd());
    RECT client{};
    GetClientRect(hwnd(), &client);
    ASSERT_EQ(pixels.width, client.right);
    ASSERT_GT(pixels.height, 56);
    // The header picture from the skin: its dark band, its accent line, and the same band
    // tiled at the far right.
    EXPECT_EQ(pixels.at(1, 1), rgb(29, 39, 51));
    EXPECT_EQ(pixels.at(1, 54), rgb(26, 143, 214));
    EXPECT_EQ(pixels.at(pixels.width - 2, 1), rgb(29, 39, 51));
    EXPECT_EQ(pixels.at(pixels.width - 2, 55), rgb(26, 143, 214));
    // Below it, the window colour of the sheet around the page.
    EXPECT_EQ(pixels.at(pixels.width - 2, pixels.height - 2), rgb(238, 241, 244));
    if (HasFailure()) platform::testing::writeWindowPng(hwnd(), ::testing::TempDir() + "zt1cpl-window.png");
}

}  // namespace
}  // namespace cpltest
