#pragma once
// The Unix-domain stream sockets of the record wire, for both ends: where the host and the
// desktop broker listen, and whole-record writes and blocking reads that never raise SIGPIPE.
#include "platform/HostWire.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

struct msghdr;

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

// A socket listening at path (mode 0600; a stale socket left there is replaced), or -1. Under
// the platform root, the socket is made in the folder this process holds open (RootFolder.h),
// whatever is renamed on the way.
int listenOn(const std::string& path);
// Removes the socket at path, under the platform root from the folder held open.
void removeSocket(const std::string& path);
// True when the peer of a connected Unix socket runs as uid.
bool peerIsUser(int fd, uid_t uid);

// Writes all of size bytes to a connected socket, without raising SIGPIPE; false once the
// connection fails or ended.
bool writeAll(int fd, const void* data, std::size_t size);

// A connected socket to path whose server runs as serverUid (as this user), or -1 with errno
// set: EACCES for a server of another user, or a folder of the platform root that does not pass.
// Under the platform root it is reached through the folder this process holds open; elsewhere
// the path must fit a socket address.
int connectTo(const std::string& path);
int connectTo(const std::string& path, uid_t serverUid);
// As connectTo(path), and where a folder of the platform root does not pass, why, in refused.
int connectTo(const std::string& path, std::string& refused);

// One end of a connection, whatever its records: writes are whole records, serialised; reads
// block.
class RecordSocket {
public:
    RecordSocket(int fd, FrameReader::KnownType known) : fd_(fd), frames_(known) {}
    ~RecordSocket();
    RecordSocket(const RecordSocket&) = delete;
    RecordSocket& operator=(const RecordSocket&) = delete;

    bool write(const std::vector<std::uint8_t>& record);
    // Writes the record with a duplicate of descriptor passed beside it (SCM_RIGHTS).
    bool writeWithDescriptor(const std::vector<std::uint8_t>& record, int descriptor);
    // The descriptor that came with the record read last (the caller owns it), or -1: none came
    // with it, it was taken already, or more than one came. A descriptor belongs to its record
    // alone: one not taken is closed as the next record is read. Called by the thread that
    // receives.
    int takeDescriptor();
    // A descriptor came with the record read last but could not be taken: this process had no
    // descriptor free for it (or the peer sent more than a read keeps), so the system dropped it.
    bool descriptorLost() const { return lostCurrent_; }
    // The next record; nothing at the end of the stream, on an error, a malformed header, or
    // when none comes within the receive time-out.
    std::optional<Frame> receive();
    // How long receive() waits for more bytes; negative: for ever (the default).
    void setReceiveTimeout(int milliseconds) { receiveTimeout_ = milliseconds; }
    // A record read already, without blocking; nothing when none is complete.
    std::optional<Frame> next();
    // The record just read was malformed: nothing more is read.
    void poison() { frames_.poison(); }
    void shutdown();
    bool reattach(int fd, const std::vector<std::vector<std::uint8_t>>& first);
    int fd() const { return fd_; }

private:
    static constexpr std::size_t kMaxPassed = 4;
    // A descriptor received, by the place in the stream of the byte it came with.
    struct tPassed {
        std::uint64_t at;
        int fd;
    };
    void keepDescriptors(msghdr& message, std::uint64_t at);
    void dropDescriptors();
    int fd_;
    int receiveTimeout_ = -1;
    std::mutex writeMutex_;
    FrameReader frames_;
    std::uint64_t read_ = 0;      // bytes of the stream read so far
    std::uint64_t framed_ = 0;    // where the next record begins in the stream
    std::deque<tPassed> passed_;  // came with bytes of records not read whole yet
    int current_ = -1;            // came with the record read last, not taken yet
    std::deque<std::uint64_t> lost_;  // where in the stream descriptors were dropped
    bool lostCurrent_ = false;
};

// One end of a connection that carries the records of Protocol.
template <class Protocol>
class Channel {
public:
    explicit Channel(int fd) : socket_(fd, &Knows<Protocol>::type) {}

    template <class Record>
    bool send(const Record& record) {
        return socket_.write(encode(record));
    }
    template <class Record>
    bool sendWithDescriptor(const Record& record, int descriptor) {
        return socket_.writeWithDescriptor(encode(record), descriptor);
    }
    int takeDescriptor() { return socket_.takeDescriptor(); }
    bool descriptorLost() const { return socket_.descriptorLost(); }
    // The next record; nothing at the end of the stream, on an error or a malformed record.
    std::optional<Protocol> receive() { return decoded(socket_.receive()); }
    // A record read already, without blocking; nothing when none is complete.
    std::optional<Protocol> next() { return decoded(socket_.next()); }
    void setReceiveTimeout(int milliseconds) { socket_.setReceiveTimeout(milliseconds); }
    // Ends both directions: a thread blocked in receive() returns.
    void shutdown() { socket_.shutdown(); }
    // Goes on over a new connection (the old one ended); the first records are written before any
    // other sender's. Called by the thread that receives.
    bool reattach(int fd, const std::vector<Protocol>& first) {
        std::vector<std::vector<std::uint8_t>> records;
        for (const Protocol& record : first) records.push_back(encode(record));
        return socket_.reattach(fd, records);
    }
    int fd() const { return socket_.fd(); }

private:
    std::optional<Protocol> decoded(const std::optional<Frame>& frame) {
        if (!frame) return std::nullopt;
        auto record = decodePayload<Protocol>(frame->type, frame->payload, frame->length);
        if (!record) socket_.poison();
        return record;
    }

    RecordSocket socket_;
};

}  // namespace platform::wire
