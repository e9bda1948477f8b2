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
#include <utility>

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

namespace {

// How long a listener whose peers cannot be taken is left out of the poll.
constexpr int kRestMs = 100;

int openReserve() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

}  // namespace

LocalServer::~LocalServer() {
    if (reserve_ >= 0) ::close(reserve_);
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
    reserve_ = openReserve();
    return true;
}

// A connection from another user is closed before anything of it is read.
int LocalServer::acceptOne(bool& failed) {
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0 && (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)) {
        refuseForShortage(errno);
        failed = false;
        return -1;
    }
    failed = fd < 0 && errno != EINTR && errno != ECONNABORTED && errno != EAGAIN;
    if (fd >= 0) shortageOver();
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

// The pending connection is taken on the reserve and closed, which its peer sees as an end; the
// reserve is then opened again. Said once per shortage, not once per peer.
void LocalServer::refuseForShortage(int error) {
    ++refused_;
    if (!short_) {
        short_ = true;
        if (onShortage_) onShortage_(true, error, 0);
    }
    if (reserve_ >= 0) {
        ::close(reserve_);
        const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) ::close(fd);
        reserve_ = openReserve();
    }
    // Without a reserve the peer stays pending: the listener rests a moment instead of spinning.
    resting_ = reserve_ < 0;
}

void LocalServer::shortageOver() {
    if (!short_) return;
    short_ = false;
    if (onShortage_) onShortage_(false, 0, refused_);
    refused_ = 0;
    if (reserve_ < 0) reserve_ = openReserve();
}

LocalServer::tRound LocalServer::poll(const std::vector<int>& watched, int stopFd, int timeoutMs) {
    // A negative descriptor is left out by poll: the listener rests while no reserve is had.
    const bool resting = std::exchange(resting_, false);
    if (resting && (timeoutMs < 0 || timeoutMs > kRestMs)) timeoutMs = kRestMs;
    std::vector<pollfd> fds{{resting ? -1 : fd_, POLLIN, 0}, {stopFd, POLLIN, 0}};
    for (int fd : watched) fds.push_back({fd, POLLIN, 0});
    tRound round;
    round.readable.assign(watched.size(), false);
    const int ready = ::poll(fds.data(), fds.size(), timeoutMs);
    round.idle = ready == 0 && !resting;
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
        if (std::exchange(resting_, false)) ::poll(nullptr, 0, kRestMs);
    }
}

}  // namespace platform::wire
