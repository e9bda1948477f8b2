#pragma once
// What the daemons of a platform root (zt-kernel, zt-desktop) share to serve the processes of
// their user on a Unix-domain socket: the lock that makes one daemon of a kind per root, the
// listening socket that takes peers of the user only, and one round of their poll loop.
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform::wire {

// An exclusive lock on a file of the runtime folder, held until the object goes (or the process
// ends, killed or not).
class LockFile {
public:
    LockFile() = default;
    ~LockFile();
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    enum class eTaken { Taken, HeldElsewhere, Failed };
    // Makes the folder of path private (see makePrivateFolder) and locks path (made 0600, never
    // through a link).
    eTaken take(const std::string& path, std::string& error);
    // The locked file, for a note of who holds it; -1 before take().
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

class LocalServer {
public:
    // Takes connections only from processes that run as peerUid: this user, unless a test names
    // another to see a stranger refused.
    explicit LocalServer(uid_t peerUid);
    LocalServer();
    // Closes the socket and removes its file.
    ~LocalServer();
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    uid_t peerUid() const { return peerUid_; }
    // Told of each connection refused because its process runs as another user (that user's id);
    // set before the server runs.
    void onRefused(std::function<void(uid_t peer)> told) { onRefused_ = std::move(told); }
    // Told when connections begin to be refused for want of a descriptor (begins, with errno)
    // and when one is taken again (with how many were refused meanwhile); set before the server
    // runs. A connection that cannot be taken is accepted on a descriptor kept in reserve and
    // closed at once, so that its peer learns it and the listener does not stay readable.
    void onShortage(std::function<void(bool begins, int error, unsigned long refused)> told) {
        onShortage_ = std::move(told);
    }

    // Listens at path (mode 0600; a stale socket left there by a killed daemon is replaced).
    bool listen(const std::string& path, std::string& error);

    // What one round of the poll loop saw.
    struct tRound {
        bool idle = false;            // nothing came within the time
        bool stopped = false;         // stopFd became readable
        int accepted = -1;            // a new connection of the user, else -1
        std::vector<bool> readable;   // per watched descriptor: data, its end or an error
    };
    // Waits up to timeoutMs (-1: no limit) for stopFd (-1: none), a connection or one of watched.
    tRound poll(const std::vector<int>& watched, int stopFd, int timeoutMs);
    // Blocks until a connection of the user comes; -1 once the socket fails.
    int accept();

private:
    int acceptOne(bool& failed);
    void refuseForShortage(int error);
    void shortageOver();

    uid_t peerUid_;
    std::function<void(uid_t)> onRefused_;
    std::function<void(bool, int, unsigned long)> onShortage_;
    int fd_ = -1;
    // Kept open to take, and close, a connection when no other descriptor is left.
    int reserve_ = -1;
    bool short_ = false;
    unsigned long refused_ = 0;
    // No reserve could be had back: the listener is left out of the next round for a moment.
    bool resting_ = false;
    std::string path_;
};

}  // namespace platform::wire
