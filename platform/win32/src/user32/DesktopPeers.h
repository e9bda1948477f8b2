#pragma once
// Sends between two processes of the desktop without the broker in between. The broker only
// introduces them: a window handle names the range, and so the process, it belongs to, and each
// process takes sends on a socket of its own named by that range. A send then costs one hop
// each way instead of two, and the sending thread reads its answer itself instead of being woken
// by a reader thread. Each thread keeps one connection per process it sends to, so answers
// come back in order on it and need no other reader.
#include "user32/UserState.h"

#include "desktop/DesktopRecords.h"
#include "platform/HostSocket.h"

#include <functional>
#include <memory>
#include <string>

namespace platform::user32 {

using DesktopChannel = wire::Channel<desktop::DesktopRecord>;

class DesktopPeers {
public:
    // Gets each record a peer sends on a connection, on that connection's thread; false (a
    // record that breaks the protocol) closes that connection.
    using Handler = std::function<bool(const std::shared_ptr<DesktopChannel>& from, desktop::DesktopRecord& m)>;

    // Takes connections of processes of this user at path on a thread of its own; false when it
    // cannot listen there.
    static bool listen(const std::string& path, Handler handler);

    enum class eOutcome {
        NotSent,   // no connection to the process at path: another way may still reach it
        Answered,  // answer holds its SendResult
        TimedOut,  // the deadline passed first
        Broken     // the process closed the connection (it ended)
    };
    // Sends m to the process listening at path on this thread's connection to it,
    // and waits for its SendResult until deadline (kForever: no limit). Meanwhile the messages
    // other threads send to this one run, unless serve is false. Real clock only.
    static eOutcome call(const std::string& path, const desktop::Send& m, ThreadQueue& self, bool serve,
                         Ticks deadline, desktop::SendResult& answer);
};

}  // namespace platform::user32
