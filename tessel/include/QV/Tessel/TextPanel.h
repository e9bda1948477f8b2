#pragma once
// The class template of widgets that show one text: keeps the text, can size the widget to it
// and break it at words to the widget's width, and paints background and text through its own
// panel drawer.
#include "QV/GP/String.h"
#include "QV/Tessel/PanelDrawer.h"
#include "QV/Tessel/WidgetTemplate.h"
#include "QV/UIA/Font.h"

#include <algorithm>
#include <cstdint>

namespace QV::Tessel {

// The width of the text's widest line ('\n' separates lines); 0 without a font.
std::int32_t getWidestLineWidth(const UIA::Font* font, const GP::String& text);
// Lines of the text: one more than its line feeds.
std::int32_t countLines(const GP::String& text);
// The text broken at word boundaries into lines no wider than width (its own line feeds stay);
// unchanged without a font or without room.
GP::String wrapText(const UIA::Font* font, const GP::String& text, std::int32_t width);

template <class T>
class TextPanel : public WidgetTemplate<T> {
public:
    TextPanel() = default;
    ~TextPanel() override = default;

    void applyStyle() override {
        Widget::applyStyle();
        fitToText();
    }

    const GP::String& getText() const { return text_; }
    // A new text invalidates the widget; the size follows the text in every case.
    void setText(const GP::String& text) {
        if (text != text_) {
            text_ = text;
            this->invalidate(Widget::kAllBits);
        }
        fitToText();
    }

    // While autoSize is set: the size becomes the text's widest line and its lines, margins
    // included (minimum and maximum sizes still apply). A wrapping panel held narrower than its
    // text by its maximum width takes the width of its widest wrapped line.
    void fitToText() {
        if (!autoSize) return;
        const tMargins& m = this->getMargins();
        const std::int32_t width = m.left + getWidestLineWidth(this->getFont(), text_) + m.right;
        this->setSize({width, this->getSize().height});
        if (wordWrap) {
            const std::int32_t wrapped = m.left + getWidestLineWidth(this->getFont(), getShownText()) + m.right;
            this->setSize({wrapped, this->getSize().height});
        }
        this->setSize({this->getSize().width, getTextHeight(text_)});
    }

    // The height the panel needs for a text: its lines as shown, margins included.
    std::int32_t getTextHeight(const GP::String& text) const {
        const UIA::Font* font = this->getFont();
        const std::int32_t lineHeight = font ? font->getLineHeight() : 0;
        const tMargins& m = this->getMargins();
        const std::int64_t lines = countLines(wordWrap ? layOut(text) : text);
        const std::int64_t height = std::int64_t{m.top} + lines * lineHeight + m.bottom;
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(height, INT32_MIN, INT32_MAX));
    }

    // The text as it is drawn: broken into lines that fit the inner width while wordWrap is set.
    GP::String getShownText() const { return wordWrap ? layOut(text_) : text_; }

    PanelDrawer& getPanelDrawer() { return drawer_; }

    bool autoSize = false;
    // Set: lines wider than the inner width break at word boundaries.
    bool wordWrap = false;

protected:
    // The paint hook drawing background and text with this panel's drawer.
    void bindPanelDrawer() {
        this->paintHook = [this](T& self, PaintContext& context) { drawer_.draw(self, context); };
    }

    GP::String text_;
    PanelDrawer drawer_;

private:
    GP::String layOut(const GP::String& text) const {
        const tMargins& m = this->getMargins();
        return wrapText(this->getFont(), text, this->getSize().width - m.left - m.right);
    }
};

}  // namespace QV::Tessel
