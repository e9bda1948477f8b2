#pragma once
// The desktop broker: one process per user and platform root that makes the windows of several
// processes one desktop. It listens on run/desktop.sock under the platform root (folder 0700,
// socket 0600, peers of the same user only), serves the records of DesktopTable, and ends once
// no process has been connected for a while.
#include "desktop/DesktopTable.h"

#include <map>
#include <memory>

namespace platform::desktop {

class DesktopBroker {
public:
    // Runs until idle; 0 also when another broker holds the lock already.
    int run(int idleExitMs);

private:
    struct tConnection {
        int fd;
        wire::Reader<DesktopRecord> reader;
    };
    bool serve(ConnectionId c);
    void close(ConnectionId c);
    void deliver(Outbox& out);
    void noteNextBase();

    DesktopTable table_;
    std::map<ConnectionId, tConnection> connections_;
    ConnectionId next_ = 1;
    int lock_ = -1;
    std::uint64_t notedBase_ = 0;
};

}  // namespace platform::desktop
