#include "platform/LocalServer.h"
#include "platform/HostSocket.h"
#include "platform/RootFolder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform::wire {

LockFile::~LockFile() {
    if (fd_ >= 0) ::close(fd_);
}

LockFile::eTaken LockFile::take(const std::string& path, std::string& error) {
    const std::size_t slash = path.rfind('/');
    const Folder folder = openPrivateFolder(path.substr(0, slash), eMake::Create, error);
    if (!folder) return eTaken::Failed;
    const int fd = folder->openFile(path.substr(slash + 1), O_CREAT | O_RDWR, 0600, error);
    if (fd < 0) return eTaken::Failed;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return eTaken::HeldElsewhere;
    }
    fd_ = fd;
    return eTaken::Taken;
}

LocalServer::LocalServer(uid_t peerUid) : peerUid_(peerUid) {}

LocalServer::LocalServer() : LocalServer(::getuid()) {}

LocalServer::~LocalServer() {
    if (fd_ < 0) return;
    ::close(fd_);
    removeSocket(path_);
}

bool LocalServer::listen(const std::string& path, std::string& error) {
    fd_ = listenOn(path);
    if (fd_ < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    path_ = path;
    return true;
}

// A connection from another user is closed before anything of it is read.
int LocalServer::acceptOne(bool& failed) {
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    failed = fd < 0 && errno != EINTR && errno != ECONNABORTED && errno != EAGAIN;
    ucred peer{};
    socklen_t length = sizeof peer;
    if (fd >= 0 && (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != peerUid_)) {
        // Told before the peer sees its connection end.
        if (onRefused_) onRefused_(peer.uid);
        ::close(fd);
        return -1;
    }
    return fd;
}

LocalServer::tRound LocalServer::poll(const std::vector<int>& watched, int stopFd, int timeoutMs) {
    std::vector<pollfd> fds{{fd_, POLLIN, 0}, {stopFd, POLLIN, 0}};
    for (int fd : watched) fds.push_back({fd, POLLIN, 0});
    tRound round;
    round.readable.assign(watched.size(), false);
    const int ready = ::poll(fds.data(), fds.size(), timeoutMs);
    round.idle = ready == 0;
    if (ready <= 0) return round;
    round.stopped = fds[1].revents != 0;
    bool failed = false;
    if (fds[0].revents & POLLIN) round.accepted = acceptOne(failed);
    for (std::size_t i = 0; i < watched.size(); ++i)
        round.readable[i] = (fds[i + 2].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    return round;
}

int LocalServer::accept() {
    for (;;) {
        bool failed = false;
        const int fd = acceptOne(failed);
        if (fd >= 0) return fd;
        if (failed) return -1;
    }
}

}  // namespace platform::wire
