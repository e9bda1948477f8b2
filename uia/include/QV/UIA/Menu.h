#pragma once
// Menus: small handle classes over a Win32 menu, with items, sub-menus, separators, lookup by
// command id anywhere in a menu tree, check marks, greying, and accelerator texts.
#include "QV/GP/String.h"

#include <windef.h>

#include <cstdint>

namespace QV::UIA {

class Application;

// Flags of insertItem.
enum class eMenuItemFlags : std::uint32_t { Disabled = 1, Checked = 2, MenuBreak = 4, Default = 8 };
constexpr std::uint32_t operator+(eMenuItemFlags f) { return static_cast<std::uint32_t>(f); }

// Kinds of getItemKind.
enum class eMenuItemKind : int { Item = 0, SubMenu = 1, Separator = 2 };

// A menu handle; copying copies the handle. It never destroys the menu except through destroy.
// Positions are zero-based; a negative position appends.
class HMenu {
public:
    HMenu() = default;
    explicit HMenu(HMENU handle) : handle_(handle) {}
    virtual ~HMenu() = default;

    HMENU getHandle() const { return handle_; }

    std::uint32_t getItemId(int position) const;
    eMenuItemKind getItemKind(int position) const;
    int getItemCount() const;
    HMenu getSubMenu(int position) const;

    // Each returns the position of the new item (the item count after it when appending).
    int insertSubMenu(int position, const char16_t* text, const HMenu& subMenu);
    int insertSeparator(int position);
    // key: an accelerator key code (eKey with eModifier bits), 0 for none; its text follows a tab.
    int insertItem(int position, const char16_t* text, std::uint32_t commandId, std::uint32_t flags = 0,
                   std::uint32_t key = 0);

    // Depth first, in item order; the first match wins.
    bool findCommand(std::uint32_t commandId, HMenu& menu, int& position) const;
    // The previous state, or -1 when the command exists nowhere.
    int checkItem(std::uint32_t commandId, bool checked);
    int enableItem(std::uint32_t commandId, bool enabled);
    bool destroy();

protected:
    HMENU handle_ = nullptr;
};

class HMenuBar : public HMenu {
public:
    using HMenu::HMenu;
    bool create();
};

class HPopupMenu : public HMenu {
public:
    using HMenu::HMenu;
};

// Owns its menu: destroys it when destroyed. Once its handle is inserted as a sub-menu, the
// parent owns it: release it first.
class PopupMenu : public HPopupMenu {
public:
    PopupMenu() = default;
    PopupMenu(const PopupMenu&) = delete;
    PopupMenu& operator=(const PopupMenu&) = delete;
    ~PopupMenu() override;
    bool create();
    // Gives up the handle without destroying the menu.
    HMENU release();
};

// The payload of CommandState (and of MenuOpening with command id -1).
struct tMenuCommand {
    std::uint32_t commandId = 0;
    HMenu menu;

    void enable(bool enabled) { menu.enableItem(commandId, enabled); }
    void check(bool checked) { menu.checkItem(commandId, checked); }
};

// Fills the application's accelerators from the item data of a menu tree (breadth first).
void collectAccelerators(Application& application, const HMenu& menu);

// Appends the text of an accelerator key ("Ctrl+Shift+F5"); false for no key.
bool getAcceleratorText(GP::String& text, std::uint32_t key);

}  // namespace QV::UIA
