/*
 * Keeps the notification area's icons and answers NIM_* requests against them, one icon per
 * (window, id) pair. trayChangeOf turns a caller's record into a request, and change looks the
 * pair up and applies it. An add needs a new pair and an owner that exists; a modify, delete,
 * set-version or set-focus needs a pair already kept. apply merges only the fields whose NIF flags
 * are given. trayEntryOf and trayIconOf turn icons into the desktop's wire record and back, and
 * ownerGone and clear hand the removed icons back in the order they were added.
 */
#include "shell32/NotificationArea.h"

#include <algorithm>

namespace platform::shell32 {
namespace {

// Other NIF bits never reach a stored icon; for the state, info and GUID bits only the flag is
// kept, since apply copies no data for them.
constexpr UINT kKeptFields = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_STATE | NIF_INFO | NIF_GUID;

// Copies the fields the flags name; a tip longer than the shell keeps is cut.
void apply(testing::tTrayIcon& icon, const testing::tTrayIcon& given) {
    // Flags are only ever OR'd in, so once an icon has a tip, a later modify without NIF_TIP
    // leaves both the flag and the tip in place.
    icon.flags |= given.flags & kKeptFields;
    if (given.flags & NIF_MESSAGE) icon.callbackMessage = given.callbackMessage;
    if (given.flags & NIF_ICON) icon.icon = given.icon;
    if (given.flags & NIF_TIP) icon.tip = given.tip.substr(0, kMaxTipChars);
}

}  // namespace

tTrayChange trayChangeOf(DWORD message, const NOTIFYICONDATAW& data) {
    tTrayChange c;
    c.message = message;
    c.version = data.uVersion;
    c.icon.window = data.hWnd;
    c.icon.id = data.uID;
    c.icon.flags = data.uFlags;
    c.icon.callbackMessage = data.uCallbackMessage;
    c.icon.icon = data.hIcon;
    // Stops at the first zero or at the end of the array, so an unterminated tip gives 128 units,
    // which apply then cuts to 127.
    if (data.uFlags & NIF_TIP) c.icon.tip.assign(data.szTip, std::find(std::begin(data.szTip), std::end(data.szTip), WCHAR(0)));
    return c;
}

desktop::TrayEntry trayEntryOf(const testing::tTrayIcon& icon) {
    desktop::TrayEntry e;
    // Handles travel as 64-bit integers so the wire record has one width; trayIconOf casts them
    // back to the same values.
    e.hwnd = reinterpret_cast<std::uint64_t>(icon.window);
    e.id = icon.id;
    e.flags = icon.flags;
    e.callbackMessage = icon.callbackMessage;
    e.icon = reinterpret_cast<std::uint64_t>(icon.icon);
    e.version = icon.version;
    e.tip = icon.tip;
    return e;
}

testing::tTrayIcon trayIconOf(const desktop::TrayEntry& e) {
    // The braces follow tTrayIcon's field order: window, id, flags, callback message, icon, tip,
    // version.
    return testing::tTrayIcon{reinterpret_cast<HWND>(e.hwnd), e.id, e.flags, e.callbackMessage,
                              reinterpret_cast<HICON>(e.icon), e.tip, e.version};
}

std::vector<testing::tTrayIcon>::iterator NotificationArea::find(HWND owner, UINT id) {
    return std::find_if(icons_.begin(), icons_.end(),
                        [&](const testing::tTrayIcon& i) { return i.window == owner && i.id == id; });
}

DWORD NotificationArea::change(const tTrayChange& request, eOwner owner, testing::tTrayIcon& shown) {
    auto it = find(request.icon.window, request.icon.id);
    const bool known = it != icons_.end();
    switch (request.message) {
    case NIM_ADD: {
        // Only an add checks the owner window; later requests for a window that is gone still find
        // its icons until ownerGone removes them.
        if (known || owner == eOwner::Missing) return ERROR_INVALID_PARAMETER;
        // A new icon starts with no flags or fields, so it holds only what the add names.
        testing::tTrayIcon icon{request.icon.window, request.icon.id, 0, 0, nullptr, {}, 0};
        apply(icon, request.icon);
        icons_.push_back(icon);
        shown = std::move(icon);
        return 0;
    }
    case NIM_MODIFY:
        if (!known) return ERROR_INVALID_PARAMETER;
        apply(*it, request.icon);
        shown = *it;
        return 0;
    case NIM_DELETE:
        if (!known) return ERROR_INVALID_PARAMETER;
        icons_.erase(it);
        return 0;
    case NIM_SETVERSION:
        if (!known) return ERROR_INVALID_PARAMETER;
        it->version = request.version;
        return 0;
    case NIM_SETFOCUS: return known ? 0 : ERROR_INVALID_PARAMETER;
    // An unknown message fails even when the icon exists.
    default: return ERROR_INVALID_PARAMETER;
    }
}

std::vector<testing::tTrayIcon> NotificationArea::ownerGone(HWND owner) {
    // The partition is stable, so both the kept and the removed icons stay in the order they were
    // added.
    auto split = std::stable_partition(icons_.begin(), icons_.end(),
                                       [owner](const testing::tTrayIcon& i) { return i.window != owner; });
    std::vector<testing::tTrayIcon> gone(std::make_move_iterator(split), std::make_move_iterator(icons_.end()));
    icons_.erase(split, icons_.end());
    return gone;
}

std::vector<testing::tTrayIcon> NotificationArea::clear() {
    std::vector<testing::tTrayIcon> gone;
    // The swap leaves the area empty and hands every icon to the caller.
    gone.swap(icons_);
    return gone;
}

}  // namespace platform::shell32
