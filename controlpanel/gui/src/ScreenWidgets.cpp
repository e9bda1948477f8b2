/*
 * Builds the pages' widgets. Each factory creates a widget and initialises it in one expression,
 * and the section and row helpers hang new widgets on a parent through addOwned, which passes true
 * as addChild's last argument.
 */
#include "ScreenWidgets.h"

#include "QV/DRV/GUI/ModelTraits.h"

namespace QV::DRV::GUI::DETAIL {

Tessel::Bar* newBar(Tessel::eOrientation orientation, const char* styleClass) {
    return (new Tessel::Bar())->init(orientation, styleClass);
}

Tessel::Label* newLabel(const GP::String& text, const char* styleClass) {
    return (new Tessel::Label())->init(text, styleClass);
}

Tessel::Button* newButton(const GP::String& text, const char* styleClass) {
    return (new Tessel::Button())->init(text, styleClass);
}

Tessel::Bar* newSection(const char16_t* headlineId, const char16_t* headline, Tessel::Label** headlineOut) {
    Tessel::Bar* section = newBar(Tessel::TopToBottom, kSectionClass);
    // The headline is the section's first child, so rows added later follow it.
    Tessel::Label* label = addOwned(*section, newLabel(headline, kHeadlineClass), headlineId);
    if (headlineOut) *headlineOut = label;
    return section;
}

Tessel::Bar* newRow() {
    auto* row = new Tessel::Bar();
    row->fitAcrossToContent();
    return row->init(Tessel::LeftToRight, nullptr);
}

Tessel::Label* addCaption(Tessel::Bar& row, const char16_t* caption) {
    return addOwned(row, newLabel(caption, kCaptionClass), u"label");
}

Tessel::Label* addValueRow(Tessel::Bar& section, const char16_t* rowId, const char16_t* valueId,
                           const char16_t* caption, eHelpId helpId) {
    Tessel::Bar* row = addOwned(section, newRow(), rowId);
    // The value starts as "-" until a real one is set. It carries the help id, so help is found
    // from the value, not from the caption.
    Tessel::Label* value = addOwned(*row, newLabel(noValueText(), kReadOnlyValueClass), valueId);
    value->helpId = helpId;
    // The caption is added after the control, so a left-to-right row shows the control first.
    addCaption(*row, caption);
    return value;
}

Tessel::Button* addButtonRow(Tessel::Bar& section, const char16_t* rowId, const char16_t* buttonId,
                             const char16_t* text, const char16_t* caption, eHelpId helpId) {
    Tessel::Bar* row = addOwned(section, newRow(), rowId);
    Tessel::Button* button = addOwned(*row, newButton(text, kButtonClass), buttonId);
    button->helpId = helpId;
    addCaption(*row, caption);
    return button;
}

}  // namespace QV::DRV::GUI::DETAIL
