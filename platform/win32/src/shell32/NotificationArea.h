#pragma once
// The notification area's icons and the shell's answers to NIM_* requests. The same table serves
// a process alone (the icons are its own) and the desktop broker (the icons of every process on
// the desktop); only who holds it differs.
#include <windows.h>
#include <shellapi.h>

#include "desktop/DesktopRecords.h"
#include "platform/testing/tray.h"

#include <cstdint>
#include <vector>

namespace platform::shell32 {

// One NIM_* request with the fields of its record that the shell keeps.
struct tTrayChange {
    DWORD message = NIM_ADD;
    UINT version = 0;  // NIM_SETVERSION
    testing::tTrayIcon icon{};  // flags: the NIF_* fields given
};

enum class eOwner { Exists, Missing };

// The most the shell keeps of a tip: the record's array less its terminator.
constexpr size_t kMaxTipChars = 127;

// The request of a caller's record; the tip is read no further than its array.
tTrayChange trayChangeOf(DWORD message, const NOTIFYICONDATAW& data);

// An icon as the desktop's wire carries it, and back.
desktop::TrayEntry trayEntryOf(const testing::tTrayIcon& icon);
testing::tTrayIcon trayIconOf(const desktop::TrayEntry& entry);

class NotificationArea {
public:
    // Applies one request: 0 or the Win32 error the shell fails it with. After an add or a modify,
    // `shown` is the icon as it stands now.
    DWORD change(const tTrayChange& request, eOwner owner, testing::tTrayIcon& shown);
    // The icons of a window that is gone leave with it; answers those removed.
    std::vector<testing::tTrayIcon> ownerGone(HWND owner);
    std::vector<testing::tTrayIcon> clear();
    // In the order they were added.
    const std::vector<testing::tTrayIcon>& icons() const { return icons_; }

private:
    std::vector<testing::tTrayIcon>::iterator find(HWND owner, UINT id);

    std::vector<testing::tTrayIcon> icons_;
};

}  // namespace platform::shell32
