#pragma once
// A region as a list of disjoint rectangles: the update region of a window and the clip region
// of a device context. Kept as rectangles (not a bounding box) so that painting two separate
// corners leaves the middle untouched.
#include <windows.h>

#include <vector>

namespace platform::gdi32 {

bool isEmptyRect(const RECT& r);
RECT intersectRects(const RECT& a, const RECT& b);

class Region {
public:
    Region() = default;
    explicit Region(const RECT& r);

    bool empty() const { return rects_.empty(); }
    const std::vector<RECT>& rects() const { return rects_; }
    // The smallest rectangle holding the region; all zero when it is empty.
    RECT bounds() const;
    bool contains(int x, int y) const;

    void add(const RECT& r);
    void subtract(const RECT& r);
    void intersect(const RECT& r);
    void clear() { rects_.clear(); }

private:
    std::vector<RECT> rects_;
};

}  // namespace platform::gdi32
