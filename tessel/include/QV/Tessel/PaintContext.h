#pragma once
// What a widget's paint gets: the canvas (origin at the widget's top-left corner), the region
// being repainted and the widget's visible rectangle (both in pane coordinates), and which of its
// two paints this is. Every drawing operation is repeated once per rectangle of the region that
// meets the widget, clipped to it, so nothing outside the region or the widget is touched.
#include "QV/GP/Rect.h"
#include "QV/GP/String.h"

#include <cstdint>

namespace QV::GP {
class Region;
}
namespace QV::UIA {
class Font;
class Picture;
}  // namespace QV::UIA

namespace QV::Tessel {

class Canvas;

class PaintContext {
public:
    // Bits of pass.
    enum ePass : std::uint32_t { BeforeChildren = 1, AfterChildren = 2 };

    PaintContext(Canvas& canvas, const GP::Region& region, const GP::Rect& target);
    PaintContext(const PaintContext&) = delete;
    PaintContext& operator=(const PaintContext&) = delete;

    // rect in the canvas's current coordinates. A colour with alpha 0 is skipped; the frame is the
    // outline of the whole rect, clipped, so no seams appear between region rectangles.
    void drawRect(const GP::Rect& rect, std::uint32_t fill, std::uint32_t frame);
    void drawText(const GP::String& text, const GP::Rect& rect, const UIA::Font& font, std::uint32_t colour,
                  std::int32_t flags);
    // Nine-sliced over rect when the picture has borders, else one frame at rect's top-left.
    void drawPicture(const GP::Rect& rect, const UIA::Picture& picture, std::int32_t frameIndex);

    // The clip a widget paints within while no operation of this context runs: its visible
    // rectangle within the region's bounds, in the canvas's current coordinates.
    GP::Rect getWidgetClip() const;

    Canvas& canvas;
    const GP::Region& region;
    GP::Rect target;
    std::uint32_t pass = BeforeChildren;

private:
    template <class Draw>
    void forEachClip(const GP::Rect& rect, Draw draw);
    void restoreClip();
};

}  // namespace QV::Tessel
