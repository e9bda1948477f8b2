#pragma once
// What a widget's paint gets: the canvas, the region being repainted (pane coordinates), the
// widget's visible rectangle and whether its children are painted yet.
#include "QV/GP/Rect.h"

namespace QV::GP {
class Region;
}

namespace QV::Tessel {

class Canvas;

class PaintContext {
public:
    enum ePass { BeforeChildren = 0, AfterChildren = 1 };

    PaintContext(Canvas& canvas, const GP::Region& region, const GP::Rect& visibleRect)
        : canvas(canvas), region(region), visibleRect(visibleRect) {}
    PaintContext(const PaintContext&) = delete;
    PaintContext& operator=(const PaintContext&) = delete;

    Canvas& canvas;
    const GP::Region& region;
    GP::Rect visibleRect;
    ePass pass = BeforeChildren;
};

}  // namespace QV::Tessel
