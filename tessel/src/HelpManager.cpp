#include "QV/Tessel/HelpManager.h"

#include "QV/Tessel/Widget.h"

namespace QV::Tessel {

// Walks up from the hovered widget to the first widget or ancestor with a non-negative helpId,
// then shows that id's text for the hovered widget. When no widget carries an id, or the id has no
// text, the help is hidden.
void HelpManager::onHover(Widget& widget) {
    const Widget* carrier = &widget;
    while (carrier && carrier->helpId < 0) carrier = carrier->getParent();
    if (!carrier) {
        hideHelp();
        return;
    }
    const auto it = texts_.find(static_cast<std::uint32_t>(carrier->helpId));
    if (it == texts_.end()) {
        hideHelp();
        return;
    }
    showHelp(widget, it->second);
}

}  // namespace QV::Tessel
