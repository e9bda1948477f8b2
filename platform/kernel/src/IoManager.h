#pragma once
// The I/O manager: handles opened on device interfaces become file objects, control requests
// become framework requests on the device's default queue. It is the device transport of the
// process.
#include "platform/DeviceTransport.h"

#include <map>
#include <mutex>

namespace platform::kernel::DETAIL {

class IoManager : public DeviceTransport {
public:
    static IoManager& instance();

    std::vector<DeviceInterfaceInfo> interfaces() override;
    // Without rights named, a handle may read and write.
    std::shared_ptr<DeviceConnection> open(const std::u16string& path, std::uint32_t& ntStatus) override;
    std::shared_ptr<DeviceConnection> openWithAccess(const std::u16string& path, std::uint32_t desiredAccess,
                                                     std::uint32_t& ntStatus) override;
    int addListener(Listener listener) override;
    void removeListener(int id) override;

    void notify(const DeviceInterfaceInfo& info, bool arrived);
    void registerTransport();
    void unregisterTransport();

private:
    std::mutex mutex_;
    std::map<int, Listener> listeners_;
    int nextListener_ = 1;
    bool registered_ = false;
};

}  // namespace platform::kernel::DETAIL
