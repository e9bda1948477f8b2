/*
 * Builds a menu item from a name and a callback, appends it to the bar's items, and returns a
 * reference to the stored item.
 */
#include "QV/Tessel/MenuBar.h"

namespace QV::Tessel {

MenuBar::tMenuItem& MenuBar::addItem(const GP::String& name, std::function<void()> callback) {
    tMenuItem item;
    item.name = name;
    item.callback = std::move(callback);
    items.push_back(std::move(item));
    return items.back();
}

}  // namespace QV::Tessel
