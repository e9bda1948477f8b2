#include "QV/Tessel/ButtonMenu.h"

#include "QV/Tessel/Pane.h"
#include "QV/Tessel/PopupMenu.h"

namespace QV::Tessel {

ButtonMenu::ButtonMenu() : menu_(std::make_shared<MenuBar>()) {
    onPressed = [this](const tSignalData& data, const UIA::MouseEventData&) { onButtonPressed(data); };
}

ButtonMenu::~ButtonMenu() {
    if (popup_) {
        // Its submenus would be left open with nothing to close them.
        popup_->closeSubmenus();
        popup_->hide();
    }
    delete popup_;  // its destructor clears popup_
    menu_.reset();
    onBeforeOpen = nullptr;
}

const GP::String& ButtonMenu::getClass() const {
    static const GP::String name = u"ButtonMenu";
    return name;
}

void ButtonMenu::applyStyle() {
    offsetX_ = getStyleInt("menu-offset-x", 0);
    offsetY_ = getStyleInt("menu-offset-y", 0);
    Button::applyStyle();
}

void ButtonMenu::setChosenText(const GP::String& text) {
    if (showChosenItem) setText(text);
}

void ButtonMenu::menuClosed() {
    popup_ = nullptr;
    setSelected(false);
}

void ButtonMenu::onButtonPressed(const tSignalData& data) {
    if (data.flag == 0) return;
    if (popup_) {
        popup_->hide();
        // Hiding may have let the menu go already; the menu clears popup_ when it does.
        if (popup_) delete popup_;
        return;
    }
    if (!lifetime_.emit(onBeforeOpen, data)) return;
    Pane* pane = getPane();
    if (!pane) return;
    auto* menu = new PopupMenu(menu_, this);
    popup_ = menu;
    menu->init(getStyle().c_str());
    menu->setWidthFloor(getSize().width);
    menu->popup(*pane, Popup::insetAnchor(getRect(), offsetX_, offsetY_), Popup::Below);
    setSelected(true);
}

}  // namespace QV::Tessel
