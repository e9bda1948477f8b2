// Menus: menu bars, pop-ups, the per-window system menu, and TrackPopupMenu answered by the test
// or, on a display, by the user through the menu the presenter draws.
#include "user32/MenuTracker.h"
#include "user32/Presenter.h"
#include "user32/UserState.h"

#include <algorithm>

namespace platform::user32 {
namespace {

// Handles come from a counter stepping by 4, so each new menu gets a handle not given before.
HMENU newMenu(bool popup) {
    UserState& s = state();
    std::lock_guard<std::recursive_mutex> g(s.mutex);
    HMENU h = reinterpret_cast<HMENU>(s.nextMenu);
    s.nextMenu += 4;
    auto m = std::make_unique<Menu>();
    m->popup = popup;
    s.menus.emplace(h, std::move(m));
    return h;
}

Menu* menuOrError(HMENU h) {
    Menu* m = findMenu(h);
    if (!m) SetLastError(ERROR_INVALID_MENU_HANDLE);
    return m;
}

// The item named by position, or by command id searching sub-menus depth first.
bool locate(HMENU h, UINT item, bool byPosition, HMENU& owner, size_t& index) {
    // By position it looks only in h itself. By command an item with a sub-menu is never matched
    // itself, only searched into, and separators never match; the first match depth first wins.
    Menu* m = findMenu(h);
    if (!m) return false;
    if (byPosition) {
        if (item >= m->items.size()) return false;
        owner = h;
        index = item;
        return true;
    }
    for (size_t i = 0; i < m->items.size(); ++i) {
        const MenuItem& it = m->items[i];
        if (it.subMenu) {
            if (locate(it.subMenu, item, false, owner, index)) return true;
            continue;
        }
        if (!(it.type & MFT_SEPARATOR) && it.id == item) {
            owner = h;
            index = i;
            return true;
        }
    }
    return false;
}

// The pointer points into the owner's items vector, so inserting into or removing from that menu
// leaves it dangling.
MenuItem* itemAt(HMENU h, UINT item, UINT flags) {
    HMENU owner;
    size_t index;
    if (!locate(h, item, (flags & MF_BYPOSITION) != 0, owner, index)) return nullptr;
    return &findMenu(owner)->items[index];
}

// By position, -1 or any position past the end appends. By command, the item goes before the found
// one inside the menu that owns it, which may be a sub-menu; a command not found appends to h.
bool insertAt(HMENU h, UINT position, bool byPosition, MenuItem item) {
    Menu* m = menuOrError(h);
    if (!m) return false;
    size_t at = m->items.size();
    if (byPosition) {
        if (position != UINT(-1) && position < m->items.size()) at = position;
    } else {
        HMENU owner;
        size_t index;
        if (locate(h, position, false, owner, index)) {
            m = findMenu(owner);
            at = index;
        }
    }
    m->items.insert(m->items.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
    return true;
}

// With MF_POPUP the id is taken as the sub-menu handle; a separator gets no text.
MenuItem itemFromFlags(UINT flags, UINT_PTR id, LPCWSTR text) {
    MenuItem it;
    it.type = flags & (MF_SEPARATOR | MF_MENUBREAK | MF_MENUBARBREAK | MF_OWNERDRAW);
    it.state = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_HILITE | MF_DEFAULT);
    if (flags & MF_POPUP)
        it.subMenu = reinterpret_cast<HMENU>(id);
    else
        it.id = static_cast<UINT>(id);
    if (text && !(flags & MF_SEPARATOR)) it.text = text;
    return it;
}

// Built from AppendMenuW like a program's own menu, so the menu functions work on it alike; the
// separator sits before Close.
HMENU makeSystemMenu() {
    HMENU h = newMenu(true);
    AppendMenuW(h, MF_STRING, SC_RESTORE, u"&Restore");
    AppendMenuW(h, MF_STRING, SC_MOVE, u"&Move");
    AppendMenuW(h, MF_STRING, SC_SIZE, u"&Size");
    AppendMenuW(h, MF_STRING, SC_MINIMIZE, u"Mi&nimize");
    AppendMenuW(h, MF_STRING, SC_MAXIMIZE, u"Ma&ximize");
    AppendMenuW(h, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(h, MF_STRING, SC_CLOSE, u"&Close\tAlt+F4");
    return h;
}

bool enabled(const MenuItem& it) { return !(it.state & (MF_GRAYED | MF_DISABLED)); }

// Opens the popup that holds the command as the user would, and tells whether it may be chosen.
bool openAndCheck(HWND window, HMENU root, UINT command, bool systemMenu) {
    HMENU owner;
    size_t index;
    // A command in none of the menus is refused before any message is sent.
    if (!locate(root, command, false, owner, index)) return false;
    // The position of the popup in its parent, for WM_INITMENUPOPUP.
    WORD position = 0;
    // Counts the bar's entries up to the one whose sub-menu holds the command, giving
    // WM_INITMENUPOPUP its popup index.
    if (!systemMenu)
        for (auto& entry : findMenu(root)->items) {
            if (entry.subMenu == owner) break;
            ++position;
        }
    // A command directly on the bar opens no popup, so it gets no WM_INITMENUPOPUP; the system
    // menu always does, with the high word TRUE.
    if (owner != root || systemMenu)
        send(window, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(owner), MAKELPARAM(position, systemMenu ? TRUE : FALSE));
    Menu* m = findMenu(owner);
    // Looked up again after the message, since the handler may have changed or emptied the menu;
    // the item must still exist and be enabled.
    return m && index < m->items.size() && enabled(m->items[index]);
}

}  // namespace

// The lock covers only the lookup; the returned pointer lasts until the menu is erased.
Menu* findMenu(HMENU menu) {
    UserState& s = state();
    std::lock_guard<std::recursive_mutex> g(s.mutex);
    auto it = s.menus.find(menu);
    return it == s.menus.end() ? nullptr : it->second.get();
}

void destroyMenuTree(HMENU menu) {
    Menu* m = findMenu(menu);
    if (!m) return;
    // Sub-menu handles are collected before the erase, because erasing frees the Menu and its
    // items.
    std::vector<HMENU> subs;
    for (const MenuItem& it : m->items)
        if (it.subMenu) subs.push_back(it.subMenu);
    {
        std::lock_guard<std::recursive_mutex> g(state().mutex);
        state().menus.erase(menu);
    }
    for (HMENU sub : subs) destroyMenuTree(sub);
}

}  // namespace platform::user32

using namespace platform::user32;

HMENU WINAPI CreateMenu() { return newMenu(false); }
HMENU WINAPI CreatePopupMenu() { return newMenu(true); }

BOOL WINAPI DestroyMenu(HMENU hMenu) {
    if (!menuOrError(hMenu)) return FALSE;
    destroyMenuTree(hMenu);
    return TRUE;
}

BOOL WINAPI IsMenu(HMENU hMenu) { return findMenu(hMenu) != nullptr; }

// Positions work as in insertAt: by command the new item goes before the found one, in whichever
// sub-menu holds it.
BOOL WINAPI InsertMenuW(HMENU hMenu, UINT uPosition, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem) {
    return insertAt(hMenu, uPosition, (uFlags & MF_BYPOSITION) != 0, itemFromFlags(uFlags, uIDNewItem, lpNewItem));
}

// UINT(-1) by position always appends to hMenu itself.
BOOL WINAPI AppendMenuW(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem) {
    return insertAt(hMenu, UINT(-1), true, itemFromFlags(uFlags, uIDNewItem, lpNewItem));
}

BOOL WINAPI InsertMenuItemW(HMENU hmenu, UINT item, BOOL fByPosition, LPCMENUITEMINFOW lpmi) {
    // cbSize must equal the full structure size exactly; smaller, older sizes are refused.
    if (!lpmi || lpmi->cbSize != sizeof(MENUITEMINFOW)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    MenuItem it;
    if (lpmi->fMask & (MIIM_FTYPE | MIIM_TYPE)) it.type = lpmi->fType;
    if (lpmi->fMask & MIIM_STATE) it.state = lpmi->fState;
    if (lpmi->fMask & MIIM_ID) it.id = lpmi->wID;
    if (lpmi->fMask & MIIM_SUBMENU) it.subMenu = lpmi->hSubMenu;
    if (lpmi->fMask & MIIM_DATA) it.data = lpmi->dwItemData;
    if ((lpmi->fMask & (MIIM_STRING | MIIM_TYPE)) && lpmi->dwTypeData && !(it.type & MFT_SEPARATOR))
        it.text = lpmi->dwTypeData;
    return insertAt(hmenu, item, fByPosition != FALSE, std::move(it));
}

BOOL WINAPI GetMenuItemInfoW(HMENU hmenu, UINT item, BOOL fByPosition, LPMENUITEMINFOW lpmii) {
    if (!lpmii || lpmii->cbSize != sizeof(MENUITEMINFOW)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!menuOrError(hmenu)) return FALSE;
    MenuItem* it = itemAt(hmenu, item, fByPosition ? MF_BYPOSITION : MF_BYCOMMAND);
    if (!it) {
        SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
        return FALSE;
    }
    if (lpmii->fMask & (MIIM_FTYPE | MIIM_TYPE)) lpmii->fType = it->type;
    if (lpmii->fMask & MIIM_STATE) lpmii->fState = it->state;
    if (lpmii->fMask & MIIM_ID) lpmii->wID = it->id;
    if (lpmii->fMask & MIIM_SUBMENU) lpmii->hSubMenu = it->subMenu;
    if (lpmii->fMask & MIIM_DATA) lpmii->dwItemData = it->data;
    // Copies at most cch - 1 characters and terminates, then sets cch to the full text length:
    // "Open" with cch 3 gives "Op" and cch 4; a null buffer or cch 0 only learns the length.
    if (lpmii->fMask & (MIIM_STRING | MIIM_TYPE)) {
        if (lpmii->dwTypeData && lpmii->cch > 0) {
            const size_t n = std::min<size_t>(it->text.size(), lpmii->cch - 1);
            std::copy(it->text.begin(), it->text.begin() + n, lpmii->dwTypeData);
            lpmii->dwTypeData[n] = 0;
        }
        lpmii->cch = static_cast<UINT>(it->text.size());
    }
    return TRUE;
}

UINT WINAPI GetMenuItemID(HMENU hMenu, int nPos) {
    Menu* m = findMenu(hMenu);
    // Items with a sub-menu and positions out of range both give -1.
    if (!m || nPos < 0 || size_t(nPos) >= m->items.size() || m->items[nPos].subMenu) return UINT(-1);
    return m->items[nPos].id;
}

UINT WINAPI GetMenuState(HMENU hMenu, UINT uId, UINT uFlags) {
    MenuItem* it = findMenu(hMenu) ? itemAt(hMenu, uId, uFlags) : nullptr;
    if (!it) return UINT(-1);
    UINT result = it->type | it->state;
    if (it->subMenu) {
        Menu* sub = findMenu(it->subMenu);
        // The sub-menu's item count goes in bits 8 and up: three items give 0x300 together with
        // MF_POPUP.
        result |= MF_POPUP | (UINT(sub ? sub->items.size() : 0) << 8);
    }
    return result;
}

int WINAPI GetMenuItemCount(HMENU hMenu) {
    Menu* m = menuOrError(hMenu);
    return m ? static_cast<int>(m->items.size()) : -1;
}

HMENU WINAPI GetSubMenu(HMENU hMenu, int nPos) {
    Menu* m = findMenu(hMenu);
    if (!m || nPos < 0 || size_t(nPos) >= m->items.size()) return nullptr;
    return m->items[nPos].subMenu;
}

DWORD WINAPI CheckMenuItem(HMENU hMenu, UINT uIDCheckItem, UINT uCheck) {
    // uCheck both picks by position or command and gives the new checked bit; the old checked bit
    // is returned, or -1 when the item is not found.
    MenuItem* it = findMenu(hMenu) ? itemAt(hMenu, uIDCheckItem, uCheck) : nullptr;
    if (!it) return DWORD(-1);
    const DWORD previous = it->state & MF_CHECKED;
    it->state = (it->state & ~MF_CHECKED) | (uCheck & MF_CHECKED);
    return previous;
}

BOOL WINAPI EnableMenuItem(HMENU hMenu, UINT uIDEnableItem, UINT uEnable) {
    MenuItem* it = findMenu(hMenu) ? itemAt(hMenu, uIDEnableItem, uEnable) : nullptr;
    if (!it) return -1;
    // Returns the item's old MF_GRAYED and MF_DISABLED bits; only those two bits are replaced.
    const BOOL previous = static_cast<BOOL>(it->state & (MF_GRAYED | MF_DISABLED));
    it->state = (it->state & ~(MF_GRAYED | MF_DISABLED)) | (uEnable & (MF_GRAYED | MF_DISABLED));
    return previous;
}

BOOL WINAPI RemoveMenu(HMENU hMenu, UINT uPosition, UINT uFlags) {
    HMENU owner;
    size_t index;
    if (!locate(hMenu, uPosition, (uFlags & MF_BYPOSITION) != 0, owner, index)) {
        SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
        return FALSE;
    }
    // The item is only detached: a sub-menu it held stays alive and can still be used.
    auto& items = findMenu(owner)->items;
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(index));
    return TRUE;
}

HMENU WINAPI GetMenu(HWND hWnd) {
    Window* w = windowOrError(hWnd);
    // Child windows never report a menu, even if one is stored.
    return w && !(w->style & WS_CHILD) ? w->menu : nullptr;
}

BOOL WINAPI SetMenu(HWND hWnd, HMENU hMenu) {
    Window* w = windowOrError(hWnd);
    if (!w) return FALSE;
    // A null hMenu is accepted and removes the bar; a child window cannot take a menu.
    if ((w->style & WS_CHILD) || (hMenu && !menuOrError(hMenu))) return FALSE;
    w->menu = hMenu;
    // The window keeps its rectangle; the menu bar takes its height from the client area.
    return SetWindowPos(hWnd, nullptr, 0, 0, 0, 0,
                        SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL WINAPI DrawMenuBar(HWND hWnd) {
    if (!windowOrError(hWnd)) return FALSE;
    windowChanged(hWnd);  // the presenter draws the bar again
    return TRUE;
}

HMENU WINAPI GetSystemMenu(HWND hWnd, BOOL bRevert) {
    Window* w = windowOrError(hWnd);
    if (!w) return nullptr;
    // Reverting destroys this window's copy and returns null; the next call without bRevert builds
    // a fresh default menu.
    if (bRevert) {
        if (w->systemMenu) destroyMenuTree(w->systemMenu);
        w->systemMenu = nullptr;
        return nullptr;
    }
    if (!w->systemMenu) w->systemMenu = makeSystemMenu();
    return w->systemMenu;
}

// The owner hears of the loop unless TPM_NONOTIFY; it gets the chosen command as WM_COMMAND
// after the loop, unless TPM_RETURNCMD makes it the answer.
BOOL WINAPI TrackPopupMenu(HMENU hMenu, UINT uFlags, int x, int y, int, HWND hWnd, const RECT*) {
    if (!menuOrError(hMenu) || !windowOrError(hWnd)) return FALSE;
    UserState& s = state();
    // Every call is recorded before any answer, so popupMenuCalls sees menus the user dismissed as
    // well.
    s.popupCalls.push_back(platform::testing::tPopupMenuCall{hMenu, uFlags, x, y, hWnd});
    const bool notify = !(uFlags & TPM_NONOTIFY);
    if (notify) {
        send(hWnd, WM_ENTERMENULOOP, TRUE, 0);
        send(hWnd, WM_INITMENU, reinterpret_cast<WPARAM>(hMenu), 0);
        send(hWnd, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(hMenu), MAKELPARAM(0, FALSE));
    }
    platform::testing::tMenuAnswer answer{0, nullptr};
    // Scripted answers are used first, oldest first; without them a presenter's menu asks the
    // user, and with neither the command stays 0 and nothing is chosen.
    const bool scripted = !s.menuAnswers.empty();
    if (scripted) {
        answer = std::move(s.menuAnswers.front());
        s.menuAnswers.pop_front();
    } else if (Presenter* p = presenterAskedFor()) {
        answer.command = MenuTracker(*p, hWnd).trackPopup(hMenu, uFlags, POINT{x, y});
    }
    // Runs while the menu counts as open, before WM_EXITMENULOOP, so a test can change state
    // during the loop.
    if (answer.whileOpen) answer.whileOpen();
    UINT chosen = 0;
    // The answer is checked after whileOpen, which may have destroyed the menu or greyed the item;
    // only an enabled item found by command counts.
    if (answer.command && findMenu(hMenu)) {
        MenuItem* it = itemAt(hMenu, answer.command, MF_BYCOMMAND);
        if (it && enabled(*it)) chosen = answer.command;
    }
    // The window may have been destroyed during the loop, so it is looked up again before each
    // message.
    if (notify && findWindow(hWnd)) send(hWnd, WM_EXITMENULOOP, TRUE, 0);
    // With TPM_RETURNCMD the chosen command, or 0, is the result and no WM_COMMAND is posted.
    if (uFlags & TPM_RETURNCMD) return static_cast<BOOL>(chosen);
    if (chosen && findWindow(hWnd)) PostMessageW(hWnd, WM_COMMAND, chosen, 0);
    return TRUE;  // the menu was shown, whether or not anything was chosen
}

BOOL WINAPI EndMenu() {
    MenuTracker::endLoop(nullptr);
    return TRUE;
}

// The first item marked default, by id or position; a greyed one only with GMDI_USEDISABLED, and
// with GMDI_GOINTOPOPUPS the default of its sub-menu when that has one.
UINT WINAPI GetMenuDefaultItem(HMENU hMenu, UINT fByPos, UINT gmdiFlags) {
    Menu* m = menuOrError(hMenu);
    if (!m) return UINT(-1);
    for (size_t i = 0; i < m->items.size(); ++i) {
        const MenuItem& it = m->items[i];
        if (!(it.state & MFS_DEFAULT)) continue;
        // Only the first default item is considered: a greyed one without GMDI_USEDISABLED ends
        // the search with -1 instead of looking further.
        if (!enabled(it) && !(gmdiFlags & GMDI_USEDISABLED)) return UINT(-1);
        if (it.subMenu && (gmdiFlags & GMDI_GOINTOPOPUPS)) {
            // When the sub-menu has no usable default, the item that opens it is returned itself;
            // by position, an inner answer is a position in the sub-menu.
            const UINT inner = GetMenuDefaultItem(it.subMenu, fByPos, gmdiFlags);
            if (inner != UINT(-1)) return inner;
        }
        return fByPos ? static_cast<UINT>(i) : it.id;
    }
    return UINT(-1);
}

// A menu has one default item at most: marking one clears the others; -1 clears them all.
BOOL WINAPI SetMenuDefaultItem(HMENU hMenu, UINT uItem, UINT fByPos) {
    Menu* m = menuOrError(hMenu);
    if (!m) return FALSE;
    size_t chosen = m->items.size();
    if (uItem != UINT(-1)) {
        for (size_t i = 0; i < m->items.size() && chosen == m->items.size(); ++i) {
            const MenuItem& it = m->items[i];
            // By command only this menu is searched, not its sub-menus; the loop stops at the
            // first match.
            if (fByPos ? i == uItem : (!(it.type & MFT_SEPARATOR) && it.id == uItem)) chosen = i;
        }
        if (chosen == m->items.size()) {
            SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
            return FALSE;
        }
    }
    // chosen equals the item count for -1, so every item loses MFS_DEFAULT.
    for (size_t i = 0; i < m->items.size(); ++i)
        m->items[i].state = i == chosen ? m->items[i].state | MFS_DEFAULT : m->items[i].state & ~MFS_DEFAULT;
    return TRUE;
}

namespace platform::testing {

void answerNextPopupMenu(UINT command, std::function<void()> whileOpen) {
    // Each answer serves one later TrackPopupMenu call, in the order they were queued.
    state().menuAnswers.push_back(tMenuAnswer{command, std::move(whileOpen)});
}

// Returns a copy, so later calls do not change a list already read.
std::vector<tPopupMenuCall> popupMenuCalls() { return state().popupCalls; }

bool chooseMenuCommand(HWND window, UINT command) {
    Window* w = findWindow(window);
    // Sends WM_INITMENUPOPUP first, so a handler that greys the item there stops the command, as
    // it would for a user.
    if (!w || !w->menu || !openAndCheck(window, w->menu, command, false)) return false;
    PostMessageW(window, WM_COMMAND, command, 0);
    return true;
}

bool chooseSystemMenuCommand(HWND window, UINT command) {
    // Creates the window's system menu when it has none yet.
    HMENU menu = GetSystemMenu(window, FALSE);
    if (!menu || !openAndCheck(window, menu, command, true)) return false;
    PostMessageW(window, WM_SYSCOMMAND, command, 0);
    return true;
}

}  // namespace platform::testing
