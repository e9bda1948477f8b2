#include "gdi32/Surface.h"

#include <algorithm>

namespace platform::gdi32 {
namespace {

constexpr size_t kMaxDamageRects = 16;

}  // namespace

int Surface::width() const {
    std::lock_guard<std::mutex> g(mMutex);
    return mWidth;
}

int Surface::height() const {
    std::lock_guard<std::mutex> g(mMutex);
    return mHeight;
}

RECT Surface::bounds() const {
    std::lock_guard<std::mutex> g(mMutex);
    return RECT{0, 0, mWidth, mHeight};
}

void Surface::resize(int width, int height) {
    width = std::max(0, width);
    height = std::max(0, height);
    {
        std::lock_guard<std::mutex> g(mMutex);
        if (width == mWidth && height == mHeight) return;
        if (width == mWidth) {
            // Rows keep their places: the memory is kept too (a window is often only made
            // taller or shorter, several times while it is set up), and new rows are blank.
            mPixels.resize(static_cast<size_t>(width) * height, 0);
        } else {
            std::vector<std::uint32_t> next(static_cast<size_t>(width) * height, 0);
            const int w = std::min(width, mWidth);
            const int h = std::min(height, mHeight);
            for (int y = 0; y < h; ++y)
                std::copy_n(mPixels.data() + static_cast<size_t>(y) * mWidth, w, next.data() + static_cast<size_t>(y) * width);
            mPixels.swap(next);
        }
        mWidth = width;
        mHeight = height;
        mDamage.clear();
        damaged(RECT{0, 0, width, height});
    }
    notify();
}

void Surface::draw(const RECT& r, const std::function<void(const std::function<std::uint32_t*(int)>&)>& draw) {
    {
        std::lock_guard<std::mutex> g(mMutex);
        const RECT c = intersectRects(r, RECT{0, 0, mWidth, mHeight});
        if (isEmptyRect(c)) return;
        draw([this](int y) { return mPixels.data() + static_cast<size_t>(y) * mWidth; });
        damaged(c);
    }
    notify();
}

void Surface::fill(const RECT& r, std::uint32_t rgb) {
    const RECT c = intersectRects(r, bounds());
    draw(c, [&](const std::function<std::uint32_t*(int)>& row) {
        for (int y = c.top; y < c.bottom; ++y) std::fill(row(y) + c.left, row(y) + c.right, rgb & 0x00FFFFFF);
    });
}

void Surface::read(const std::function<void(const tView&)>& read) const {
    std::lock_guard<std::mutex> g(mMutex);
    read(tView{mWidth, mHeight, mPixels.data()});
}

std::uint32_t Surface::pixel(int x, int y) const {
    std::lock_guard<std::mutex> g(mMutex);
    return mPixels[static_cast<size_t>(y) * mWidth + x];
}

std::vector<std::uint32_t> Surface::pixels() const {
    std::lock_guard<std::mutex> g(mMutex);
    return mPixels;
}

Region Surface::takeDamage() {
    std::lock_guard<std::mutex> g(mMutex);
    Region out;
    std::swap(out, mDamage);
    return out;
}

void Surface::setDamageListener(std::function<void()> listener) {
    std::lock_guard<std::mutex> g(mMutex);
    mListener = std::move(listener);
}

void Surface::damaged(const RECT& r) {
    mDamage.add(r);
    if (mDamage.rects().size() > kMaxDamageRects) mDamage = Region(mDamage.bounds());
}

void Surface::notify() {
    std::function<void()> listener;
    {
        std::lock_guard<std::mutex> g(mMutex);
        listener = mListener;
    }
    if (listener) listener();
}

}  // namespace platform::gdi32
