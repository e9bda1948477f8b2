/*
 * Paints a widget's panel from its computed style: a background layer of fill, frame and optional
 * picture, and foreground text fitted to the available width. The style is fetched from the
 * library context's style service on every call, and without either nothing is drawn. Colours are
 * looked up per layer with paletteNumber, and all drawing goes through PaintContext, so it stays
 * within the repaint region and the widget's target.
 */
#include "QV/Tessel/PanelDrawer.h"

#include "QV/Tessel/ComputedStyle.h"
#include "QV/Tessel/LibraryContext.h"
#include "QV/Tessel/PaintContext.h"
#include "QV/Tessel/StyleService.h"
#include "QV/Tessel/Widget.h"
#include "QV/UIA/Font.h"
#include "QV/UIA/Picture.h"

namespace QV::Tessel {
namespace {

// Shrinks a rectangle by its margins; e.g. {0,0,100,40} with margins of 4 gives {4,4,96,36}.
GP::Rect inset(GP::Rect r, const tMargins& m) {
    r.left += m.left;
    r.top += m.top;
    r.right -= m.right;
    r.bottom -= m.bottom;
    return r;
}

// The widget's own rectangle in local coordinates, starting at the origin.
GP::Rect ownRect(const Widget& widget) { return {0, 0, widget.getSize().width, widget.getSize().height}; }

}  // namespace

UIA::TextFitter PanelDrawer::defaultFitter() {
    UIA::TextFitter fitter;
    fitter.mode = 0;
    return fitter;
}

const ComputedStyle* PanelDrawer::styleOf(const Widget& widget) {
    LibraryContext* library = LibraryContext::instance();
    StyleService* service = library ? library->getStyleService() : nullptr;
    return service ? service->getComputedStyle(widget) : nullptr;
}

void PanelDrawer::drawBackground(const Widget& widget, PaintContext& context) const {
    drawLayer(widget, ownRect(widget), Background, context);
}

void PanelDrawer::drawLayer(const Widget& widget, const GP::Rect& rect, int layer, PaintContext& context) const {
    const ComputedStyle* style = styleOf(widget);
    if (!style) return;
    // Fill and frame come from the same layer; when both are zero, drawRect is not called at all.
    const std::uint32_t fill = style->getColor(layer, false, paletteNumber);
    const std::uint32_t frame = style->getColor(layer, true, paletteNumber);
    if (fill || frame) context.drawRect(rect, fill, frame);
    // Only the background layer carries a picture.
    if (layer != Background) return;
    const UIA::Picture* picture = style->getPicture();
    if (!picture) return;
    // Depending on the style, the picture covers the whole rect or the rect inset by the widget's
    // margins.
    GP::Rect pictureRect = style->getPictureIncludesMargin() ? rect : inset(rect, widget.getMargins());
    std::int32_t frameIndex = style->getAnimationIndex();
    // When set, animationHook is called with the style's frame index before the picture is drawn.
    if (animationHook) animationHook(frameIndex);
    const Property::tPoint displacement = style->getPictureDisplacement();
    pictureRect = pictureRect.moved(displacement.x, displacement.y);
    context.drawPicture(pictureRect, *picture, frameIndex);
}

void PanelDrawer::drawText(const Widget& widget, const GP::String& text, const GP::Rect& rect, PaintContext& context,
                           std::int32_t flags) const {
    const ComputedStyle* style = styleOf(widget);
    if (!style) return;
    const std::uint32_t colour = style->getColor(Foreground, false, paletteNumber);
    const UIA::Font* font = style->getFont();
    // Text is drawn only when the style gives both a non-zero colour and a font.
    if (!colour || !font) return;
    GP::String fitted;
    // Text is fitted to the rect's width before the displacement moves the drawing rectangle.
    UIA::TextFitter::fitWithFont(textFitter, fitted, text, *font, rect.right - rect.left);
    const Property::tPoint displacement = style->getTextDisplacement();
    context.drawText(fitted, rect.moved(displacement.x, displacement.y), *font, colour, flags);
}

void PanelDrawer::drawTextPanel(const Widget& widget, const GP::String& text, PaintContext& context) const {
    const ComputedStyle* style = styleOf(widget);
    if (!style) return;
    // The text goes inside the widget's own rectangle less its margins, aligned by the style's
    // alignment flags.
    drawText(widget, text, inset(ownRect(widget), widget.getMargins()), context, style->getAlignment());
}

}  // namespace QV::Tessel
