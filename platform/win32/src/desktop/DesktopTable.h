#pragma once
// What the desktop broker knows: the processes connected, their top-level and message-only
// windows, the sends waiting for an answer and the registered message numbers. Records come in
// from one connection and go out to others through an outbox, so the table can be driven without
// sockets (the fuzz target does). Nothing a connection sends is trusted: a record that breaks the
// protocol makes handle() answer false, and only that connection is closed.
#include "desktop/DesktopRecords.h"
#include "shell32/NotificationArea.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace platform::desktop {

using ConnectionId = std::uint64_t;
using Outbox = std::vector<std::pair<ConnectionId, DesktopRecord>>;

// Each process hands out window handles from a range of its own, so handles are unique across
// the desktop and stay 32-bit values.
constexpr std::uint64_t kHandleRange = 0x100000;
constexpr std::uint64_t kFirstHandleBase = 0x1000000;
constexpr std::uint64_t kBroadcast = 0xFFFF;  // HWND_BROADCAST

class DesktopTable {
public:
    // The shell's own registered message comes first, so its number is the same for every broker.
    // New processes get handle ranges from nextBase on: a broker that follows an earlier one goes
    // on where that one stopped, so no range of a process still running is handed out again.
    explicit DesktopTable(std::uint64_t nextBase = kFirstHandleBase);
    std::uint64_t nextBase() const { return nextBase_; }

    void connected(ConnectionId c);
    // Handles one record of connection c; false when c broke the protocol.
    bool handle(ConnectionId c, const DesktopRecord& record, Outbox& out);
    // Connection c is gone: its windows go, and the sends waiting on it fail.
    void disconnected(ConnectionId c, Outbox& out);

    size_t connections() const { return connections_.size(); }
    // The base of connection c's handle range; 0 before it greeted.
    std::uint64_t baseOf(ConnectionId c) const;
    const std::vector<WindowEntry>& windows() const { return windows_; }
    const std::vector<platform::testing::tTrayIcon>& trayIcons() const { return tray_.icons(); }

private:
    struct tConnection {
        bool greeted = false;
        std::uint32_t processId = 0;
        std::uint64_t base = 0;
        std::string display;  // where its windows show; empty: none
    };
    struct tPending {
        ConnectionId from;
        std::uint64_t fromId;
        ConnectionId to;
    };

    bool greet(ConnectionId c, tConnection& self, const DesktopRecord& record, Outbox& out);
    bool baseInUse(std::uint64_t base) const;
    ConnectionId ownerOf(std::uint64_t hwnd) const;
    void windowGone(std::uint64_t hwnd);
    std::uint32_t registerName(const std::u16string& name, std::uint32_t claimed);
    // One record of a greeted process each; false when it broke the protocol.
    bool take(ConnectionId c, const tConnection& self, const WindowAdd& m, Outbox& out);
    bool take(ConnectionId c, const tConnection& self, const WindowRemove& m, Outbox& out);
    bool take(ConnectionId c, const tConnection& self, const FindWindows& m, Outbox& out);
    bool take(ConnectionId c, const tConnection& self, const Send& m, Outbox& out);
    bool take(ConnectionId c, const tConnection& self, const SendResult& m, Outbox& out);
    bool take(ConnectionId c, const tConnection& self, const Post& m, Outbox& out);
    bool take(ConnectionId c, const tConnection& self, const Show& m, Outbox& out);
    bool take(ConnectionId c, const tConnection& self, const RegisterMessage& m, Outbox& out);
    bool take(ConnectionId c, const tConnection& self, const TrayChange& m, Outbox& out);
    bool take(ConnectionId c, const tConnection& self, const ListTray& m, Outbox& out);
    bool take(ConnectionId c, const tConnection& self, const GetWindowClass& m, Outbox& out);
    bool take(ConnectionId c, tConnection& self, const ShownOn& m, Outbox& out);
    bool take(ConnectionId c, const tConnection& self, const GetWindowDisplay& m, Outbox& out);
    // A record of the broker's side, or a second greeting.
    template <class Record>
    bool take(ConnectionId, const tConnection&, const Record&, Outbox&) {
        return false;
    }

    std::map<ConnectionId, tConnection> connections_;
    std::vector<WindowEntry> windows_;  // top first
    std::map<std::uint64_t, ConnectionId> owners_;  // hwnd -> connection
    std::map<std::uint64_t, std::u16string> classes_;
    std::map<std::uint64_t, tPending> pending_;  // by the broker's own id
    std::uint64_t nextId_ = 1;
    std::uint64_t nextBase_ = kFirstHandleBase;
    std::map<std::u16string, std::uint32_t> registered_;  // by upper-case name
    std::map<std::uint32_t, std::u16string> numbers_;     // the names by number
    std::uint32_t taskbarCreated_ = 0;
    shell32::NotificationArea tray_;
};

}  // namespace platform::desktop
