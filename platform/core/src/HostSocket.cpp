#include "platform/HostSocket.h"
#include "platform/PlatformRoot.h"
#include "platform/RootFolder.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace platform::wire {

std::string hostRuntimeFolder() { return platformRoot() + "/run"; }
std::string hostSocketPath() { return hostRuntimeFolder() + "/zt-kernel.sock"; }
std::string hostLockPath() { return hostRuntimeFolder() + "/zt-kernel.lock"; }
std::string desktopSocketPath() { return hostRuntimeFolder() + "/desktop.sock"; }
std::string desktopLockPath() { return hostRuntimeFolder() + "/desktop.lock"; }
std::string desktopPeerSocketPath(std::uint64_t base) {
    char name[40];
    std::snprintf(name, sizeof name, "/desktop-%llx.sock", static_cast<unsigned long long>(base));
    return hostRuntimeFolder() + name;
}

namespace {

// Where a socket is bound or reached. Under the platform root, its folder is held open and the
// address goes through this process's descriptor of it, so that no folder renamed or replaced on
// the way can send the bind or the connection elsewhere (and a long root still fits a socket
// address); elsewhere, the path as it is.
struct tSocketPlace {
    Folder folder;     // null outside the root
    std::string name;  // in folder
    std::string address;
};

bool placeOf(const std::string& path, eMake make, tSocketPlace& place, std::string& error) {
    place = tSocketPlace{nullptr, {}, path};
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0 || !liesUnderRoot(path.substr(0, slash))) return true;
    place.folder = openPrivateFolder(path.substr(0, slash), make, error);
    if (!place.folder) return false;
    place.name = path.substr(slash + 1);
    place.address = place.folder->addressOf(place.name);
    return true;
}

bool addressFor(const std::string& address, sockaddr_un& out) {
    out = sockaddr_un{};
    out.sun_family = AF_UNIX;
    if (address.size() >= sizeof(out.sun_path)) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(out.sun_path, address.c_str(), address.size() + 1);
    return true;
}

}  // namespace

int listenOn(const std::string& path) {
    tSocketPlace place;
    std::string refused;
    if (!placeOf(path, eMake::Create, place, refused)) {
        errno = EACCES;
        return -1;
    }
    // Bound and listening under a name of its own first, then put in place in one step: a client
    // that finds the socket at its path can connect (found between the bind and the listen, it
    // would be refused and take the host for gone), and one left by a host that was killed is
    // replaced.
    const std::string binding = place.name + ".binding";
    const std::string bindingAddress = place.folder ? place.folder->addressOf(binding) : path + ".binding";
    sockaddr_un address{};
    if (!addressFor(bindingAddress, address)) return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (place.folder) ::unlinkat(place.folder->fd(), binding.c_str(), 0);
    else ::unlink(bindingAddress.c_str());
    // The umask is the whole process's: changed around the bind, it would apply to every file
    // other threads make meanwhile. Under the root the socket's folder is this user's alone, and
    // the socket is made 0600 at once.
    const int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    const int chmodded = bound != 0 ? -1
                         : place.folder ? ::fchmodat(place.folder->fd(), binding.c_str(), 0600, 0)
                                        : ::chmod(bindingAddress.c_str(), 0600);
    const bool listening = chmodded == 0 && ::listen(fd, 64) == 0;
    const bool placed = listening && (place.folder ? ::renameat(place.folder->fd(), binding.c_str(),
                                                                place.folder->fd(), place.name.c_str())
                                                   : ::rename(bindingAddress.c_str(), path.c_str())) == 0;
    if (!placed) {
        const int e = errno;
        if (bound == 0) {
            if (place.folder) ::unlinkat(place.folder->fd(), binding.c_str(), 0);
            else ::unlink(bindingAddress.c_str());
        }
        ::close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

void removeSocket(const std::string& path) {
    tSocketPlace place;
    std::string refused;
    if (!placeOf(path, eMake::Existing, place, refused)) return;
    if (place.folder) ::unlinkat(place.folder->fd(), place.name.c_str(), 0);
    else ::unlink(path.c_str());
}

bool peerIsUser(int fd, uid_t uid) {
    ucred peer{};
    socklen_t length = sizeof(peer);
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == uid;
}

namespace {

// A socket under a folder another user could write to might be anyone's: the server must be the
// user this process expects before a record goes out.
int connectAs(const std::string& path, uid_t serverUid, std::string& refused) {
    tSocketPlace place;
    if (!placeOf(path, eMake::Existing, place, refused)) {
        // A folder that is missing is a host that does not run; one that is not this user's is
        // no host of this user's.
        if (errno != ENOENT) errno = EACCES;
        return -1;
    }
    sockaddr_un address{};
    if (!addressFor(place.address, address)) return -1;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    if (!peerIsUser(fd, serverUid)) {
        ::close(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}

}  // namespace

int connectTo(const std::string& path) { return connectTo(path, ::getuid()); }

int connectTo(const std::string& path, uid_t serverUid) {
    std::string refused;
    return connectAs(path, serverUid, refused);
}

int connectTo(const std::string& path, std::string& refused) {
    refused.clear();
    const int fd = connectAs(path, ::getuid(), refused);
    if (fd >= 0 || errno == ENOENT) refused.clear();  // a missing folder is a host that does not run
    return fd;
}

bool writeAll(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::send(fd, bytes + done, size - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

RecordSocket::~RecordSocket() {
    ::close(fd_);
    dropDescriptors();
}

void RecordSocket::dropDescriptors() {
    for (const tPassed& p : passed_) ::close(p.fd);
    passed_.clear();
    if (current_ >= 0) ::close(current_);
    current_ = -1;
}

// The descriptor travels with the record's first byte alone, so it has arrived by the time the
// record is read whole, and the reader knows which record it came with.
bool RecordSocket::writeWithDescriptor(const std::vector<std::uint8_t>& record, int descriptor) {
    if (descriptor < 0 || record.empty()) return write(record);
    std::lock_guard<std::mutex> g(writeMutex_);
    iovec first{const_cast<std::uint8_t*>(record.data()), 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &first;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &descriptor, sizeof(int));
    ssize_t n;
    do {
        n = ::sendmsg(fd_, &message, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n != 1) return false;
    return writeAll(fd_, record.data() + 1, record.size() - 1);
}

int RecordSocket::takeDescriptor() { return std::exchange(current_, -1); }

// Keeps the descriptors a read brought, a few at most: a peer cannot fill this process's table.
// On a stream socket, descriptors end the read that brings them: they came with its last byte.
void RecordSocket::keepDescriptors(msghdr& message, std::uint64_t at) {
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
            if (passed_.size() < kMaxPassed)
                passed_.push_back({at, fd});
            else
                ::close(fd);
        }
    }
}

// The record's descriptor is the one that came with one of its bytes; with more than one, none
// is (each is closed), and one of an earlier record that was not taken is closed now.
std::optional<Frame> RecordSocket::next() {
    auto frame = frames_.next();
    if (!frame) return frame;
    framed_ += kHeaderSize + frame->length;
    if (current_ >= 0) ::close(current_);
    current_ = -1;
    lostCurrent_ = false;
    while (!lost_.empty() && lost_.front() < framed_) {
        lost_.pop_front();
        lostCurrent_ = true;
    }
    std::size_t brought = 0;
    int first = -1;
    while (!passed_.empty() && passed_.front().at < framed_) {
        const int fd = passed_.front().fd;
        passed_.pop_front();
        if (++brought == 1)
            first = fd;
        else
            ::close(fd);
    }
    if (brought > 1) ::close(first);
    current_ = brought == 1 ? first : -1;
    return frame;
}

bool RecordSocket::write(const std::vector<std::uint8_t>& record) {
    std::lock_guard<std::mutex> g(writeMutex_);
    return writeAll(fd_, record.data(), record.size());
}

bool RecordSocket::reattach(int fd, const std::vector<std::vector<std::uint8_t>>& first) {
    std::lock_guard<std::mutex> g(writeMutex_);
    ::close(fd_);
    fd_ = fd;
    frames_ = FrameReader(frames_.knownTypes());
    dropDescriptors();
    read_ = framed_ = 0;
    lost_.clear();
    lostCurrent_ = false;
    for (const auto& record : first)
        if (!writeAll(fd_, record.data(), record.size())) return false;
    return true;
}

// Waits in poll() and reads only what is there: a thread blocked in recv() on a Unix stream
// socket also wakes each time the peer reads what this end wrote, once per round trip.
// The time-out is one deadline for the whole record: a peer that sends it a byte at a time
// cannot keep the wait open longer.
std::optional<Frame> RecordSocket::receive() {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(receiveTimeout_, 0));
    for (;;) {
        if (auto frame = next()) return frame;
        if (frames_.failed()) return std::nullopt;
        int wait = -1;
        if (receiveTimeout_ >= 0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            wait = static_cast<int>(std::max<decltype(left)>(left, 0));
        }
        pollfd readable{fd_, POLLIN, 0};
        const int ready = ::poll(&readable, 1, wait);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        std::uint8_t buffer[16384];
        iovec into{buffer, sizeof buffer};
        alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))];
        msghdr message{};
        message.msg_iov = &into;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(fd_, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return std::nullopt;
        if (message.msg_controllen) keepDescriptors(message, read_ + static_cast<std::uint64_t>(n) - 1);
        if ((message.msg_flags & MSG_CTRUNC) && lost_.size() < kMaxPassed)
            lost_.push_back(read_ + static_cast<std::uint64_t>(n) - 1);
        read_ += static_cast<std::uint64_t>(n);
        frames_.feed(buffer, static_cast<std::size_t>(n));
    }
}

void RecordSocket::shutdown() { ::shutdown(fd_, SHUT_RDWR); }

}  // namespace platform::wire
