#include "QV/UIA/Menu.h"

#include "QV/GP/Translator.h"
#include "QV/UIA/Application.h"
#include "QV/UIA/Events.h"
#include "QV/UIA/Keys.h"

#include <windows.h>

#include <deque>
#include <utility>
#include <vector>

namespace QV::UIA {
namespace {

UINT positionArgument(int position) { return position < 0 ? UINT(-1) : static_cast<UINT>(position); }

int insertedAt(const HMenu& menu, int position) { return position < 0 ? menu.getItemCount() : position; }

// The texts of the accelerator keys: English keys of the "keys" translation domain, translated
// when the tables are built on first use.
struct tKeyName {
    std::uint32_t key;
    GP::String text;
};

GP::String keyText(const char* english) {
    static GP::Translator keys("keys");
    return keys.translate(english);
}

const std::vector<tKeyName>& keyNames() {
    static const std::vector<tKeyName> names = [] {
        std::vector<tKeyName> v;
        const std::pair<std::uint32_t, const char*> table[] = {
            {1, "Esc"},   {2, "BkSp"}, {3, "Tab"},   {4, "CapsLock"}, {5, "Enter"}, {6, "Shift"},
            {7, "Ctrl"},  {8, "Ins"},  {9, "Del"},   {10, "Home"},    {11, "End"},  {12, "PgUp"},
            {13, "PgDn"}, {14, "Up"},  {15, "Down"}, {16, "Left"},    {17, "Right"}, {18, "NumLock"},
            {32, "Space"}};
        for (const auto& entry : table) v.push_back({entry.first, keyText(entry.second)});
        for (std::uint32_t f = 1; f <= 12; ++f) v.push_back({0x10000 + f, keyText(("F" + std::to_string(f)).c_str())});
        return v;
    }();
    return names;
}

const std::vector<tKeyName>& modifierNames() {
    static const std::vector<tKeyName> names = {
        {+eModifier::Control, keyText("Ctrl+")}, {+eModifier::Alt, keyText("Alt+")},
        {+eModifier::Shift, keyText("Shift+")},  {+eModifier::Win, keyText("Win+")},
        {+eModifier::Keypad, keyText("Num ")}};
    return names;
}

}  // namespace

std::uint32_t HMenu::getItemId(int position) const { return GetMenuItemID(handle_, position); }

eMenuItemKind HMenu::getItemKind(int position) const {
    const UINT state = GetMenuState(handle_, static_cast<UINT>(position), MF_BYPOSITION);
    if (state & MF_POPUP) return eMenuItemKind::SubMenu;
    if (state & MF_SEPARATOR) return eMenuItemKind::Separator;
    return eMenuItemKind::Item;
}

int HMenu::getItemCount() const { return GetMenuItemCount(handle_); }

HMenu HMenu::getSubMenu(int position) const { return HMenu(GetSubMenu(handle_, position)); }

int HMenu::insertSubMenu(int position, const char16_t* text, const HMenu& subMenu) {
    InsertMenuW(handle_, positionArgument(position), MF_POPUP | MF_BYPOSITION,
                reinterpret_cast<UINT_PTR>(subMenu.getHandle()), text);
    return insertedAt(*this, position);
}

int HMenu::insertSeparator(int position) {
    InsertMenuW(handle_, positionArgument(position), MF_SEPARATOR | MF_BYPOSITION, 0, nullptr);
    return insertedAt(*this, position);
}

int HMenu::insertItem(int position, const char16_t* text, std::uint32_t commandId, std::uint32_t flags,
                      std::uint32_t key) {
    GP::String label = text ? text : u"";
    GP::String accelerator;
    if (getAcceleratorText(accelerator, key)) label += u"\t" + accelerator;
    MENUITEMINFOW mii{};
    mii.cbSize = sizeof mii;
    mii.fMask = MIIM_STATE | MIIM_ID | MIIM_DATA | MIIM_STRING | MIIM_FTYPE;
    mii.fType = (flags & +eMenuItemFlags::MenuBreak) ? MFT_MENUBREAK : MFT_STRING;
    if (flags & +eMenuItemFlags::Disabled) mii.fState |= MFS_GRAYED;
    if (flags & +eMenuItemFlags::Checked) mii.fState |= MFS_CHECKED;
    if (flags & +eMenuItemFlags::Default) mii.fState |= MFS_DEFAULT;
    mii.wID = commandId;
    mii.dwItemData = key;
    mii.dwTypeData = label.data();
    InsertMenuItemW(handle_, positionArgument(position), TRUE, &mii);
    return insertedAt(*this, position);
}

bool HMenu::findCommand(std::uint32_t commandId, HMenu& menu, int& position) const {
    const int count = getItemCount();
    for (int i = 0; i < count; ++i) {
        switch (getItemKind(i)) {
        case eMenuItemKind::SubMenu:
            if (getSubMenu(i).findCommand(commandId, menu, position)) return true;
            break;
        case eMenuItemKind::Item:
            if (getItemId(i) == commandId) {
                menu = *this;
                position = i;
                return true;
            }
            break;
        case eMenuItemKind::Separator: break;
        }
    }
    return false;
}

int HMenu::checkItem(std::uint32_t commandId, bool checked) {
    const UINT mark = checked ? MF_CHECKED : MF_UNCHECKED;
    DWORD result = CheckMenuItem(handle_, commandId, MF_BYCOMMAND | mark);
    if (result == DWORD(-1)) {
        HMenu menu;
        int position = 0;
        if (findCommand(commandId, menu, position))
            result = CheckMenuItem(menu.getHandle(), static_cast<UINT>(position), MF_BYPOSITION | mark);
    }
    return static_cast<int>(result);
}

int HMenu::enableItem(std::uint32_t commandId, bool enabled) {
    return EnableMenuItem(handle_, commandId, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
}

bool HMenu::destroy() {
    const bool result = DestroyMenu(handle_) != FALSE;
    handle_ = nullptr;
    return result;
}

bool HMenuBar::create() {
    handle_ = CreateMenu();
    return handle_ != nullptr;
}

PopupMenu::~PopupMenu() {
    if (handle_) DestroyMenu(handle_);
}

bool PopupMenu::create() {
    handle_ = CreatePopupMenu();
    return handle_ != nullptr;
}

HMENU PopupMenu::release() { return std::exchange(handle_, nullptr); }

void collectAccelerators(Application& application, const HMenu& menu) {
    std::deque<HMENU> pending{menu.getHandle()};
    while (!pending.empty()) {
        HMENU current = pending.front();
        pending.pop_front();
        const int count = GetMenuItemCount(current);
        for (int i = 0; i < count; ++i) {
            MENUITEMINFOW mii{};
            mii.cbSize = sizeof mii;
            mii.fMask = MIIM_SUBMENU | MIIM_DATA | MIIM_FTYPE | MIIM_ID;
            if (!GetMenuItemInfoW(current, static_cast<UINT>(i), TRUE, &mii)) continue;
            if (mii.hSubMenu) pending.push_back(mii.hSubMenu);
            if (mii.fType != MFT_STRING) continue;
            if (!mii.hSubMenu && mii.dwItemData)
                application.setAccelerator(static_cast<std::uint32_t>(mii.dwItemData), mii.wID);
        }
    }
}

bool getAcceleratorText(GP::String& text, std::uint32_t key) {
    const std::uint32_t code = key & kKeyCodeMask;
    if (key == 0 || code == 0) return false;
    for (const tKeyName& m : modifierNames())
        if (key & m.key) text += m.text;
    for (const tKeyName& k : keyNames()) {
        if (k.key == code) {
            text += k.text;
            return true;
        }
    }
    text += static_cast<char16_t>(key & 0xFFFF);
    return true;
}

}  // namespace QV::UIA
