#pragma once
// The drawing surface the paint pass hands to widgets: coordinates are moved to each painted
// widget's top-left corner and the clip is reset after it.
#include <cstdint>

namespace QV::Tessel {

class Canvas {
public:
    Canvas() = default;
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    virtual ~Canvas() = default;

    // x, y in pane coordinates become the drawing origin.
    virtual void setOrigin(std::int32_t x, std::int32_t y) = 0;
    virtual void resetOrigin() = 0;
    virtual void resetClip() = 0;
};

}  // namespace QV::Tessel
