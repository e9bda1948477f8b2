#include "QV/GP/Rect.h"

#include <algorithm>

namespace QV::GP {

bool Rect::contains(const Rect& other) const {
    return !isEmpty() && other.left >= left && other.right <= right && other.top >= top && other.bottom <= bottom;
}

void Rect::intersect(const Rect& other) {
    if (isEmpty() || other.isEmpty() || !overlaps(other)) {
        *this = Rect{};
        return;
    }
    left = std::max(left, other.left);
    top = std::max(top, other.top);
    right = std::min(right, other.right);
    bottom = std::min(bottom, other.bottom);
}

void Rect::unite(const Rect& other) {
    if (other.isEmpty()) return;
    if (isEmpty()) {
        *this = other;
        return;
    }
    left = std::min(left, other.left);
    top = std::min(top, other.top);
    right = std::max(right, other.right);
    bottom = std::max(bottom, other.bottom);
}

}  // namespace QV::GP
