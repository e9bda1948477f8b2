// The notification area: the shell keeps one record per (window, id) and talks back to the
// window through the record's callback message. Nothing is drawn; tests read the records and
// click them.
#include <windows.h>
#include <shellapi.h>

#include "platform/testing/tray.h"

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

BOOL WINAPI Shell_NotifyIconW(DWORD dwMessage, PNOTIFYICONDATAW lpData) {
    if (!lpData || !validSize(lpData->cbSize)) return fail(ERROR_INVALID_PARAMETER);
    NotificationArea& a = area();
    std::lock_guard<std::mutex> g(a.mutex);
    auto it = find(a, lpData->hWnd, lpData->uID);
    switch (dwMessage) {
    case NIM_ADD: {
        if (it != a.icons.end() || !IsWindow(lpData->hWnd)) return fail(ERROR_INVALID_PARAMETER);
        if (a.failingAdds > 0) {
            --a.failingAdds;
            return fail(ERROR_TIMEOUT);
        }
        platform::testing::tTrayIcon icon{lpData->hWnd, lpData->uID, 0, 0, nullptr, {}};
        apply(icon, *lpData);
        a.icons.push_back(std::move(icon));
        return TRUE;
    }
    case NIM_MODIFY:
        if (it == a.icons.end()) return fail(ERROR_INVALID_PARAMETER);
        apply(*it, *lpData);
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
    {
        std::lock_guard<std::mutex> g(area().mutex);
        area().icons.clear();
    }
    PostMessageW(HWND_BROADCAST, RegisterWindowMessageW(u"TaskbarCreated"), 0, 0);
}

void resetTray() {
    std::lock_guard<std::mutex> g(area().mutex);
    area().icons.clear();
    area().failingAdds = 0;
}

}  // namespace platform::testing
