#pragma once
// The pixels of a window's client area: 32 bits per pixel as 0x00RRGGBB, rows from the top. The
// window record owns it and resizes it with the client area; device contexts share it so that a
// context outliving its window draws into memory nobody reads instead of freed memory.
//
// Pixels are written by the window's thread and read by the presenter's, so every access holds
// the surface's lock. Each drawing call records the rectangle it touched in the damage record,
// which the presenter drains to send only what changed.
//
// New pixels are black because nothing has painted them yet, not because the program chose
// black: the surface keeps them apart as unpainted until a drawing call touches them or the
// window's thread has had its paint and left them so, and the presenter shows none of them.
#include <windows.h>

#include "gdi32/Region.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace platform::gdi32 {

class Surface {
public:
    // The pixels as they are now, read under the lock.
    struct tView {
        int width;
        int height;
        const std::uint32_t* pixels;
        const Region* unpainted = nullptr;
        std::uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    };

    int width() const;
    int height() const;
    RECT bounds() const;

    // Keeps the pixels both sizes share; new pixels are black and unpainted. The whole surface
    // counts as damaged.
    void resize(int width, int height);
    // The window's thread has painted what it will paint: the pixels still unpainted stay as
    // they are (black) and count as painted, and as damaged.
    void paintingDone();
    // The pixels nothing has painted since they came.
    Region unpainted() const;

    // Runs draw(row) with the lock held, where row(y) is the writable row y, and records r (clipped
    // to the surface) as damaged. draw writes only inside r.
    void draw(const RECT& r, const std::function<void(const std::function<std::uint32_t*(int)>&)>& draw);
    // Fills r, clipped to the surface.
    void fill(const RECT& r, std::uint32_t rgb);

    // Runs read with the pixels under the lock.
    void read(const std::function<void(const tView&)>& read) const;
    std::uint32_t pixel(int x, int y) const;
    std::vector<std::uint32_t> pixels() const;

    // The damage since the last call, emptied. Kept to a few rectangles: beyond that it is their
    // bounding box, so a surface nobody drains stays small.
    Region takeDamage();
    // Called (on the drawing thread, without the lock) whenever damage is recorded; empty: none.
    void setDamageListener(std::function<void()> listener);

private:
    void damaged(const RECT& r);  // lock held
    void notify();

    mutable std::mutex mutex_;
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint32_t> pixels_;
    Region damage_;
    Region unpainted_;
    std::function<void()> listener_;
};

}  // namespace platform::gdi32
