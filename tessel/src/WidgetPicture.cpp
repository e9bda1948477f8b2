/*
 * Sizes a widget from its style picture and resolves its font, both through the widget's style
 * lookups. applyStylePicture fixes the minimum and maximum size in each direction the picture
 * cannot stretch, and getFont prefers a style "font" value over the library context's default
 * font.
 */
#include "QV/Tessel/LibraryContext.h"
#include "QV/Tessel/Pane.h"
#include "QV/Tessel/StyleService.h"
#include "QV/Tessel/Widget.h"
#include "QV/UIA/FontDescription.h"
#include "QV/UIA/Picture.h"

#include <algorithm>

namespace QV::Tessel {

// A picture that cannot stretch in a direction fixes the widget's size in it to the frame size.
void Widget::applyStylePicture() {
    UIA::Picture* picture = getStylePicture("picture", nullptr);
    if (!picture) return;
    const bool includesMargin = getStyleFlag("picture-includes-margin", false);
    const std::int32_t flags = picture->getBorderFlags();
    // Worked: a frame 20 high, margins 3 and 2 and no picture-includes-margin give a minimum and
    // maximum height of 25, clamped into 0..kMaxStyleLength.
    if (!(flags & UIA::PictureProperties::TopBottom)) {
        std::int32_t height = picture->getFrameHeight();
        if (!includesMargin) height += margins_.top + margins_.bottom;
        minimumSize_.height = maximumSize_.height = std::clamp(height, 0, kMaxStyleLength);
    }
    if (!(flags & UIA::PictureProperties::LeftRight)) {
        std::int32_t width = picture->getFrameWidth();
        if (!includesMargin) width += margins_.left + margins_.right;
        minimumSize_.width = maximumSize_.width = std::clamp(width, 0, kMaxStyleLength);
    }
}

UIA::Font* Widget::getFont() const {
    if (const Property* value = findStyleValue(*this, "font")) {
        StyleService& service = *styleService();
        // A "no" value yields null instead of the default font. A value that is neither "no" nor a
        // font falls through to the default.
        if (service.isNo(*value)) return nullptr;
        UIA::Font* font = nullptr;
        if (service.asFont(*value, font)) return font;
    }
    LibraryContext* context = LibraryContext::instance();
    return context ? context->getFont(UIA::FontDescription::getDefault()) : nullptr;
}

StyleSheet* Widget::getPaneStyleSheet() const { return pane_ ? pane_->getStyleSheet() : nullptr; }

}  // namespace QV::Tessel
