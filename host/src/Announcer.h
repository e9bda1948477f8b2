#pragma once
// Tells each device interface's arrival and removal on standard output and in the host's log,
// and describes each arrival on standard output as a client of the socket sees it: the
// driver's version and the device's product and serial number.
#include "HostLog.h"

#include "platform/DeviceTransport.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace host {

class Announcer {
public:
    // Hears the changes on devices (the driver's own transport, which tells them as they happen)
    // and asks through client. The changes are told on a thread of its own: listeners must not
    // wait.
    Announcer(platform::DeviceTransport& devices, platform::DeviceTransport& client, HostLog& log);
    // Tells every change heard so far before it returns, so that none is lost at a stop.
    ~Announcer();
    Announcer(const Announcer&) = delete;
    Announcer& operator=(const Announcer&) = delete;

private:
    using tChange = std::pair<platform::DeviceInterfaceInfo, bool>;

    void run();
    void tell(const tChange& change);
    void describe(const std::u16string& path);

    platform::DeviceTransport& devices_;
    platform::DeviceTransport& client_;
    HostLog& log_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<tChange> queue_;
    bool stopping_ = false;
    int listener_ = 0;
    std::thread thread_;
};

}  // namespace host
