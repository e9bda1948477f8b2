#pragma once
// A pop-up that shows a menu model as a vertical list of buttons, opens submenus to the right of
// their rows, follows the keyboard, and closes the whole chain of open menus when an item is
// chosen or the user presses outside. One row is lit, the focused one: a root menu opens with the
// current item's row focused, and the focus goes where the keyboard or a moving pointer takes
// it (a resting pointer lights nothing). A press on the menu's button, dragged onto an item's
// row and released there, chooses that item. A menu lives only while it is open: every way of closing
// it deletes it. Menus of a chain point to each other with plain pointers that each menu clears
// on both sides when it goes.
#include "QV/Tessel/MenuBar.h"
#include "QV/Tessel/Popup.h"
#include "QV/Tessel/Vector.h"

#include <cstdint>
#include <memory>

namespace QV::Tessel {

class Button;
class ButtonMenu;

class PopupMenu : public Popup {
public:
    static constexpr std::int32_t kDefaultSubmenuDelay = 7;

    // A root menu, opened by its button.
    PopupMenu(std::shared_ptr<MenuBar> items, ButtonMenu* owner);
    // A submenu of parent.
    PopupMenu(std::shared_ptr<MenuBar> items, PopupMenu* parent);
    ~PopupMenu() override;

    const GP::String& getClass() const override;
    void layout() override;
    void onShowChanged(bool shown) override;
    // Esc closes this menu (a submenu hands the keyboard back to its parent).
    bool onKey(int event, const UIA::KeyEventData& data) override;
    void applyStyle() override;
    bool filterEvent(Widget* target, int event, const UIA::MouseEventData& data) override;
    // The whole chain closes.
    void cancel() override { closeMenuTree(); }
    // The button of the chain's root menu.
    const Widget* getOpenedBy() const override;

    PopupMenu* init(const char* styleClass);
    // The least width the menu keeps whatever its style says (a sheet may widen it, never make
    // it narrower): a root menu is never narrower than its button.
    void setWidthFloor(std::int32_t width);
    void openSubmenu(std::shared_ptr<MenuBar> items, Button* row);
    // Closes (and deletes) the open submenu and its own; whether one was open.
    bool closeSubmenus();
    // From any menu of a chain: closes and deletes every menu of it.
    void closeMenuTree();

    Vector<Button>* getList() const { return list_; }
    PopupMenu* getOpenSubmenu() const { return openSubmenu_; }
    PopupMenu* getParentMenu() const { return parent_; }
    Button* getOpener() const { return opener_; }
    ButtonMenu* getOwner() const { return owner_; }
    std::int32_t getSubmenuDelay() const { return submenuDelay_; }

private:
    void build();
    void initRow(Button& row);
    void configureRow(Button& row, std::uint32_t index);
    void onItemActivated(std::uint32_t index);
    // The item row of this menu that the widget is, or -1.
    std::int32_t itemRowOf(const Widget* widget) const;
    // The pointer moved onto the widget: an item or submenu row of this menu takes the focus,
    // unless a submenu of it is open.
    void followPointer(Widget* target);
    // A release of the press that opened the menu on its button: over an item's row, chooses it
    // (which deletes the menu); true when it did.
    bool chooseOnRelease(Widget* target, int event, const UIA::MouseEventData& data);
    void onRowEntered(const Button* row);
    // The list takes the keyboard focus and this menu filters the pane's mouse events again.
    void reactivate();
    void unlink();
    void keepWidthFloor();

    std::shared_ptr<MenuBar> items_;
    Vector<Button>* list_ = nullptr;
    PopupMenu* openSubmenu_ = nullptr;
    Button* opener_ = nullptr;
    PopupMenu* parent_ = nullptr;
    ButtonMenu* owner_ = nullptr;
    std::int32_t offsetX_ = 0;
    std::int32_t offsetY_ = 0;
    std::int32_t submenuDelay_ = kDefaultSubmenuDelay;
    std::int32_t widthFloor_ = 0;
};

}  // namespace QV::Tessel
