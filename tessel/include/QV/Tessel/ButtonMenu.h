#pragma once
// A button that opens a pop-up menu of its menu model below itself on a press and closes it on
// the next press. The button stays selected while its menu is open.
#include "QV/Tessel/Button.h"
#include "QV/Tessel/Lifetime.h"
#include "QV/Tessel/MenuBar.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace QV::Tessel {

class PopupMenu;

class ButtonMenu : public Button {
public:
    ButtonMenu();
    ~ButtonMenu() override;

    const GP::String& getClass() const override;
    // "menu-offset-x" and "menu-offset-y", then the button's style.
    void applyStyle() override;

    const std::shared_ptr<MenuBar>& getMenuBar() const { return menu_; }
    // The pop-up menu tells the chosen item's name; shown only with showChosenItem.
    void setChosenText(const GP::String& text);
    // Bound to the button's press: opens the menu, or closes the open one.
    void onButtonPressed(const tSignalData& data);
    // The open menu, or null; the menu clears it when it goes.
    PopupMenu* getPopupMenu() const { return popup_; }
    std::int32_t getMenuOffsetX() const { return offsetX_; }
    std::int32_t getMenuOffsetY() const { return offsetY_; }

    // Called just before the menu is built; screens refill the menu model here.
    std::function<void(const tSignalData&)> onBeforeOpen;

private:
    friend class PopupMenu;
    // The open menu is going away.
    void menuClosed();

    std::shared_ptr<MenuBar> menu_;
    PopupMenu* popup_ = nullptr;
    std::int32_t offsetX_ = 0;
    std::int32_t offsetY_ = 0;
    Lifetime lifetime_;

public:
    bool showChosenItem = false;
};

}  // namespace QV::Tessel
