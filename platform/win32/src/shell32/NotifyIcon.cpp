// The notification area: the shell keeps one record per (window, id) and talks back to the
// window through the record's callback message. A process alone keeps the records itself; on a
// desktop of several processes the desktop broker keeps them for all, with the same answers.
// Tests read the records and click them; on a display the presenter of the owner's process shows
// each icon and turns clicks on it into the same callbacks.
#include <windows.h>
#include <shellapi.h>

#include "platform/testing/tray.h"
#include "shell32/NotificationArea.h"
#include "shell32/TrayOwners.h"
#include "user32/DesktopClient.h"
#include "user32/Presenter.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <utility>

namespace {

using platform::shell32::eOwner;
using platform::shell32::NotificationArea;
using platform::testing::tTrayIcon;

// What this process holds: the area itself when it is not on a desktop, the icons its presenter
// shows, and the failures a test asked for.
struct LocalTray {
    std::mutex mutex;
    NotificationArea area;
    std::set<std::pair<HWND, UINT>> presented;
    int failingAdds = 0;
};

LocalTray& local() {
    static LocalTray* t = new LocalTray;
    return *t;
}

platform::user32::DesktopClient* desktopClient() { return platform::user32::DesktopClient::get(); }

// The sizes of the record's later versions; older, shorter records are not accepted here.
bool validSize(DWORD size) {
    return size == NOTIFYICONDATAW_V2_SIZE || size == NOTIFYICONDATAW_V3_SIZE || size == sizeof(NOTIFYICONDATAW);
}

BOOL fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

bool takeInjectedFailure(DWORD message) {
    std::lock_guard<std::mutex> g(local().mutex);
    if (message != NIM_ADD || local().failingAdds == 0) return false;
    --local().failingAdds;
    return true;
}

// The request goes to whichever store holds the area. The owner is looked up before the store's
// lock is taken: the window manager calls in here with its own lock held.
DWORD change(const platform::shell32::tTrayChange& request, tTrayIcon& shown) {
    if (auto* d = desktopClient()) return d->changeTray(request, shown);
    const eOwner owner = IsWindow(request.icon.window) ? eOwner::Exists : eOwner::Missing;
    std::lock_guard<std::mutex> g(local().mutex);
    return local().area.change(request, owner, shown);
}

void present(const tTrayIcon& icon) {
    {
        std::lock_guard<std::mutex> g(local().mutex);
        local().presented.emplace(icon.window, icon.id);
    }
    platform::user32::presentTray(icon.window, icon.id, icon.icon, icon.tip);
}

void presentGone(HWND owner, UINT id) {
    {
        std::lock_guard<std::mutex> g(local().mutex);
        local().presented.erase({owner, id});
    }
    platform::user32::presentTrayGone(owner, id);
}

// Takes every icon of this process off the display (the shell restarted or a test forgot them).
void presentNone() {
    std::set<std::pair<HWND, UINT>> shown;
    {
        std::lock_guard<std::mutex> g(local().mutex);
        shown.swap(local().presented);
    }
    for (const auto& [owner, id] : shown) platform::user32::presentTrayGone(owner, id);
}

}  // namespace

BOOL WINAPI Shell_NotifyIconW(DWORD dwMessage, PNOTIFYICONDATAW lpData) {
    if (!lpData || !validSize(lpData->cbSize)) return fail(ERROR_INVALID_PARAMETER);
    if (takeInjectedFailure(dwMessage)) return fail(ERROR_TIMEOUT);
    tTrayIcon shown{};
    if (const DWORD error = change(platform::shell32::trayChangeOf(dwMessage, *lpData), shown)) return fail(error);
    // The display hears of it outside the area's lock, in the caller's order.
    if (dwMessage == NIM_ADD || dwMessage == NIM_MODIFY)
        present(shown);
    else if (dwMessage == NIM_DELETE)
        presentGone(lpData->hWnd, lpData->uID);
    return TRUE;
}

namespace platform::shell32 {

void trayOwnerGone(HWND owner) {
    std::vector<std::pair<HWND, UINT>> gone;
    {
        std::lock_guard<std::mutex> g(local().mutex);
        local().area.ownerGone(owner);  // on a desktop the broker hears of it with the window
        for (const auto& key : local().presented)
            if (key.first == owner) gone.push_back(key);
    }
    for (const auto& [hwnd, id] : gone) presentGone(hwnd, id);
}

void trayShellLost() { presentNone(); }

}  // namespace platform::shell32

namespace platform::testing {

std::vector<tTrayIcon> trayIcons() {
    if (auto* d = desktopClient()) return d->trayIcons();
    std::lock_guard<std::mutex> g(local().mutex);
    return local().area.icons();
}

bool clickTrayIcon(HWND hwnd, UINT id, const std::vector<UINT>& mouseMessages, POINT at) {
    const auto icons = trayIcons();
    auto it = std::find_if(icons.begin(), icons.end(), [&](const tTrayIcon& i) { return i.window == hwnd && i.id == id; });
    if (it == icons.end() || !(it->flags & NIF_MESSAGE)) return false;
    SetCursorPos(at.x, at.y);
    for (UINT mouse : mouseMessages) PostMessageW(hwnd, it->callbackMessage, id, mouse);
    return true;
}

void failTrayAdds(int count) {
    std::lock_guard<std::mutex> g(local().mutex);
    local().failingAdds = count;
}

void restartNotificationArea() {
    {
        std::lock_guard<std::mutex> g(local().mutex);
        local().area.clear();
    }
    presentNone();
    PostMessageW(HWND_BROADCAST, RegisterWindowMessageW(u"TaskbarCreated"), 0, 0);
}

void resetTray() {
    {
        std::lock_guard<std::mutex> g(local().mutex);
        local().area.clear();
        local().failingAdds = 0;
    }
    presentNone();
}

}  // namespace platform::testing
