#pragma once
// A display of its own in front of a test's X server, as a forwarding (ssh -X) puts one in front
// of a remote server: it passes each connection's bytes on unchanged and counts the replies the
// server sends to each, which are the round trips its client waited on (a request with a reply,
// a sync). Gone with the object.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

class ReplyCountingProxy {
public:
    // In front of the server of display ":n" (a local one).
    explicit ReplyCountingProxy(const std::string& server) : server_(server) {
        for (int n = 80; n < 200 && listener_ < 0; ++n) {
            const std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
            if (::access(path.c_str(), F_OK) == 0) continue;
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un a{};
            a.sun_family = AF_UNIX;
            std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
            if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, 8) == 0) {
                listener_ = fd;
                path_ = path;
                name_ = ":" + std::to_string(n);
            } else {
                ::close(fd);
            }
        }
        if (listener_ >= 0) thread_ = std::thread([this] { run(); });
    }
    ~ReplyCountingProxy() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (listener_ >= 0) ::close(listener_);
        if (!path_.empty()) ::unlink(path_.c_str());
        for (auto& l : links_) {
            ::close(l.client);
            ::close(l.server);
        }
    }
    ReplyCountingProxy(const ReplyCountingProxy&) = delete;
    ReplyCountingProxy& operator=(const ReplyCountingProxy&) = delete;

    // ":n", or empty when it could not listen.
    const std::string& name() const { return name_; }
    // The replies sent so far on all connections made through it.
    long replies() const { return replies_.load(); }

private:
    struct tLink {
        int client, server;
        std::vector<unsigned char> fromServer;  // what is not yet a whole message
        bool setUp = false;                     // the connection's setup answer has passed
    };

    void run() {
        while (!stop_) {
            std::vector<pollfd> fds{{listener_, POLLIN, 0}};
            for (const tLink& l : links_) {
                fds.push_back({l.client, POLLIN, 0});
                fds.push_back({l.server, POLLIN, 0});
            }
            if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
            std::vector<tLink> open;
            for (std::size_t i = 0; i < links_.size(); ++i) {
                tLink& l = links_[i];
                bool alive = true;
                if (fds[1 + 2 * i].revents & (POLLIN | POLLHUP | POLLERR)) alive = pass(l.client, l.server, nullptr);
                if (alive && fds[2 + 2 * i].revents & (POLLIN | POLLHUP | POLLERR)) alive = pass(l.server, l.client, &l);
                if (alive) {
                    open.push_back(std::move(l));
                } else {  // one end closed: so is the other
                    ::close(l.client);
                    ::close(l.server);
                }
            }
            links_.swap(open);
            // Only now: a link accepted earlier would have no place among the descriptors polled.
            if (fds[0].revents & POLLIN) accept();
        }
    }
    void accept() {
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return;
        const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        const std::string path = "/tmp/.X11-unix/X" + server_.substr(1);
        std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(client);
            ::close(server);
            return;
        }
        links_.push_back(tLink{client, server, {}, false});
    }
    // Passes what came from one end to the other; counts the replies in what came from the server.
    // False when either end closed.
    bool pass(int from, int to, tLink* counted) {
        unsigned char buffer[65536];
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n <= 0) return false;
        for (ssize_t sent = 0; sent < n;) {
            // An end that went takes nothing, and raises no SIGPIPE.
            const ssize_t w = ::send(to, buffer + sent, static_cast<std::size_t>(n - sent), MSG_NOSIGNAL);
            if (w <= 0) return false;
            sent += w;
        }
        if (counted) count(*counted, buffer, static_cast<std::size_t>(n));
        return true;
    }
    // Messages from the server: the setup answer first (8 bytes and 4 for each unit its length
    // says), then 32 bytes each, a reply or a generic event longer by 4 for each unit of its length.
    void count(tLink& l, const unsigned char* data, std::size_t n) {
        l.fromServer.insert(l.fromServer.end(), data, data + n);
        std::size_t at = 0;
        const auto word16 = [&](std::size_t i) { return l.fromServer[i] | l.fromServer[i + 1] << 8; };
        const auto word32 = [&](std::size_t i) {
            return static_cast<std::uint32_t>(word16(i)) | static_cast<std::uint32_t>(word16(i + 2)) << 16;
        };
        for (;;) {
            const std::size_t left = l.fromServer.size() - at;
            if (!l.setUp) {
                if (left < 8 || left < 8 + 4 * static_cast<std::size_t>(word16(at + 6))) break;
                at += 8 + 4 * static_cast<std::size_t>(word16(at + 6));
                l.setUp = true;
                continue;
            }
            if (left < 32) break;
            const int type = l.fromServer[at] & 0x7F;
            const std::size_t size = 32 + (type == 1 || type == 35 ? 4 * static_cast<std::size_t>(word32(at + 4)) : 0);
            if (left < size) break;
            if (type == 1) ++replies_;
            at += size;
        }
        l.fromServer.erase(l.fromServer.begin(), l.fromServer.begin() + static_cast<long>(at));
    }

    std::string server_;
    std::string name_;
    std::string path_;
    int listener_ = -1;
    std::vector<tLink> links_;
    std::atomic<bool> stop_{false};
    std::atomic<long> replies_{0};
    std::thread thread_;
};
