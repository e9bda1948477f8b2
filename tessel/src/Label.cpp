/*
 * A text label widget. Its init binds the panel drawer, invalidates every bit, sets the text and
 * then the style class, and returns this for chaining.
 */
#include "QV/Tessel/Label.h"

namespace QV::Tessel {

Label::~Label() = default;

const GP::String& Label::getClass() const {
    static const GP::String name = u"Label";
    return name;
}

Label* Label::init(const GP::String& text, const char* styleClass) {
    bindPanelDrawer();
    invalidate(kAllBits);
    setText(text);
    setStyle(styleClass);
    return this;
}

}  // namespace QV::Tessel
