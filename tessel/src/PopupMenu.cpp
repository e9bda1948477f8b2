#include "QV/Tessel/PopupMenu.h"

#include "QV/Tessel/Button.h"
#include "QV/Tessel/ButtonMenu.h"
#include "QV/Tessel/Pane.h"
#include "QV/UIA/Keys.h"

#include <algorithm>

namespace QV::Tessel {
namespace {

using UIA::kKeyCodeMask;

// A maximum less the margins; 0 (no maximum) stays 0.
std::int32_t maxLess(std::int32_t maximum, std::int32_t margins) {
    return maximum > 0 ? std::max(maximum - margins, 1) : 0;
}

void setRowAttributes(Button& row, bool separator, bool submenu) {
    row.setAttribute("isSeparator", separator ? u"true" : u"false");
    row.setAttribute("isSubMenu", submenu ? u"true" : u"false");
}

}  // namespace

PopupMenu::PopupMenu(std::shared_ptr<MenuBar> items, ButtonMenu* owner)
    : Popup(DeleteOnClose), items_(std::move(items)), owner_(owner) {
    build();
}

PopupMenu::PopupMenu(std::shared_ptr<MenuBar> items, PopupMenu* parent)
    : Popup(DeleteOnClose), items_(std::move(items)), parent_(parent) {
    if (parent) submenuDelay_ = parent->submenuDelay_;
    build();
}

PopupMenu::~PopupMenu() { unlink(); }

// Every link to and from this menu is cleared, so no menu, row or button is left pointing at it.
void PopupMenu::unlink() {
    if (openSubmenu_) {
        openSubmenu_->parent_ = nullptr;
        openSubmenu_->opener_ = nullptr;
        openSubmenu_ = nullptr;
    }
    if (owner_) {
        owner_->menuClosed();
        owner_ = nullptr;
    }
    if (parent_) {
        if (opener_) opener_->setSelected(false);
        if (parent_->openSubmenu_ == this) parent_->openSubmenu_ = nullptr;
        parent_ = nullptr;
    }
    opener_ = nullptr;
    items_.reset();
}

const GP::String& PopupMenu::getClass() const {
    static const GP::String name = u"PopupMenu";
    return name;
}

void PopupMenu::build() {
    list_ = createButtonVector();
    list_->init(VerticalAxis, nullptr);
    addChild(list_, u"menuitemlist", true);
    list_->getItemCount = [this] { return items_ ? static_cast<std::int32_t>(items_->items.size()) : 0; };
    list_->initRow = [this](Button& row) { initRow(row); };
    list_->configure = [this](Button& row, std::uint32_t index) { configureRow(row, index); };
    list_->getRowsBar()->fitToContent();
    list_->layoutHook = &Bar::fitBoth;
    list_->invalidateLayout();
    list_->setStretchIndex(-1);
    list_->setRowPerItem(true);
    setStyle(nullptr);
    setFlag(Focusable, true);
    if (parent_) setAttribute("isSubMenu", u"true");
}

PopupMenu* PopupMenu::init(const char* styleClass) {
    Popup::init(styleClass);
    list_->init(VerticalAxis, styleClass);
    list_->setMinSize({1, 1});
    return this;
}

void PopupMenu::setWidthFloor(std::int32_t width) {
    widthFloor_ = width;
    keepWidthFloor();
}

// The style's size limits replace the ones set in code, so the floor is laid on them again.
void PopupMenu::keepWidthFloor() {
    const tSize min = getMinSize();
    const tSize max = getMaxSize();
    if (max.width > 0 && max.width < widthFloor_) setMaxSize({widthFloor_, max.height});
    if (min.width < widthFloor_) setMinSize({widthFloor_, min.height});
}

void PopupMenu::initRow(Button& row) {
    row.autoSize = true;
    row.init(u"", getStyle().c_str());
    row.keyActivation = Button::EnterClicks;
    // The focus is the one lit row; the pointer lights a row by moving the focus onto it.
    row.setHoverHighlight(false);
}

void PopupMenu::configureRow(Button& row, std::uint32_t index) {
    if (!items_ || index >= items_->items.size()) return;
    const MenuBar::tMenuItem& item = items_->items[index];
    Button* const rowPointer = &row;
    row.onEntered = [this, rowPointer] { onRowEntered(rowPointer); };
    switch (item.kind) {
    case MenuBar::Submenu: {
        const std::shared_ptr<MenuBar> submenu = item.submenu;
        row.onClicked = [this, submenu, rowPointer](const Button::tSignalData&) { openSubmenu(submenu, rowPointer); };
        row.onHoverTimeout = [this, submenu, rowPointer] { openSubmenu(submenu, rowPointer); };
        row.setFlag(Focusable, true);
        setRowAttributes(row, false, true);
        break;
    }
    case MenuBar::Separator:
        row.onClicked = nullptr;
        row.onHoverTimeout = [this] { closeSubmenus(); };
        row.setFlag(Focusable, false);
        setRowAttributes(row, true, false);
        break;
    case MenuBar::Item:
    default:
        row.onClicked = [this, index](const Button::tSignalData&) { onItemActivated(index); };
        row.onHoverTimeout = [this] { closeSubmenus(); };
        row.setFlag(Focusable, item.enabled);
        row.setEnabled(item.enabled);
        setRowAttributes(row, false, false);
        break;
    }
    row.hoverDelay = submenuDelay_;
    row.setText(item.name);
    if (items_->onItemShown) items_->onItemShown(row, static_cast<std::int32_t>(index));
}

void PopupMenu::onRowEntered(const Button* row) {
    if (openSubmenu_ && openSubmenu_->opener_) openSubmenu_->opener_->setSelected(openSubmenu_->opener_ == row);
}

void PopupMenu::openSubmenu(std::shared_ptr<MenuBar> items, Button* row) {
    if (openSubmenu_) {
        if (openSubmenu_->opener_ == row) return;
        closeSubmenus();
    }
    Pane* pane = getPane();
    if (!pane || !row) return;
    auto* submenu = new PopupMenu(std::move(items), this);
    openSubmenu_ = submenu;
    submenu->init(getStyle().c_str());
    submenu->popup(*pane, insetAnchor(row->getRect(), offsetX_, offsetY_), RightOf);
    submenu->opener_ = row;
    row->setSelected(true);
}

bool PopupMenu::closeSubmenus() {
    PopupMenu* submenu = openSubmenu_;
    if (!submenu) return false;
    submenu->closeSubmenus();
    if (submenu->opener_) submenu->opener_->setSelected(false);
    submenu->close();  // deletes it; its destructor clears openSubmenu_
    openSubmenu_ = nullptr;
    reactivate();
    return true;
}

void PopupMenu::reactivate() {
    if (!isOpen()) return;
    list_->takeFocus();
    installFilter();
}

void PopupMenu::closeMenuTree() {
    PopupMenu* root = this;
    while (root->parent_) root = root->parent_;
    root->closeSubmenus();
    root->close();
}

const Widget* PopupMenu::getOpenedBy() const {
    const PopupMenu* root = this;
    while (root->parent_) root = root->parent_;
    return root->owner_;
}

void PopupMenu::onItemActivated(std::uint32_t index) {
    if (!items_ || index >= items_->items.size()) return;
    // Every menu of the chain, this one included, is deleted before the callback runs: from
    // here on only locals are used.
    const std::function<void()> callback = items_->items[index].callback;
    if (owner_) owner_->setChosenText(items_->items[index].name);
    hide();
    if (parent_) {
        parent_->closeMenuTree();  // deletes this submenu too
    } else {
        closeSubmenus();
        close();
    }
    if (callback) callback();
}

std::int32_t PopupMenu::itemRowOf(const Widget* widget) const {
    const Bar* rows = list_->getRowsBar();
    if (!widget || widget->getParent() != rows) return -1;
    for (std::int32_t i = 0; i < list_->getRowsUsed(); ++i) {
        if (rows->getChild(i) == widget) return i;
    }
    return -1;
}

// Only the deepest menu of a chain takes the keys, so a menu with a submenu open leaves the
// focus where it is until that submenu closes.
void PopupMenu::followPointer(Widget* target) {
    if (openSubmenu_ || itemRowOf(target) < 0 || !target->hasFlag(Focusable) || !target->isEnabled() || target->hasFocus()) return;
    target->takeFocus();
    list_->updateFocusRow();
}

bool PopupMenu::chooseOnRelease(Widget* target, int event, const UIA::MouseEventData& data) {
    if (event != +UIA::eEvent::MouseButton || data.action != +UIA::eMouseAction::Release ||
        data.button != +UIA::eMouseButton::Left || parent_ || !owner_) {
        return false;
    }
    const Pane* pane = getPane();
    if (!pane || pane->getPressedWidget() != owner_) return false;
    const std::int32_t row = itemRowOf(target);
    if (row < 0 || !items_ || static_cast<std::size_t>(row) >= items_->items.size()) return false;
    const MenuBar::tMenuItem& item = items_->items[static_cast<std::size_t>(row)];
    if (item.kind != MenuBar::Item || !item.enabled) return false;
    onItemActivated(static_cast<std::uint32_t>(row));  // deletes this menu
    return true;
}

bool PopupMenu::filterEvent(Widget* target, int event, const UIA::MouseEventData& data) {
    if (event == +UIA::eEvent::MouseMove || event == +UIA::eEvent::MouseDrag) followPointer(target);
    // The press that opened the menu ends where the pane sees it: the button hears of its release.
    if (chooseOnRelease(target, event, data)) return false;
    if (!parent_ && owner_ && event == +UIA::eEvent::MouseButton && data.action == +UIA::eMouseAction::Release) {
        const Pane* pane = getPane();
        if (pane && pane->getPressedWidget() == owner_) return false;
    }
    if (!target || contains(target)) return false;
    // The deepest submenu filters for the whole chain: its parents let their own events through.
    if (parent_) return parent_->filterEvent(target, event, data);
    if (isPress(event, data)) closeMenuTree();  // deletes this menu
    return true;
}

void PopupMenu::onShowChanged(bool shown) {
    if (!shown) return;
    list_->takeFocus();
    if (!items_) return;
    for (std::size_t i = 0; i < items_->items.size(); ++i) {
        const MenuBar::tMenuItem& item = items_->items[i];
        if (item.current && item.kind == MenuBar::Item && item.enabled) {
            list_->presetFocusRow(static_cast<std::int32_t>(i));
            return;
        }
    }
}

bool PopupMenu::onKey(int event, const UIA::KeyEventData& data) {
    if (event != +UIA::eEvent::KeyDown || (data.keyCode & kKeyCodeMask) != +UIA::eKey::Escape) return false;
    // Closing clears the pane's filter, so the parent takes it back afterwards.
    PopupMenu* parent = parent_;
    close();
    if (parent) parent->reactivate();
    return true;
}

void PopupMenu::layout() {
    const tMargins& listOuter = list_->getOuterMargins();
    list_->setMinSize({std::max(getMinSize().width - listOuter.left - listOuter.right, 1), list_->getMinSize().height});
    Bar* rows = list_->getRowsBar();
    const tMargins& rowsOuter = rows->getOuterMargins();
    rows->setMinSize({std::max(list_->getMinSize().width - rowsOuter.left - rowsOuter.right, 1), rows->getMinSize().height});
    // The list gets the room inside the menu's own margins, so that a menu cut to the pane
    // scrolls its last rows into view rather than under its bottom margin.
    const tSize maximum = getMaxSize();
    const tMargins& own = getMargins();
    list_->setMaxSize({maxLess(maximum.width, own.left + own.right + listOuter.left + listOuter.right),
                       maxLess(maximum.height, own.top + own.bottom + listOuter.top + listOuter.bottom)});
    const tSize listMaximum = list_->getMaxSize();
    rows->setMaxSize({maxLess(listMaximum.width, rowsOuter.left + rowsOuter.right),
                      maxLess(listMaximum.height, rowsOuter.top + rowsOuter.bottom)});
}

void PopupMenu::applyStyle() {
    offsetX_ = getStyleInt("menu-offset-x", 0);
    offsetY_ = getStyleInt("menu-offset-y", 0);
    submenuDelay_ = getStyleInt("submenu-delay", kDefaultSubmenuDelay);
    Popup::applyStyle();
    keepWidthFloor();
}

}  // namespace QV::Tessel
