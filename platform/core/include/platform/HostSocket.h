#pragma once
// The Unix-domain stream sockets of the host wire, for both ends: where the host listens, and
// whole-record writes and blocking reads that never raise SIGPIPE.
#include "platform/HostWire.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <sys/types.h>

namespace platform::wire {

// The folder of the running host under the platform root, and its socket and lock.
std::string hostRuntimeFolder();
std::string hostSocketPath();
std::string hostLockPath();
// The desktop broker's socket and lock, in the same folder.
std::string desktopSocketPath();
std::string desktopLockPath();
// Where a process of the desktop takes sends from the others directly, by the base of its
// window handle range.
std::string desktopPeerSocketPath(std::uint64_t base);

// Makes path (and any missing folder above it) a folder only this user can enter: one made here
// is 0700, one found looser is set to 0700. False, with the reason in error, when it cannot be
// made or belongs to another user.
bool makePrivateFolder(const std::string& path, std::string& error);

// A socket listening at path (mode 0600; a stale socket left there is replaced), or -1.
int listenOn(const std::string& path);
// True when the peer of a connected Unix socket runs as uid (as this user).
bool peerIsUser(int fd, uid_t uid);
bool peerIsSameUser(int fd);

// A connected socket to path whose server runs as serverUid (as this user), or -1 with errno
// set: EACCES for a server of another user. The path must fit a socket address.
int connectTo(const std::string& path);
int connectTo(const std::string& path, uid_t serverUid);

// One end of a connection: writes are whole records, serialised; reads block.
class Channel {
public:
    explicit Channel(int fd) : fd_(fd) {}
    ~Channel();
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    bool send(const Message& message);
    // The next message; nothing at the end of the stream, on an error or a malformed record.
    std::optional<Message> receive();
    // A message read already, without blocking; nothing when none is complete.
    std::optional<Message> next();
    // Ends both directions: a thread blocked in receive() returns.
    void shutdown();
    // Goes on over a new connection (the old one ended); the first records are written before any
    // other sender's. Called by the thread that receives.
    bool reattach(int fd, const std::vector<Message>& first);
    int fd() const { return fd_; }

private:
    int fd_;
    std::mutex writeMutex_;
    Reader reader_;
};

}  // namespace platform::wire
