#pragma once
// The building blocks the control panel's screens share: owned children under their ids, bars,
// labels and buttons made and initialised in one step, and the sections and rows of the pages
// with their style classes.
#include "QV/DRV/GUI/HelpIds.h"
#include "QV/GP/String.h"
#include "QV/Tessel/Bar.h"
#include "QV/Tessel/Button.h"
#include "QV/Tessel/Label.h"

#include <cstdint>

namespace QV::DRV::GUI::DETAIL {

// Style classes of the pages' sections and rows.
inline constexpr const char* kSectionClass = "ControlPanel";
inline constexpr const char* kHeadlineClass = "ControlPanelHeadline";
inline constexpr const char* kCaptionClass = "ControlPanelLabel";
inline constexpr const char* kReadOnlyValueClass = "ControlPanelReadOnlyValue";
inline constexpr const char* kButtonClass = "ControlPanelButton";
inline constexpr const char* kDropdownClass = "ControlPanelDropdown";

template <class T>
T* addOwned(Tessel::Widget& parent, T* child, const char16_t* id) {
    parent.addChild(child, id, true);
    return child;
}

Tessel::Bar* newBar(Tessel::eOrientation orientation, const char* styleClass = nullptr);
Tessel::Label* newLabel(const GP::String& text, const char* styleClass = nullptr);
Tessel::Button* newButton(const GP::String& text, const char* styleClass = nullptr);

// A section: a top-to-bottom bar whose first child is its headline.
Tessel::Bar* newSection(const char16_t* headlineId, const char16_t* headline, Tessel::Label** headlineOut = nullptr);
// A row: a left-to-right bar as high as its content.
Tessel::Bar* newRow();
// The caption after a row's control.
Tessel::Label* addCaption(Tessel::Bar& row, const char16_t* caption);
// A row with a read-only value ("-" until known) and its caption; the value label.
Tessel::Label* addValueRow(Tessel::Bar& section, const char16_t* rowId, const char16_t* valueId,
                           const char16_t* caption, eHelpId helpId);
// A row with a push button and its caption; the button.
Tessel::Button* addButtonRow(Tessel::Bar& section, const char16_t* rowId, const char16_t* buttonId,
                             const char16_t* text, const char16_t* caption, eHelpId helpId);

}  // namespace QV::DRV::GUI::DETAIL
