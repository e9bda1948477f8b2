#include "desktop/DesktopBroker.h"

#include "platform/HostSocket.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace platform::desktop {
namespace {

void makeFolder(const std::string& path) {
    for (size_t i = 1; i <= path.size(); ++i)
        if (i == path.size() || path[i] == '/') ::mkdir(path.substr(0, i).c_str(), 0700);
    ::chmod(path.c_str(), 0700);
}

bool writeAll(int fd, const std::vector<std::uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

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
    const std::string folder = wire::hostRuntimeFolder();
    DIR* d = ::opendir(folder.c_str());
    if (!d) return;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name.rfind("desktop-", 0) != 0 || name.size() < 14 || name.compare(name.size() - 5, 5, ".sock") != 0) continue;
        const std::string path = folder + "/" + name;
        const int fd = wire::connectTo(path);
        if (fd >= 0)
            ::close(fd);
        else if (errno == ECONNREFUSED)
            ::unlink(path.c_str());
    }
    ::closedir(d);
}

}  // namespace

int DesktopBroker::run(int idleExitMs) {
    makeFolder(wire::hostRuntimeFolder());
    const int lock = ::open(wire::desktopLockPath().c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0) return 0;  // another broker serves
    table_ = DesktopTable(readNextBase(lock));
    lock_ = lock;
    removeStaleSendSockets();
    noteNextBase();
    const int listener = wire::listenOn(wire::desktopSocketPath());
    if (listener < 0) {
        std::fprintf(stderr, "zt-desktop: cannot listen on %s: %s\n", wire::desktopSocketPath().c_str(),
                     std::strerror(errno));
        return 1;
    }
    for (;;) {
        std::vector<pollfd> fds{{listener, POLLIN, 0}};
        std::vector<ConnectionId> ids{0};
        for (auto& entry : connections_) {
            fds.push_back({entry.second.fd, POLLIN, 0});
            ids.push_back(entry.first);
        }
        const int ready = ::poll(fds.data(), fds.size(), connections_.empty() ? idleExitMs : -1);
        if (ready == 0 && connections_.empty()) break;
        if (ready < 0) continue;
        if (fds[0].revents & POLLIN) {
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0 && !wire::peerIsSameUser(fd)) {
                ::close(fd);
            } else if (fd >= 0) {
                // A peer that stops reading must not stall the desktop: its writes time out.
                timeval limit{2, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
                const ConnectionId c = next_++;
                connections_.emplace(c, tConnection{fd, {}});
                table_.connected(c);
            }
        }
        for (size_t i = 1; i < fds.size(); ++i)
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) && connections_.count(ids[i])) {
                if (!serve(ids[i])) close(ids[i]);
            }
    }
    ::close(listener);
    ::unlink(wire::desktopSocketPath().c_str());
    ::close(lock);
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
    if (::ftruncate(lock_, 0) == 0 && ::lseek(lock_, 0, SEEK_SET) == 0)
        ::dprintf(lock_, "%d %llu\n", static_cast<int>(::getpid()), static_cast<unsigned long long>(notedBase_));
}

void DesktopBroker::close(ConnectionId c) {
    auto it = connections_.find(c);
    if (it == connections_.end()) return;
    ::close(it->second.fd);
    connections_.erase(it);
    // The socket on which the process took sends directly goes with it.
    if (const std::uint64_t base = table_.baseOf(c)) ::unlink(wire::desktopPeerSocketPath(base).c_str());
    Outbox out;
    table_.disconnected(c, out);
    deliver(out);
}

void DesktopBroker::deliver(Outbox& out) {
    std::vector<ConnectionId> broken;
    for (auto& [c, m] : out) {
        auto it = connections_.find(c);
        if (it != connections_.end() && !writeAll(it->second.fd, wire::encode(m))) broken.push_back(c);
    }
    for (ConnectionId c : broken) close(c);
}

}  // namespace platform::desktop
