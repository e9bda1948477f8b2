#include "gdi32/Surface.h"

#include <algorithm>

namespace platform::gdi32 {
namespace {

constexpr size_t kMaxDamageRects = 16;
// Drawing into unpainted pixels cuts them into pieces; beyond this many they are their bounding
// box (a few painted pixels counted unpainted until the paint is done, which is soon).
constexpr size_t kMaxUnpaintedRects = 64;

}  // namespace

int Surface::width() const {
    std::lock_guard<std::mutex> g(mutex_);
    return width_;
}

int Surface::height() const {
    std::lock_guard<std::mutex> g(mutex_);
    return height_;
}

RECT Surface::bounds() const {
    std::lock_guard<std::mutex> g(mutex_);
    return RECT{0, 0, width_, height_};
}

void Surface::resize(int width, int height) {
    width = std::max(0, width);
    height = std::max(0, height);
    {
        std::lock_guard<std::mutex> g(mutex_);
        if (width == width_ && height == height_) return;
        if (width == width_) {
            // Rows keep their places: the memory is kept too (a window is often only made
            // taller or shorter, several times while it is set up), and new rows are blank.
            pixels_.resize(static_cast<size_t>(width) * height, 0);
        } else {
            std::vector<std::uint32_t> next(static_cast<size_t>(width) * height, 0);
            const int w = std::min(width, width_);
            const int h = std::min(height, height_);
            for (int y = 0; y < h; ++y)
                std::copy_n(pixels_.data() + static_cast<size_t>(y) * width_, w, next.data() + static_cast<size_t>(y) * width);
            pixels_.swap(next);
        }
        unpainted_.intersect(RECT{0, 0, width, height});
        if (width > width_) unpainted_.add(RECT{width_, 0, width, std::min(height, height_)});
        if (height > height_) unpainted_.add(RECT{0, height_, width, height});
        width_ = width;
        height_ = height;
        damage_.clear();
        damaged(RECT{0, 0, width, height});
    }
    notify();
}

void Surface::draw(const RECT& r, const std::function<void(const std::function<std::uint32_t*(int)>&)>& draw) {
    {
        std::lock_guard<std::mutex> g(mutex_);
        const RECT c = intersectRects(r, RECT{0, 0, width_, height_});
        if (isEmptyRect(c)) return;
        draw([this](int y) { return pixels_.data() + static_cast<size_t>(y) * width_; });
        if (!unpainted_.empty()) {
            unpainted_.subtract(c);
            if (unpainted_.rects().size() > kMaxUnpaintedRects) unpainted_ = Region(unpainted_.bounds());
        }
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
    std::lock_guard<std::mutex> g(mutex_);
    read(tView{width_, height_, pixels_.data(), &unpainted_});
}

void Surface::paintingDone() {
    {
        std::lock_guard<std::mutex> g(mutex_);
        if (unpainted_.empty()) return;
        for (const RECT& r : unpainted_.rects()) damaged(r);
        unpainted_.clear();
    }
    notify();
}

Region Surface::unpainted() const {
    std::lock_guard<std::mutex> g(mutex_);
    return unpainted_;
}

std::uint32_t Surface::pixel(int x, int y) const {
    std::lock_guard<std::mutex> g(mutex_);
    return pixels_[static_cast<size_t>(y) * width_ + x];
}

std::vector<std::uint32_t> Surface::pixels() const {
    std::lock_guard<std::mutex> g(mutex_);
    return pixels_;
}

Region Surface::takeDamage() {
    std::lock_guard<std::mutex> g(mutex_);
    Region out;
    std::swap(out, damage_);
    return out;
}

void Surface::setDamageListener(std::function<void()> listener) {
    std::lock_guard<std::mutex> g(mutex_);
    listener_ = std::move(listener);
}

void Surface::damaged(const RECT& r) {
    damage_.add(r);
    if (damage_.rects().size() > kMaxDamageRects) damage_ = Region(damage_.bounds());
}

void Surface::notify() {
    std::function<void()> listener;
    {
        std::lock_guard<std::mutex> g(mutex_);
        listener = listener_;
    }
    if (listener) listener();
}

}  // namespace platform::gdi32
