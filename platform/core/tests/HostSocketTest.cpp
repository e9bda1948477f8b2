// The sockets of the host and the desktop: private to their user, and refusing a peer of another
// user from either end.
#include "platform/FreshRoot.h"
#include "platform/HostRecords.h"
#include "platform/HostSocket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

mode_t modeOf(const std::string& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

struct tPipe {
    int read = -1, write = -1;
    tPipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) std::tie(read, write) = std::tie(fds[0], fds[1]);
    }
    ~tPipe() {
        ::close(read);
        closeWrite();
    }
    void closeWrite() {
        if (write >= 0) ::close(write);
        write = -1;
    }
    // Whether what is written through fd comes out of this pipe.
    bool reaches(int fd) const {
        char c = 0;
        return ::write(fd, "x", 1) == 1 && ::read(read, &c, 1) == 1 && c == 'x';
    }
    // No descriptor of the pipe's write end is open any more: its read end has reached the end.
    bool writersGone() const {
        char c;
        return ::read(read, &c, 1) == 0;
    }
};

// A record written with two descriptors beside its first byte, as no sender of the wire does.
bool sendWithTwo(int socket, const std::vector<std::uint8_t>& record, int a, int b) {
    iovec first{const_cast<std::uint8_t*>(record.data()), 1};
    alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &first;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(2 * sizeof(int));
    const int fds[2] = {a, b};
    std::memcpy(CMSG_DATA(c), fds, sizeof fds);
    return ::sendmsg(socket, &message, 0) == 1 && platform::wire::writeAll(socket, record.data() + 1, record.size() - 1);
}

}  // namespace

// The client side: a socket found at the path is used only when its server runs as the user the
// client expects (this one; the test names another to play the stranger).
TEST(HostSocketTest, AClientRefusesAServerOfAnotherUser) {
    platform::FreshRoot root;
    const std::string path = root.path().string() + "/s.sock";
    const int listener = platform::wire::listenOn(path);
    ASSERT_GE(listener, 0);
    EXPECT_EQ(modeOf(path), 0600u);

    errno = 0;
    EXPECT_EQ(platform::wire::connectTo(path, ::getuid() + 1), -1);
    EXPECT_EQ(errno, EACCES);
    const int fd = platform::wire::connectTo(path);
    EXPECT_GE(fd, 0);
    ::close(fd);
    ::close(listener);
}

// A socket made while another thread of the process makes files leaves their modes alone: the
// umask is the whole process's, so the socket's own privacy must not come from changing it.
TEST(HostSocketTest, ListeningLeavesTheProcesssUmaskAlone) {
    platform::FreshRoot root;
    const std::string path = root.path().string() + "/s.sock";
    std::atomic<bool> done{false};
    std::atomic<int> changed{0};
    // What the process's umask reads as while sockets are made, again and again.
    std::thread reader([&] {
        while (!done) {
            std::ifstream status("/proc/self/status");
            std::string line;
            while (std::getline(status, line))
                if (line.rfind("Umask:", 0) == 0 && line.find("0177") != std::string::npos) ++changed;
        }
    });
    for (int i = 0; i < 2000; ++i) {
        const int listener = platform::wire::listenOn(path);
        ASSERT_GE(listener, 0);
        ::close(listener);
    }
    done = true;
    reader.join();
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(modeOf(path), 0600u);
}

// Each record's descriptor is the one sent beside it, however the reads gather the records:
// one that is not taken is closed as the next record is read, never handed to it, and a record
// that came with more than one has none.
TEST(HostSocketTest, EachDescriptorBelongsToTheRecordItCameWith) {
    using namespace platform::wire;
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    Channel<HostRecord> host(pair[0]), client(pair[1]);
    tPipe first, untaken, fourth, doubled, doubledToo;
    ASSERT_TRUE(client.sendWithDescriptor(HandleResolved{1, 0}, first.write));
    ASSERT_TRUE(client.send(HandleResolved{2, 0}));
    ASSERT_TRUE(client.sendWithDescriptor(HandleResolved{3, 0}, untaken.write));
    ASSERT_TRUE(client.sendWithDescriptor(HandleResolved{4, 0}, fourth.write));
    ASSERT_TRUE(sendWithTwo(client.fd(), encode(HostRecord{HandleResolved{5, 0}}), doubled.write, doubledToo.write));
    ASSERT_TRUE(client.send(HandleResolved{6, 0}));
    untaken.closeWrite();
    doubled.closeWrite();
    doubledToo.closeWrite();

    const std::map<std::uint64_t, tPipe*> carried{{1, &first}, {4, &fourth}};
    for (std::uint64_t id = 1; id <= 6; ++id) {
        SCOPED_TRACE(id);
        const auto record = host.receive();
        ASSERT_TRUE(record && std::holds_alternative<HandleResolved>(*record));
        EXPECT_EQ(std::get<HandleResolved>(*record).id, id);
        if (id == 3) continue;  // its descriptor is left
        const int fd = host.takeDescriptor();
        const auto it = carried.find(id);
        if (it == carried.end()) {
            EXPECT_EQ(fd, -1) << "no descriptor of its own";
            continue;
        }
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(it->second->reaches(fd)) << "the pipe sent beside it";
        ::close(fd);
        EXPECT_EQ(host.takeDescriptor(), -1) << "taken once";
    }
    EXPECT_TRUE(untaken.writersGone()) << "the descriptor left with its record was closed";
    EXPECT_TRUE(doubled.writersGone() && doubledToo.writersGone()) << "both of a record's two were closed";
}

// A peer that sends a record a byte at a time, each byte well within the receive time-out, gets
// the record given up at one time-out from the start: the time-out is the record's, not each
// read's. Nothing here bounds a time: a receive that waited per byte would return the record.
TEST(HostSocketTest, TheReceiveTimeOutIsOneDeadlineForTheWholeRecord) {
    using namespace platform::wire;
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    Channel<HostRecord> host(pair[0]), client(pair[1]);
    const std::vector<std::uint8_t> record = encode(HostRecord{Command{std::string(200, 'x')}});
    std::atomic<bool> givenUp{false};
    std::thread trickle([&] {
        for (std::size_t i = 0; i < record.size() && !givenUp; ++i) {
            if (::write(client.fd(), &record[i], 1) != 1) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    host.setReceiveTimeout(40);
    const auto received = host.receive();
    givenUp = true;
    trickle.join();
    EXPECT_FALSE(received) << "a record trickled over a second is taken as it came within a time-out per byte";
}
