#pragma once
// The menu model of a button menu and its pop-up menus: an ordered list of items, each an
// action, a submenu or a separator. Screens fill it (and clear the list directly) before the
// menu opens.
#include "QV/GP/String.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace QV::Tessel {

class Button;

class MenuBar {
public:
    enum eKind : std::int32_t { Item = 0, Submenu = 1, Separator = 2 };

    struct tMenuItem {
        eKind kind = Item;
        GP::String name;
        // Run when the item is chosen, after every menu of the chain has closed.
        std::function<void()> callback;
        // For a submenu item.
        std::shared_ptr<MenuBar> submenu;
        // A disabled item's row is neither enabled nor focusable.
        bool enabled = true;
        // The item that shows the value in use: a menu opens with its row marked.
        bool current = false;
    };

    // Appends an enabled item without submenu; the reference lives until the list changes.
    tMenuItem& addItem(const GP::String& name, std::function<void()> callback);

    std::vector<tMenuItem> items;
    // Called with the row and the item index after a pop-up menu has configured that row.
    std::function<void(Button& row, std::int32_t index)> onItemShown;
};

}  // namespace QV::Tessel
