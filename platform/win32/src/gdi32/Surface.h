#pragma once
// The pixels of a window's client area: 32 bits per pixel as 0x00RRGGBB, rows from the top. The
// window record owns it and resizes it with the client area; device contexts share it so that a
// context outliving its window draws into memory nobody reads instead of freed memory.
#include <windows.h>

#include <cstdint>
#include <vector>

namespace platform::gdi32 {

class Surface {
public:
    int width() const { return mWidth; }
    int height() const { return mHeight; }
    RECT bounds() const { return RECT{0, 0, mWidth, mHeight}; }

    // Keeps the pixels both sizes share; new pixels are black, as nothing has painted them.
    void resize(int width, int height);

    std::uint32_t pixel(int x, int y) const { return mPixels[static_cast<size_t>(y) * mWidth + x]; }
    std::uint32_t* row(int y) { return mPixels.data() + static_cast<size_t>(y) * mWidth; }
    const std::vector<std::uint32_t>& pixels() const { return mPixels; }

    // Fills r, clipped to the surface.
    void fill(const RECT& r, std::uint32_t rgb);

private:
    int mWidth = 0;
    int mHeight = 0;
    std::vector<std::uint32_t> mPixels;
};

}  // namespace platform::gdi32
