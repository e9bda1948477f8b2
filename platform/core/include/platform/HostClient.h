#pragma once
// The device I/O transport of a user-mode process served by zt-kernel: interfaces, handles and
// control requests cross the host's socket. A host that goes away is the removal of every
// interface it served; pending requests complete with STATUS_DEVICE_NOT_CONNECTED. So is a host
// that leaves a cancel unanswered for a second (a stopped one): the handle fails and the session
// ends, so nothing waits on it. The client reconnects by itself when a host answers again on the
// same socket: it watches the socket's folder and tries when the socket is made, else once a
// second.
#include "platform/DeviceTransport.h"
#include "platform/HostRecords.h"
#include "platform/HostSocket.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform {

namespace DETAIL {
class SocketWatch;
}

class HostClient : public DeviceTransport {
public:
    // Starts following the host on socketPath; registering it is the caller's choice.
    explicit HostClient(std::string socketPath);
    ~HostClient() override;
    HostClient(const HostClient&) = delete;
    HostClient& operator=(const HostClient&) = delete;

    // The first look waits (a second at most) for the list of a host that serves, until the
    // first try to reach the host fails when none does.
    std::vector<DeviceInterfaceInfo> interfaces() override;
    std::shared_ptr<DeviceConnection> open(const std::u16string& path, std::uint32_t& ntStatus) override;
    // The host opens the driver's handle with the same rights, so the driver checks them as it
    // does for a handle of its own process.
    std::shared_ptr<DeviceConnection> openWithAccess(const std::u16string& path, std::uint32_t desiredAccess,
                                                     std::uint32_t& ntStatus) override;
    int addListener(Listener listener) override;
    void removeListener(int id) override;

    // True while a session with the host is up.
    bool connected();

    // Registers, once per process, a client of the host on the platform root's socket, whether a
    // host serves there yet or not: one that starts later is found as one that comes back is.
    // The device transports' list calls it.
    static void startOnce();
    // For the host itself, which must never become its own client.
    static void disableAutoStart();

private:
    void sessionLoop();
    // Says once on standard error why the host's folder is refused: no device is listed then,
    // and the program would not know why.
    void tellRefused(const std::string& refused);
    void settleFirstList();
    void replaceInterfaces(std::vector<DeviceInterfaceInfo> now);
    void applyChange(const DeviceInterfaceInfo& info, bool arrived);
    std::vector<Listener> listenersNow();
    static void notify(const std::vector<Listener>& listeners, const DeviceInterfaceInfo& info, bool arrived);

    const std::string socketPath_;
    std::mutex mutex_;
    // What the client waits on while no host serves.
    std::unique_ptr<DETAIL::SocketWatch> watch_;
    bool stopping_ = false;
    std::shared_ptr<wire::Channel<wire::HostRecord>> session_;
    std::vector<DeviceInterfaceInfo> interfaces_;
    std::string toldRefused_;  // the last refusal told, so that each is told once
    bool firstListSettled_ = false;  // the first list came, or no host answered the first try
    std::condition_variable firstList_;
    std::map<int, Listener> listeners_;
    int nextListener_ = 1;
    std::thread thread_;
};

}  // namespace platform
