// The sockets of the host and the desktop: private to their user, and refusing a peer of another
// user from either end.
#include "platform/FreshRoot.h"
#include "platform/HostRecords.h"
#include "platform/HostSocket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <string>
#include <thread>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

mode_t modeOf(const std::string& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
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

// A descriptor passed beside a record has arrived once the record is read; a peer that sends
// more than a few unasked is not let fill the table: the extra ones are closed.
TEST(HostSocketTest, DescriptorsTravelBesideTheirRecordsAndOnlyAFewAreKept) {
    using namespace platform::wire;
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    Channel<HostRecord> host(pair[0]), client(pair[1]);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    ASSERT_TRUE(client.sendWithDescriptor(HandleResolved{7, 0}, pipeFds[1]));
    ASSERT_TRUE(client.send(HandleResolved{8, 0xC0000008}));
    auto first = host.receive();
    ASSERT_TRUE(first && std::holds_alternative<HandleResolved>(*first));
    const int passed = host.takeDescriptor();
    ASSERT_GE(passed, 0);
    EXPECT_EQ(::write(passed, "x", 1), 1) << "the same pipe";
    char c = 0;
    EXPECT_EQ(::read(pipeFds[0], &c, 1), 1);
    ::close(passed);
    ASSERT_TRUE(host.receive());
    EXPECT_EQ(host.takeDescriptor(), -1) << "the second record brought none";

    for (int i = 0; i < 10; ++i) ASSERT_TRUE(client.sendWithDescriptor(HandleResolved{9, 0}, pipeFds[1]));
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(host.receive());
    int kept = 0;
    for (int fd; (fd = host.takeDescriptor()) >= 0; ++kept) ::close(fd);
    EXPECT_LE(kept, 4);
    EXPECT_GT(kept, 0);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}
