// The picture's pixel block and frame geometry.
#include "QV/UIA/Picture.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace QV::UIA {

// The block holds kHeaderSize bytes followed by width × height 32-bit pixels, and pixels_ points
// just past the header. On success the dimensions are left for resize to set.
bool Picture::allocatePixels(std::int32_t width, std::int32_t height, bool shrink) {
    if (width < 0 || height < 0) return false;
    // The size is computed in 64 bits: 40000 × 40000 × 4 is 6.4e9, which 32-bit math would wrap,
    // and the next check refuses it.
    const std::int64_t needed = kHeaderSize + std::int64_t{width} * height * 4;
    if (needed > std::numeric_limits<std::int32_t>::max()) return false;
    // A larger need always reallocates; a smaller one only when shrink is set, otherwise the
    // bigger block is kept and capacity_ keeps recording its size. Old pixels are not copied into
    // a new block.
    if (needed != capacity_ && (needed > capacity_ || shrink)) {
        auto* block = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(needed)));
        if (!block) return false;
        buffer_.reset(block);
        pixels_ = nullptr;
        width_ = height_ = 0;
        capacity_ = static_cast<std::int32_t>(needed);
    }
    // This covers a matching capacity_ with no block behind it; capacity_ is zeroed so it no
    // longer claims one.
    if (!buffer_) {
        capacity_ = 0;
        return false;
    }
    // pixels_ is set again even when the block was reused, because a fresh block left it null.
    pixels_ = reinterpret_cast<std::uint32_t*>(buffer_.get() + kHeaderSize);
    return true;
}

// The origin and clip are reset because both were measured against the old size. If allocation
// fails, the dimensions, origin and clip keep their earlier values.
bool Picture::resize(std::int32_t width, std::int32_t height, bool shrink) {
    if (!allocatePixels(width, height, shrink)) return false;
    width_ = width;
    height_ = height;
    resetOrigin();
    resetClip();
    return true;
}

// A horizontal strip splits its width among the frames, with a count of 0 treated as 1. For
// example, 120 pixels wide with 4 frames gives 30.
std::int32_t Picture::getFrameWidth() const {
    if (stripOrientation_ == Vertical) return width_;
    const auto count = static_cast<std::uint32_t>(frameCount_ ? frameCount_ : 1);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(width_) / count);
}

// A vertical strip splits its height the same way: 64 high with 2 frames gives 32.
std::int32_t Picture::getFrameHeight() const {
    if (stripOrientation_ != Vertical) return height_;
    const auto count = static_cast<std::uint32_t>(frameCount_ ? frameCount_ : 1);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(height_) / count);
}

// Rows are swapped pairwise through a temporary row, so the middle row of an odd height stays put.
// With height 5, rows 0↔4 and 1↔3 are swapped.
void Picture::flipVertical() {
    if (!pixels_ || width_ <= 0) return;
    std::vector<std::uint32_t> row(static_cast<std::size_t>(width_));
    const std::size_t bytes = row.size() * sizeof(std::uint32_t);
    for (std::int32_t i = 0; i < height_ / 2; ++i) {
        std::uint32_t* a = getRow(i);
        std::uint32_t* b = getRow(height_ - 1 - i);
        std::memcpy(row.data(), a, bytes);
        std::memcpy(a, b, bytes);
        std::memcpy(b, row.data(), bytes);
    }
}

}  // namespace QV::UIA
