#pragma once
// The plain text panel.
#include "QV/Tessel/TextPanel.h"

namespace QV::Tessel {

class Label : public TextPanel<Label> {
public:
    Label() = default;
    ~Label() override;

    const GP::String& getClass() const override;

    // Paints background and text, shows the text and sets the style class (null keeps it).
    Label* init(const GP::String& text, const char* styleClass);
};

}  // namespace QV::Tessel
