#pragma once
// Paints a widget from its computed style: the background fill and frame, the skin picture (one
// frame of a strip, nine-sliced when it has borders) and a text. The computed style is looked up
// through the library's style service at every draw, so a drawer never holds on to a record that
// a change of the service or of the sheets could take away.
#include "QV/GP/Rect.h"
#include "QV/GP/String.h"
#include "QV/Tessel/WidgetTemplate.h"
#include "QV/UIA/TextFitter.h"

#include <cstdint>
#include <functional>

namespace QV::Tessel {

class ComputedStyle;
class PaintContext;
class Widget;

class PanelDrawer {
public:
    // May change the animation index before a picture is drawn.
    using AnimationHook = std::function<void(std::int32_t& index)>;
    enum eLayer : int { Background = 0, Foreground = 2 };

    PanelDrawer() = default;

    // Layer 0 over the widget's whole rectangle.
    void drawBackground(const Widget& widget, PaintContext& context) const;
    // rect in the widget's own coordinates.
    void drawLayer(const Widget& widget, const GP::Rect& rect, int layer, PaintContext& context) const;
    void drawText(const Widget& widget, const GP::String& text, const GP::Rect& rect, PaintContext& context,
                  std::int32_t flags) const;
    // The text in the inner rectangle with the style's alignment.
    void drawTextPanel(const Widget& widget, const GP::String& text, PaintContext& context) const;
    // A text panel: background, then its text.
    template <class TextPanelT>
    void draw(const TextPanelT& panel, PaintContext& context) const {
        drawBackground(panel, context);
        drawTextPanel(panel, panel.getShownText(), context);
    }

    // Gives a plain widget a drawer of its own, by value, as its paint hook (the background
    // only), invalidates it and sets its style class (null keeps it).
    template <class T>
    static T* attachBackground(T* widget, const char* styleClass) {
        PanelDrawer drawer;
        widget->paintHook = [drawer](T& self, PaintContext& context) { drawer.drawBackground(self, context); };
        widget->invalidate(Widget::kAllBits);
        widget->setStyle(styleClass);
        return widget;
    }

    // The widget's computed style now; null without a style service.
    static const ComputedStyle* styleOf(const Widget& widget);

    AnimationHook animationHook;
    UIA::TextFitter textFitter = defaultFitter();
    std::int32_t paletteNumber = 0;

private:
    // Mode 0: every text unchanged.
    static UIA::TextFitter defaultFitter();
};

}  // namespace QV::Tessel
