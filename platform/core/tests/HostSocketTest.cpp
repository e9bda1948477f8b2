// The sockets of the host and the desktop: private to their user, and refusing a peer of another
// user from either end.
#include "platform/FreshRoot.h"
#include "platform/HostSocket.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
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
