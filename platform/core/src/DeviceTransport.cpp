#include "platform/DeviceTransport.h"
#include "platform/HostClient.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace platform {
namespace {

// Watchers run under the registry's own lock, so that a transport registered while a watcher
// is being added is seen exactly once; a watcher must not register or unregister a transport.
struct Registry {
    std::recursive_mutex mutex;
    std::vector<DeviceTransport*> transports;
    std::map<int, DeviceTransport::Watcher> watchers;
    int nextWatcher = 1;
};

Registry& registry() {
    static Registry* r = new Registry;  // outlives detached threads
    return *r;
}

}  // namespace

void DeviceTransport::registerTransport(DeviceTransport* transport) {
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> g(r.mutex);
    r.transports.push_back(transport);
    for (auto& [id, watcher] : r.watchers) watcher(transport, true);
}

void DeviceTransport::unregisterTransport(DeviceTransport* transport) {
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> g(r.mutex);
    auto it = std::find(r.transports.begin(), r.transports.end(), transport);
    if (it == r.transports.end()) return;
    for (auto& [id, watcher] : r.watchers) watcher(transport, false);
    r.transports.erase(it);
}

std::vector<DeviceTransport*> DeviceTransport::transports() {
    HostClient::startOnce();
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> g(r.mutex);
    return r.transports;
}

int DeviceTransport::addWatcher(Watcher watcher) {
    HostClient::startOnce();
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> g(r.mutex);
    for (DeviceTransport* t : r.transports) watcher(t, true);
    r.watchers[r.nextWatcher] = std::move(watcher);
    return r.nextWatcher++;
}

void DeviceTransport::removeWatcher(int id) {
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> g(r.mutex);
    r.watchers.erase(id);
}

}  // namespace platform
