#include "desktop/DesktopBroker.h"

#include "platform/HostSocket.h"
#include "platform/RootFolder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace platform::desktop {
namespace {

// What the broker before this one noted in the lock: "<pid> <next base>".
std::uint64_t readNextBase(int lock) {
    char text[64] = {};
    const ssize_t n = ::pread(lock, text, sizeof text - 1, 0);
    int pid = 0;
    unsigned long long next = 0;
    if (n <= 0 || std::sscanf(text, "%d %llu", &pid, &next) != 2) return kFirstHandleBase;
    return next;
}

// The sockets on which processes took sends directly, left behind by processes that were killed
// together with the broker that would have removed them: nobody listens on them any more.
void removeStaleSendSockets() {
    std::string refused;
    const Folder folder = openPrivateFolder(wire::hostRuntimeFolder(), eMake::Existing, refused);
    const int listed = folder ? ::dup(folder->fd()) : -1;
    DIR* d = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!d) {
        if (listed >= 0) ::close(listed);
        return;
    }
    ::rewinddir(d);
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name.rfind("desktop-", 0) != 0 || name.size() < 14 || name.compare(name.size() - 5, 5, ".sock") != 0) continue;
        const int fd = wire::connectTo(folder->pathOf(name));
        if (fd >= 0)
            ::close(fd);
        else if (errno == ECONNREFUSED)
            ::unlinkat(folder->fd(), name.c_str(), 0);
    }
    ::closedir(d);
}

}  // namespace

int DesktopBroker::run(int idleExitMs) {
    std::string error;
    switch (lock_.take(wire::desktopLockPath(), error)) {
    case wire::LockFile::eTaken::Taken: break;
    case wire::LockFile::eTaken::HeldElsewhere: return 0;  // another broker serves
    case wire::LockFile::eTaken::Failed: std::fprintf(stderr, "zt-desktop: %s\n", error.c_str()); return 1;
    }
    table_ = DesktopTable(readNextBase(lock_.fd()));
    removeStaleSendSockets();
    noteNextBase();
    wire::LocalServer listener;
    listener.onShortage([](bool begins, int error, unsigned long refused) {
        if (begins)
            std::fprintf(stderr, "zt-desktop: new connections refused: %s; the desktop serves those it has\n",
                         std::strerror(error));
        else
            std::fprintf(stderr, "zt-desktop: new connections taken again; %lu refused meanwhile\n", refused);
    });
    if (!listener.listen(wire::desktopSocketPath(), error)) {
        std::fprintf(stderr, "zt-desktop: cannot listen on %s\n", error.c_str());
        return 1;
    }
    for (;;) {
        std::vector<int> fds;
        std::vector<ConnectionId> ids;
        for (auto& entry : connections_) {
            fds.push_back(entry.second.fd);
            ids.push_back(entry.first);
        }
        const auto round = listener.poll(fds, -1, connections_.empty() ? idleExitMs : -1);
        if (round.idle && connections_.empty()) break;
        if (round.accepted >= 0) {
            // A peer that stops reading must not stall the desktop: its writes time out.
            timeval limit{2, 0};
            ::setsockopt(round.accepted, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
            const ConnectionId c = next_++;
            connections_.emplace(c, tConnection{round.accepted, {}});
            table_.connected(c);
        }
        for (size_t i = 0; i < fds.size(); ++i)
            if (round.readable[i] && connections_.count(ids[i])) {
                if (!serve(ids[i])) close(ids[i]);
            }
    }
    return 0;
}

bool DesktopBroker::serve(ConnectionId c) {
    tConnection& conn = connections_.at(c);
    std::uint8_t buffer[16384];
    const ssize_t n = ::recv(conn.fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) return true;
    if (n <= 0) return false;
    conn.reader.feed(buffer, static_cast<size_t>(n));
    Outbox out;
    bool ok = true;
    while (auto m = conn.reader.next()) {
        if (!table_.handle(c, *m, out)) {
            ok = false;
            break;
        }
    }
    if (conn.reader.failed()) ok = false;
    deliver(out);
    noteNextBase();
    return ok && connections_.count(c);
}

// The lock names the broker that holds it (for whoever must stop or restart it) and the next
// handle range it gives, for the broker after it.
void DesktopBroker::noteNextBase() {
    if (table_.nextBase() == notedBase_) return;
    notedBase_ = table_.nextBase();
    if (::ftruncate(lock_.fd(), 0) == 0 && ::lseek(lock_.fd(), 0, SEEK_SET) == 0)
        ::dprintf(lock_.fd(), "%d %llu\n", static_cast<int>(::getpid()), static_cast<unsigned long long>(notedBase_));
}

void DesktopBroker::close(ConnectionId c) {
    auto it = connections_.find(c);
    if (it == connections_.end()) return;
    ::close(it->second.fd);
    connections_.erase(it);
    // The socket on which the process took sends directly goes with it.
    if (const std::uint64_t base = table_.baseOf(c)) wire::removeSocket(wire::desktopPeerSocketPath(base));
    Outbox out;
    table_.disconnected(c, out);
    deliver(out);
}

void DesktopBroker::deliver(Outbox& out) {
    std::vector<ConnectionId> broken;
    for (auto& [c, m] : out) {
        auto it = connections_.find(c);
        if (it == connections_.end()) continue;
        const std::vector<std::uint8_t> record = wire::encode(m);
        if (!wire::writeAll(it->second.fd, record.data(), record.size())) broken.push_back(c);
    }
    for (ConnectionId c : broken) close(c);
}

}  // namespace platform::desktop
