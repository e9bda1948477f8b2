// The notification area: the shell keeps one record per (window, id) and talks back to the
// window through the record's callback message. Tests read the records and click them; on a
// display the presenter shows each icon and turns clicks on it into the same callbacks.
#include <windows.h>
#include <shellapi.h>

#include "platform/testing/tray.h"
#include "user32/Presenter.h"

#include <algorithm>
#include <mutex>

namespace {

struct NotificationArea {
    std::mutex mutex;
    std::vector<platform::testing::tTrayIcon> icons;
    int failingAdds = 0;
};

NotificationArea& area() {
    static NotificationArea* a = new NotificationArea;
    return *a;
}

// The sizes of the record's later versions; older, shorter records are not accepted here.
bool validSize(DWORD size) {
    return size == NOTIFYICONDATAW_V2_SIZE || size == NOTIFYICONDATAW_V3_SIZE || size == sizeof(NOTIFYICONDATAW);
}

std::vector<platform::testing::tTrayIcon>::iterator find(NotificationArea& a, HWND hwnd, UINT id) {
    return std::find_if(a.icons.begin(), a.icons.end(),
                        [&](const platform::testing::tTrayIcon& i) { return i.window == hwnd && i.id == id; });
}

// Copies the fields the flags name; the tip is read no further than its array.
void apply(platform::testing::tTrayIcon& icon, const NOTIFYICONDATAW& data) {
    icon.flags |= data.uFlags & (NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_STATE | NIF_INFO | NIF_GUID);
    if (data.uFlags & NIF_MESSAGE) icon.callbackMessage = data.uCallbackMessage;
    if (data.uFlags & NIF_ICON) icon.icon = data.hIcon;
    if (data.uFlags & NIF_TIP) {
        const WCHAR* end = std::find(std::begin(data.szTip), std::end(data.szTip), WCHAR(0));
        icon.tip.assign(data.szTip, end);
    }
}

BOOL fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

}  // namespace

namespace {

BOOL change(DWORD message, const NOTIFYICONDATAW& data, platform::testing::tTrayIcon& shown) {
    NotificationArea& a = area();
    std::lock_guard<std::mutex> g(a.mutex);
    auto it = find(a, data.hWnd, data.uID);
    switch (message) {
    case NIM_ADD: {
        if (it != a.icons.end() || !IsWindow(data.hWnd)) return fail(ERROR_INVALID_PARAMETER);
        if (a.failingAdds > 0) {
            --a.failingAdds;
            return fail(ERROR_TIMEOUT);
        }
        platform::testing::tTrayIcon icon{data.hWnd, data.uID, 0, 0, nullptr, {}};
        apply(icon, data);
        a.icons.push_back(icon);
        shown = std::move(icon);
        return TRUE;
    }
    case NIM_MODIFY:
        if (it == a.icons.end()) return fail(ERROR_INVALID_PARAMETER);
        apply(*it, data);
        shown = *it;
        return TRUE;
    case NIM_DELETE:
        if (it == a.icons.end()) return fail(ERROR_INVALID_PARAMETER);
        a.icons.erase(it);
        return TRUE;
    case NIM_SETFOCUS:
    case NIM_SETVERSION:
        return it == a.icons.end() ? fail(ERROR_INVALID_PARAMETER) : TRUE;
    default:
        return fail(ERROR_INVALID_PARAMETER);
    }
}

// Takes every icon off the display (the shell restarted or a test forgot them).
void presentNone(const std::vector<platform::testing::tTrayIcon>& icons) {
    for (const auto& icon : icons) platform::user32::presentTrayGone(icon.window, icon.id);
}

}  // namespace

BOOL WINAPI Shell_NotifyIconW(DWORD dwMessage, PNOTIFYICONDATAW lpData) {
    if (!lpData || !validSize(lpData->cbSize)) return fail(ERROR_INVALID_PARAMETER);
    platform::testing::tTrayIcon shown{};
    if (!change(dwMessage, *lpData, shown)) return FALSE;
    // The display hears of it outside the area's lock, in the caller's order.
    if (dwMessage == NIM_ADD || dwMessage == NIM_MODIFY)
        platform::user32::presentTray(shown.window, shown.id, shown.icon, shown.tip);
    else if (dwMessage == NIM_DELETE)
        platform::user32::presentTrayGone(lpData->hWnd, lpData->uID);
    return TRUE;
}

namespace platform::testing {

std::vector<tTrayIcon> trayIcons() {
    std::lock_guard<std::mutex> g(area().mutex);
    return area().icons;
}

bool clickTrayIcon(HWND hwnd, UINT id, const std::vector<UINT>& mouseMessages, POINT at) {
    UINT callback;
    {
        NotificationArea& a = area();
        std::lock_guard<std::mutex> g(a.mutex);
        auto it = find(a, hwnd, id);
        if (it == a.icons.end() || !(it->flags & NIF_MESSAGE)) return false;
        callback = it->callbackMessage;
    }
    SetCursorPos(at.x, at.y);
    for (UINT mouse : mouseMessages) PostMessageW(hwnd, callback, id, mouse);
    return true;
}

void failTrayAdds(int count) {
    std::lock_guard<std::mutex> g(area().mutex);
    area().failingAdds = count;
}

void restartNotificationArea() {
    std::vector<tTrayIcon> gone;
    {
        std::lock_guard<std::mutex> g(area().mutex);
        gone.swap(area().icons);
    }
    presentNone(gone);
    PostMessageW(HWND_BROADCAST, RegisterWindowMessageW(u"TaskbarCreated"), 0, 0);
}

void resetTray() {
    std::vector<tTrayIcon> gone;
    {
        std::lock_guard<std::mutex> g(area().mutex);
        gone.swap(area().icons);
        area().failingAdds = 0;
    }
    presentNone(gone);
}

}  // namespace platform::testing
