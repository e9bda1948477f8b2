#include "platform/DeviceTransport.h"

#include <algorithm>
#include <mutex>

namespace platform {
namespace {
std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}
std::vector<DeviceTransport*>& registered() {
    static std::vector<DeviceTransport*> list;
    return list;
}
}  // namespace

void DeviceTransport::registerTransport(DeviceTransport* transport) {
    std::lock_guard<std::mutex> g(registryMutex());
    registered().push_back(transport);
}

void DeviceTransport::unregisterTransport(DeviceTransport* transport) {
    std::lock_guard<std::mutex> g(registryMutex());
    auto& list = registered();
    list.erase(std::remove(list.begin(), list.end(), transport), list.end());
}

std::vector<DeviceTransport*> DeviceTransport::transports() {
    std::lock_guard<std::mutex> g(registryMutex());
    return registered();
}

}  // namespace platform
