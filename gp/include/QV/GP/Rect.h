#pragma once
// The integer rectangle of all geometry: right and bottom are exclusive. An operation that
// produces an empty rectangle sets all four edges to 0.
#include <cstdint>

namespace QV::GP {

struct Rect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    bool isEmpty() const { return left >= right || top >= bottom; }
    // Whether other lies within this non-empty rectangle (other may itself be empty).
    bool contains(const Rect& other) const;
    void intersect(const Rect& other);
    void unite(const Rect& other);
    bool overlaps(const Rect& other) const {
        return left < other.right && other.left < right && top < other.bottom && other.top < bottom;
    }

    // The same rectangle moved by (dx, dy).
    Rect moved(std::int32_t dx, std::int32_t dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }

    bool operator==(const Rect& o) const {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
    bool operator!=(const Rect& o) const { return !(*this == o); }
};

}  // namespace QV::GP
