#include "gdi32/Region.h"

#include <algorithm>

namespace platform::gdi32 {
namespace {

// The parts of a that lie outside b: up to four rectangles (bands above and below, then the
// pieces left and right of b within b's rows).
void cut(const RECT& a, const RECT& b, std::vector<RECT>& out) {
    const RECT common = intersectRects(a, b);
    if (isEmptyRect(common)) {
        out.push_back(a);
        return;
    }
    if (a.top < common.top) out.push_back(RECT{a.left, a.top, a.right, common.top});
    if (common.bottom < a.bottom) out.push_back(RECT{a.left, common.bottom, a.right, a.bottom});
    if (a.left < common.left) out.push_back(RECT{a.left, common.top, common.left, common.bottom});
    if (common.right < a.right) out.push_back(RECT{common.right, common.top, a.right, common.bottom});
}

}  // namespace

bool isEmptyRect(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

RECT intersectRects(const RECT& a, const RECT& b) {
    const RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                 std::min(a.bottom, b.bottom)};
    return isEmptyRect(r) ? RECT{} : r;
}

Region::Region(const RECT& r) { add(r); }

RECT Region::bounds() const {
    if (rects_.empty()) return RECT{};
    RECT b = rects_.front();
    for (const RECT& r : rects_) {
        b.left = std::min(b.left, r.left);
        b.top = std::min(b.top, r.top);
        b.right = std::max(b.right, r.right);
        b.bottom = std::max(b.bottom, r.bottom);
    }
    return b;
}

bool Region::contains(int x, int y) const {
    return std::any_of(rects_.begin(), rects_.end(),
                       [x, y](const RECT& r) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; });
}

void Region::add(const RECT& r) {
    if (isEmptyRect(r)) return;
    // Only the parts not yet covered join, so the rectangles stay disjoint.
    std::vector<RECT> pieces{r};
    for (const RECT& existing : rects_) {
        std::vector<RECT> next;
        for (const RECT& p : pieces) cut(p, existing, next);
        pieces.swap(next);
        if (pieces.empty()) return;
    }
    rects_.insert(rects_.end(), pieces.begin(), pieces.end());
}

void Region::subtract(const RECT& r) {
    if (isEmptyRect(r)) return;
    std::vector<RECT> next;
    for (const RECT& existing : rects_) cut(existing, r, next);
    rects_.swap(next);
}

void Region::intersect(const RECT& r) {
    std::vector<RECT> next;
    for (const RECT& existing : rects_) {
        const RECT common = intersectRects(existing, r);
        if (!isEmptyRect(common)) next.push_back(common);
    }
    rects_.swap(next);
}

}  // namespace platform::gdi32
