// The daemons' listening socket when the process has no descriptor left: a peer that cannot be
// taken is refused (its connection ends), the listener goes quiet, and the shortage is told once.
#include "platform/FreshRoot.h"
#include "platform/HostSocket.h"
#include "platform/LocalServer.h"
#include "FewDescriptors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

using platform::testing::FewDescriptors;

int unconnectedSocket() { return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0); }

bool connect(int fd, const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

// Whether the server ended the connection (it never answers): false when it stays open.
bool endedByServer(int fd) {
    pollfd p{fd, POLLIN, 0};
    char c;
    return ::poll(&p, 1, 5000) == 1 && ::recv(fd, &c, 1, MSG_DONTWAIT) == 0;
}

}  // namespace

TEST(LocalServerTest, APeerWithNoDescriptorLeftIsRefusedAndTheShortageToldOnce) {
    platform::FreshRoot root;
    const std::string path = root.path().string() + "/s.sock";
    platform::wire::LocalServer server;
    std::vector<std::string> told;
    server.onShortage([&](bool begins, int error, unsigned long refused) {
        told.push_back(begins ? std::string("begins: ") + std::strerror(error) : "over, refused " + std::to_string(refused));
    });
    std::string error;
    ASSERT_TRUE(server.listen(path, error)) << error;
    const int peers[] = {unconnectedSocket(), unconnectedSocket(), unconnectedSocket()};
    int accepted = -1;
    {
        FewDescriptors few(0);
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE("peer " + std::to_string(i));
            ASSERT_TRUE(connect(peers[i], path));
            EXPECT_LT(server.poll({}, -1, 0).accepted, 0);
            // Refused: not left waiting in the backlog, with the listener readable for ever.
            EXPECT_TRUE(endedByServer(peers[i]));
            EXPECT_TRUE(server.poll({}, -1, 0).idle);
        }
        // A descriptor free again: the next peer is served.
        few.release();
        ASSERT_TRUE(connect(peers[2], path));
        accepted = server.poll({}, -1, 0).accepted;
        EXPECT_GE(accepted, 0);
    }
    EXPECT_EQ(told, (std::vector<std::string>{std::string("begins: ") + std::strerror(EMFILE), "over, refused 2"}));
    if (accepted >= 0) ::close(accepted);
    for (int fd : peers) ::close(fd);
}
