/*
 * Builds the panel hidden, closes it on any click on it, and takes Esc key-downs before the
 * button's own key handling, which gets every other key.
 */
#include "AboutPanel.h"

#include "QV/UIA/Keys.h"

namespace QV::DRV::GUI::DETAIL {

AboutPanel::AboutPanel() {
    init(u"", nullptr);
    setFlag(Floating, true);
    setFlag(Focusable, true);
    setVisible(false);
    onClicked = [this](const tSignalData&) { close(); };
}

void AboutPanel::open() {
    setVisible(true);
    takeFocus();
}

bool AboutPanel::close() {
    if (!isVisible()) return false;
    dropFocus();
    setVisible(false);
    return true;
}

bool AboutPanel::onKey(int event, const UIA::KeyEventData& data) {
    // The key code is masked before the compare, so bits outside the key itself do not hide an
    // Esc.
    if (event == +UIA::eEvent::KeyDown && (data.keyCode & UIA::kKeyCodeMask) == +UIA::eKey::Escape) {
        close();
        return true;
    }
    return Button::onKey(event, data);
}

}  // namespace QV::DRV::GUI::DETAIL
