// The socket folder and the sockets of the host and the desktop: private to their user, and
// refusing a peer of another user from either end.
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

TEST(HostSocketTest, ARuntimeFolderIsMadePrivateOrRefused) {
    platform::FreshRoot root;
    const std::string base = root.path().string();
    struct Case {
        const char* what;
        std::string path;
        void (*prepare)(const std::string& path);
        bool made;
    };
    const Case cases[] = {
        {"missing, with a missing parent", base + "/a/run", [](const std::string&) {}, true},
        {"loosened by hand", base + "/run", [](const std::string& p) { ::mkdir(p.c_str(), 0777), ::chmod(p.c_str(), 0755); }, true},
        {"a file in its place", base + "/file", [](const std::string& p) { std::ofstream(p) << "x"; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare(c.path);
        std::string error;
        EXPECT_EQ(platform::wire::makePrivateFolder(c.path, error), c.made) << error;
        EXPECT_EQ(error.empty(), c.made);
        if (c.made) {
            EXPECT_EQ(modeOf(c.path), 0700u);
        }
    }
    EXPECT_EQ(modeOf(base + "/a"), 0700u);
}

TEST(HostSocketTest, ARuntimeFolderOfAnotherUserIsRefused) {
    if (::getuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
    platform::FreshRoot root;
    const std::string path = root.path().string() + "/run";
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    std::string error;
    EXPECT_FALSE(platform::wire::makePrivateFolder(path, error));
    EXPECT_NE(error.find("another user"), std::string::npos) << error;
    EXPECT_EQ(modeOf(path), 0755u);  // not ours to change
}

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
