/*
 * Draws rectangles, text and pictures for one widget onto a canvas, keeping every stroke inside
 * both a repaint region and the widget's target rectangle. The region and target use coordinates
 * that equal canvas coordinates plus the canvas origin. Each draw call hands its rectangle to
 * forEachClip, which shifts it into that space, cuts it to the target and calls back once per
 * region rectangle it meets, with a clip in canvas coordinates. Text, pictures and frames set that
 * clip on the canvas, draw, and then put back the widget clip that getWidgetClip gives.
 */
#include "QV/Tessel/PaintContext.h"

#include "QV/GP/Region.h"
#include "QV/Tessel/Canvas.h"
#include "QV/UIA/Picture.h"

namespace QV::Tessel {

PaintContext::PaintContext(Canvas& canvas, const GP::Region& region, const GP::Rect& target)
    : canvas(canvas), region(region), target(target) {}

// The target is cut to the region's bounding box and shifted back into canvas coordinates; e.g.
// target {10,10,50,50}, extents {0,0,30,30} and origin (10,10) give {10,10,30,30}, then
// {0,0,20,20}.
GP::Rect PaintContext::getWidgetClip() const {
    GP::Rect clip = target;
    clip.intersect(region.extents());
    const UIA::tPoint origin = canvas.getOrigin();
    return clip.moved(-origin.x, -origin.y);
}

void PaintContext::restoreClip() {
    // Back to the widget's own clip, which the paint pass set before the paint began.
    canvas.setClip(getWidgetClip());
}

// Calls draw(clip) once per rectangle of the region that meets rect (canvas coordinates), with
// that rectangle's part of rect within the widget as clip, in canvas coordinates.
template <class Draw>
void PaintContext::forEachClip(const GP::Rect& rect, Draw draw) {
    const UIA::tPoint origin = canvas.getOrigin();
    GP::Rect clipped = rect.moved(origin.x, origin.y);
    clipped.intersect(target);
    // Nothing is drawn when the rectangle misses the target, the region is empty, or the two do
    // not touch.
    if (clipped.isEmpty() || region.extents().isEmpty() || !clipped.overlaps(region.extents())) return;
    auto visit = [&](const GP::Rect& part) {
        GP::Rect clip = part;
        clip.intersect(clipped);
        if (!clip.isEmpty()) draw(clip.moved(-origin.x, -origin.y));
    };
    // A region with no node list is handled as the single rectangle of its extents.
    if (!region.firstNode()) {
        visit(region.extents());
    } else if (clipped.contains(region.extents())) {
        for (const GP::Region::tNode* n = region.firstNode(); n; n = GP::Region::nextNode(n)) visit(n->rect);
    } else {
        // Otherwise the region yields only those rectangles that meet the clipped rectangle.
        for (const GP::Region::tNode* n = region.nextIntersectingRect(nullptr, clipped); n;
             n = region.nextIntersectingRect(n, clipped)) {
            visit(n->rect);
        }
    }
}

void PaintContext::drawRect(const GP::Rect& rect, std::uint32_t fill, std::uint32_t frame) {
    // The top byte of a colour decides whether that part is drawn; when it is zero for both parts,
    // the call does nothing.
    const bool hasFill = (fill >> 24) != 0;
    const bool hasFrame = (frame >> 24) != 0;
    if (!hasFill && !hasFrame) return;
    forEachClip(rect, [&](const GP::Rect& clip) {
        if (hasFill) canvas.fillRectangle(clip, fill);
        if (hasFrame) {
            // The frame is drawn for the whole rect under a canvas clip, so that only the edges
            // falling in this piece appear; the fill can use the piece directly.
            canvas.setClip(clip);
            canvas.drawRectangle(rect, frame);
            restoreClip();
        }
    });
}

void PaintContext::drawText(const GP::String& text, const GP::Rect& rect, const UIA::Font& font,
                            std::uint32_t colour, std::int32_t flags) {
    forEachClip(rect, [&](const GP::Rect& clip) {
        canvas.setClip(clip);
        // The text is laid out against the full rect every time, so each clip piece shows its own
        // part of one layout.
        canvas.drawText(text, rect, font, colour, flags);
        restoreClip();
    });
}

void PaintContext::drawPicture(const GP::Rect& rect, const UIA::Picture& picture, std::int32_t frameIndex) {
    // Non-zero border flags select sliced drawing over the whole rect; otherwise the picture is
    // drawn at the rect's top-left corner.
    const bool sliced = picture.getBorderFlags() != 0;
    forEachClip(rect, [&](const GP::Rect& clip) {
        canvas.setClip(clip);
        if (sliced) {
            canvas.drawPictureSliced(rect, picture, frameIndex, nullptr);
        } else {
            canvas.drawPicture({rect.left, rect.top}, picture, frameIndex, nullptr);
        }
        restoreClip();
    });
}

}  // namespace QV::Tessel
