#pragma once
// Serves a device transport (the kernel stand-in's, in zt-kernel) to other processes on a
// Unix-domain socket: sessions that follow the interfaces, handles that carry control requests,
// and the host's control commands. Each connection has a thread of its own; a connection that
// sends anything malformed is closed, and only it, and so is one from another user.
#include "platform/DeviceTransport.h"
#include "platform/HostRecords.h"
#include "platform/HostSocket.h"
#include "platform/LocalServer.h"

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <sys/types.h>

namespace host {

class HostServer {
public:
    // Answers a control command: a status (0 for success) and a text.
    using CommandHandler = std::function<std::uint32_t(const std::string& command, std::string& answer)>;

    // Takes connections only from processes that run as peerUid: this user, unless a test names
    // another to see a stranger refused.
    HostServer(platform::DeviceTransport& devices, CommandHandler commands);
    HostServer(platform::DeviceTransport& devices, CommandHandler commands, uid_t peerUid);
    ~HostServer();
    HostServer(const HostServer&) = delete;
    HostServer& operator=(const HostServer&) = delete;

    // Told, as a line for the log, of each connection refused because it comes from another user,
    // and once per shortage of connections refused for want of a descriptor, memory or a thread
    // (and when they are taken again).
    void onRefused(std::function<void(const std::string& line)> told);
    // How a connection's thread is started; a test's may fail as the system's does (throwing).
    using ThreadStarter = std::function<std::thread(std::function<void()> body)>;
    void setThreadStarter(ThreadStarter start) { startThread_ = std::move(start); }

    // Binds socketPath (a stale socket file there is replaced) with mode 0600, and listens.
    bool listen(const std::string& socketPath, std::string& error);
    // Accepts connections until stopFd becomes readable.
    void run(int stopFd);
    // Ends every connection (their handles are closed in the driver) and waits for their threads.
    void stop();

private:
    using HostChannel = platform::wire::Channel<platform::wire::HostRecord>;
    struct Connection;
    void serve(const std::shared_ptr<Connection>& connection);
    void serveSession(const std::shared_ptr<HostChannel>& channel);
    void serveHandle(const std::shared_ptr<HostChannel>& channel, const std::u16string& path, std::uint32_t access);
    void reapFinished();
    void take(int fd);

    platform::DeviceTransport& devices_;
    CommandHandler commands_;
    platform::wire::LocalServer listener_;
    std::mutex mutex_;
    std::list<std::shared_ptr<Connection>> connections_;
    ThreadStarter startThread_;
    std::function<void(const std::string&)> refusedTold_;
    // Connections refused since the last that could be served; told once, when the first is.
    bool threadShort_ = false;
    unsigned long threadRefused_ = 0;
};

}  // namespace host
