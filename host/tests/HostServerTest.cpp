// The host's server in this process: who may talk to it.
#include "HostServer.h"

#include "platform/FreshRoot.h"
#include "platform/HostSocket.h"
#include "platform/kernel/Kernel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <system_error>
#include <mutex>
#include <thread>
#include <vector>
#include <unistd.h>

namespace {

// A server on a fresh root that answers every control command with "ok", run until destroyed.
class ServerOnThread {
public:
    explicit ServerOnThread(uid_t peerUid, std::function<void(const std::string&)> refused = {},
                            host::HostServer::ThreadStarter start = {})
        : server_(platform::kernel::Kernel::transport(),
                  [](const std::string&, std::string& answer) {
                      answer = "ok";
                      return 0u;
                  },
                  peerUid) {
        std::string error;
        if (refused) server_.onRefused(std::move(refused));
        if (start) server_.setThreadStarter(std::move(start));
        listening_ = ::pipe2(stop_, O_CLOEXEC) == 0 && server_.listen(path(), error);
        if (listening_) thread_ = std::thread([this] { server_.run(stop_[0]); });
    }
    ~ServerOnThread() {
        const char c = 1;
        [[maybe_unused]] ssize_t n = ::write(stop_[1], &c, 1);
        if (thread_.joinable()) thread_.join();
        server_.stop();
        ::close(stop_[0]);
        ::close(stop_[1]);
    }
    bool listening() const { return listening_; }
    std::string path() const { return root_.path().string() + "/h.sock"; }

private:
    platform::FreshRoot root_;
    host::HostServer server_;
    int stop_[2] = {-1, -1};
    bool listening_ = false;
    std::thread thread_;
};

// The host's answer to a control command, or nothing when the connection is refused or cut.
std::optional<std::string> command(const std::string& path, const std::string& text) {
    const int fd = platform::wire::connectTo(path);
    if (fd < 0) return std::nullopt;
    platform::wire::Channel<platform::wire::HostRecord> channel(fd);
    if (!channel.send(platform::wire::Command{text})) return std::nullopt;
    const auto answer = channel.receive();
    if (!answer) return std::nullopt;
    const auto* result = std::get_if<platform::wire::CommandResult>(&*answer);
    if (!result) return std::nullopt;
    return result->text;
}

}  // namespace

// A process of another user that reaches the socket (its folder loosened by hand) is cut off
// before its first record is read: it cannot unplug the device.
TEST(HostServerTest, OnlyPeersOfTheExpectedUserAreServed) {
    for (const bool sameUser : {true, false}) {
        SCOPED_TRACE(sameUser ? "this user" : "another user");
        std::mutex mutex;
        std::vector<std::string> told;
        ServerOnThread server(sameUser ? ::getuid() : ::getuid() + 1, [&](const std::string& line) {
            std::lock_guard<std::mutex> g(mutex);
            told.push_back(line);
        });
        ASSERT_TRUE(server.listening());
        const auto answer = command(server.path(), "unplug");
        EXPECT_EQ(answer.has_value(), sameUser);
        // The refusal leaves its line for the log.
        const std::vector<std::string> refused{"zt-kernel: a connection of user " + std::to_string(::getuid()) +
                                               " refused: the host serves user " + std::to_string(::getuid() + 1) +
                                               " only\n"};
        std::lock_guard<std::mutex> g(mutex);
        EXPECT_EQ(told, sameUser ? std::vector<std::string>{} : refused);
        if (answer) {
            EXPECT_EQ(*answer, "ok");
        }
    }
}

// A connection for which no thread can start (the system out of threads or memory) is refused;
// the host lives on, says so once, and serves the next one it can.
TEST(HostServerTest, AConnectionWithoutAThreadIsRefusedAndTheHostGoesOn) {
    std::mutex mutex;
    std::vector<std::string> told;
    std::atomic<bool> failing{true};
    ServerOnThread server(
        ::getuid(),
        [&](const std::string& line) {
            std::lock_guard<std::mutex> g(mutex);
            told.push_back(line);
        },
        [&](std::function<void()> body) {
            if (failing) throw std::system_error(EAGAIN, std::generic_category(), "thread");
            return std::thread(std::move(body));
        });
    ASSERT_TRUE(server.listening());
    EXPECT_EQ(command(server.path(), "list"), std::nullopt);
    EXPECT_EQ(command(server.path(), "list"), std::nullopt);
    failing = false;
    EXPECT_EQ(command(server.path(), "list"), "ok");
    // The host says it serves again once the thread has started, which may answer first.
    for (int i = 0; i < 500; ++i) {
        {
            std::lock_guard<std::mutex> g(mutex);
            if (told.size() >= 2) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::lock_guard<std::mutex> g(mutex);
    EXPECT_EQ(told, (std::vector<std::string>{
                        "zt-kernel: a connection refused: it cannot be served (thread: " + std::string(std::strerror(EAGAIN)) +
                            "); the host serves those it has\n",
                        "zt-kernel: connections served again; 2 refused meanwhile\n"}));
}
