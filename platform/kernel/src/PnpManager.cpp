#include "PnpManager.h"

#include "IoManager.h"
#include "Verifier.h"
#include "Worker.h"
#include "platform/Clock.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace platform::kernel::DETAIL {
namespace {

// One device's operations: the queue, and whether its worker runs or waits for a resume.
struct DeviceOperations {
    std::deque<std::function<void()>> operations;
    bool running = false;  // a runner is scheduled or running
    bool paused = false;
};

struct PnpState {
    std::mutex mutex;
    std::condition_variable finished;  // a runner ran out of operations
    std::map<DeviceId, DeviceOperations> queues;
    std::map<DeviceId, FxDevice*> devices;
    // Arrivals whose driver has not made their device yet. Only these are being added: a device
    // gone from the list while an operation of its id still runs is removed, not added again.
    std::set<DeviceId> arriving;
    DeviceId nextId = 1;

    bool idle() const {
        for (const auto& [id, q] : queues)
            if (q.running || q.paused || !q.operations.empty()) return false;
        return true;
    }
};

PnpState& pnp() {
    static PnpState* s = new PnpState;
    return *s;
}

struct _DRIVER_OBJECT_STORAGE {
    char reserved[336];
};

}  // namespace

PnpManager& PnpManager::instance() {
    static PnpManager manager;
    return manager;
}

void PnpManager::queue(DeviceId id, std::function<void()> operation) {
    PnpState& s = pnp();
    {
        std::lock_guard<std::mutex> g(s.mutex);
        DeviceOperations& q = s.queues[id];
        q.operations.push_back(std::move(operation));
        if (q.running || q.paused) return;
        q.running = true;
    }
    startRunner(id);
}

void PnpManager::pause(DeviceId id) {
    PnpState& s = pnp();
    std::lock_guard<std::mutex> g(s.mutex);
    s.queues[id].paused = true;
}

void PnpManager::resume(DeviceId id, std::function<void()> rest) {
    PnpState& s = pnp();
    {
        std::lock_guard<std::mutex> g(s.mutex);
        DeviceOperations& q = s.queues[id];
        q.operations.push_front(std::move(rest));
        q.paused = false;
        if (q.running) return;  // the operation that paused has not returned yet: its runner goes on
        q.running = true;
    }
    startRunner(id);
}

// Stepped runs take the device's operations as clock events, like all passive work; a real run
// gives each device's runner a thread of its own, so that an operation that waits holds up only
// its own device.
void PnpManager::startRunner(DeviceId id) {
    if (Clock::mode() == ClockMode::Stepped) {
        queuePassive([this, id] { runQueued(id); });
        return;
    }
    std::thread([this, id] {
        PassiveScope passive;
        runQueued(id);
    }).detach();
}

void PnpManager::runQueued(DeviceId id) {
    PnpState& s = pnp();
    for (;;) {
        std::function<void()> next;
        {
            std::lock_guard<std::mutex> g(s.mutex);
            DeviceOperations& q = s.queues[id];
            if (q.operations.empty() || q.paused) {
                q.running = false;
                if (!q.paused) {
                    s.queues.erase(id);
                    s.finished.notify_all();
                }
                return;
            }
            next = std::move(q.operations.front());
            q.operations.pop_front();
        }
        next();
    }
}

bool PnpManager::waitUntilIdle(std::chrono::milliseconds bound) {
    PnpState& s = pnp();
    std::unique_lock<std::mutex> g(s.mutex);
    return s.finished.wait_for(g, bound, [&s] { return s.idle(); });
}

void PnpManager::deviceCreated(FxDevice* device) {
    PnpState& s = pnp();
    std::lock_guard<std::mutex> g(s.mutex);
    s.devices[device->id()] = device;
    s.arriving.erase(device->id());
}

void PnpManager::arrivalEnded(DeviceId id) {
    PnpState& s = pnp();
    std::lock_guard<std::mutex> g(s.mutex);
    s.arriving.erase(id);
}

void PnpManager::deviceDeleted(FxDevice* device) {
    PnpState& s = pnp();
    std::lock_guard<std::mutex> g(s.mutex);
    auto it = s.devices.find(device->id());
    if (it != s.devices.end() && it->second == device) s.devices.erase(it);
}

FxDevice* PnpManager::device(DeviceId id) {
    PnpState& s = pnp();
    std::lock_guard<std::mutex> g(s.mutex);
    auto it = s.devices.find(id);
    return it == s.devices.end() ? nullptr : it->second;
}

FxDevice* PnpManager::referencedDevice(DeviceId id) {
    PnpState& s = pnp();
    std::lock_guard<std::mutex> g(s.mutex);
    auto it = s.devices.find(id);
    if (it == s.devices.end()) return nullptr;
    it->second->addRef();
    return it->second;
}

std::vector<FxDevice*> PnpManager::referencedDevices() {
    PnpState& s = pnp();
    std::lock_guard<std::mutex> g(s.mutex);
    std::vector<FxDevice*> list;
    for (auto& [id, d] : s.devices) {
        d->addRef();
        list.push_back(d);
    }
    return list;
}

void PnpManager::interfaceChanged(const DeviceInterfaceInfo& info, bool arrived) {
    IoManager::instance().notify(info, arrived);
}

}  // namespace platform::kernel::DETAIL

namespace platform::kernel {

using namespace DETAIL;

NTSTATUS Kernel::loadDriver(DRIVER_INITIALIZE* entry, const std::u16string& serviceName) {
    raiseTimingClass();
    static _DRIVER_OBJECT_STORAGE driverObject;
    static std::u16string registryPath;
    registryPath = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\" + serviceName;
    UNICODE_STRING path;
    RtlInitUnicodeString(&path, registryPath.c_str());
    IoManager::instance().registerTransport();
    PassiveScope passive;
    return entry(reinterpret_cast<PDRIVER_OBJECT>(&driverObject), &path);
}

void Kernel::unloadDriver() {
    FxDriver* driver = FxDriver::current();
    if (!driver) return;
    // On the real clock a removal may still be running in the driver on the Plug and Play worker
    // (its interfaces go first, its hardware later): the driver unloads after it, and a host
    // that ends right after this call does not end under it. Stepped runs finish it in the wait
    // that removed the device.
    if (Clock::mode() == ClockMode::Real) PnpManager::instance().waitUntilIdle(std::chrono::seconds(10));
    PassiveScope passive;
    if (driver->config.EvtDriverUnload) driver->config.EvtDriverUnload(static_cast<WDFDRIVER>(driver->handle()));
    FxDriver::setCurrent(nullptr);
    driver->deleteObject();
    IoManager::instance().unregisterTransport();
    lowerTimingClass();
}

namespace {

// The arrival's operation: the driver adds its device, and Plug and Play starts it.
void addDevice(DeviceId id, const std::shared_ptr<UsbDevicePort>& port) {
    FxDriver* driver = FxDriver::current();
    if (!driver || !driver->config.EvtDriverDeviceAdd) return;
    auto* init = new WDFDEVICE_INIT;
    init->port = port;
    init->id = id;
    PWDFDEVICE_INIT handed = init;
    NTSTATUS status = driver->config.EvtDriverDeviceAdd(static_cast<WDFDRIVER>(driver->handle()), handed);
    FxDevice* device = PnpManager::instance().device(id);
    if (!device) {
        delete init;  // the driver created no device from it
        return;
    }
    if (!NT_SUCCESS(status)) {
        device->abandon();
        return;
    }
    device->start();
}

}  // namespace

DeviceId Kernel::deviceArrived(std::shared_ptr<UsbDevicePort> port) {
    DeviceId id;
    {
        PnpState& s = pnp();
        std::lock_guard<std::mutex> g(s.mutex);
        id = s.nextId++;
        s.arriving.insert(id);
    }
    PnpManager::instance().queue(id, [id, port] {
        addDevice(id, port);
        PnpManager::instance().arrivalEnded(id);
    });
    return id;
}

void Kernel::deviceRemoved(DeviceId id) {
    PnpManager::instance().queue(id, [id] {
        FxDevice* device = PnpManager::instance().referencedDevice(id);
        if (!device) return;
        device->surpriseRemove();
        device->release();
    });
}

void Kernel::setDevicePower(DeviceId id, DEVICE_POWER_STATE state) {
    PnpManager::instance().queue(id, [id, state] {
        FxDevice* device = PnpManager::instance().referencedDevice(id);
        if (!device) return;
        if (state == PowerDeviceD0)
            device->toD0();
        else
            device->toLowPower();
        device->release();
    });
}

Kernel::eDeviceState Kernel::deviceState(DeviceId id) {
    // Read under the manager's lock: once the device leaves the list it may be freed.
    PnpState& s = pnp();
    std::lock_guard<std::mutex> g(s.mutex);
    auto it = s.devices.find(id);
    if (it != s.devices.end()) return it->second->state();
    // An arrival still queued, or running before the driver made its device, is being added.
    return s.arriving.count(id) ? eDeviceState::Adding : eDeviceState::Removed;
}

DeviceTransport& Kernel::transport() { return IoManager::instance(); }

void* Kernel::frameworkDevice(DeviceId id) {
    FxDevice* device = PnpManager::instance().device(id);
    return device ? device->handle() : nullptr;
}

}  // namespace platform::kernel
