// Device notifications: registered windows hear of device interfaces of their class; volume
// and other broadcasts reach every top-level window but message-only ones.
#include "user32/UserState.h"

#include "platform/DeviceTransport.h"

#include <cstring>
#include <map>
#include <mutex>

namespace platform::user32 {
namespace {

GUID toGuid(const Guid& g) {
    GUID out;
    std::memcpy(&out, &g, sizeof out);
    return out;
}

void broadcast(WPARAM event, const void* record) {
    std::vector<HWND> list;
    {
        std::lock_guard<std::recursive_mutex> g(state().mutex);
        list = state().topLevel;
    }
    // The list is a copy made under the lock, so the windows that handlers create or destroy do
    // not change the loop.
    for (HWND h : list)
        if (findWindow(h)) send(h, WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(record));
}

void sendInterfaceChange(bool arrived, const Guid& classGuid, const std::u16string& path) {
    // The record with its variable-length name, aligned for the header.
    std::vector<std::uint64_t> storage((sizeof(DEV_BROADCAST_DEVICEINTERFACE_W) + 2 * (path.size() + 1)) / 8 + 1);
    // The vector of 64-bit words keeps the header aligned; its length rounds the byte count up to
    // whole words, and the struct's size already holds one name character, so there is always room
    // for the whole name.
    auto* record = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(storage.data());
    // The size counts only up to the name plus the name with its terminator: a path of 3
    // characters adds 8 bytes.
    record->dbcc_size = static_cast<DWORD>(offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) + 2 * (path.size() + 1));
    record->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    record->dbcc_reserved = 0;
    record->dbcc_classguid = toGuid(classGuid);
    // c_str() ends in a zero character, so the copy carries the terminator too.
    std::memcpy(record->dbcc_name, path.c_str(), 2 * (path.size() + 1));

    // Targets are gathered under the lock and sent to outside it; findWindow then skips windows
    // destroyed by an earlier handler, and registrations of such windows stay until unregistered.
    std::vector<HWND> targets;
    {
        std::lock_guard<std::recursive_mutex> g(state().mutex);
        for (auto& entry : state().deviceRegistrations) {
            const DeviceRegistration& r = entry.second;
            // An all-classes registration takes every interface, whatever its stored GUID holds.
            if (r.allClasses || r.classGuid == classGuid) targets.push_back(r.window);
        }
    }
    const WPARAM event = arrived ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE;
    for (HWND h : targets)
        if (findWindow(h)) send(h, WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(record));
}

// Interfaces that a device transport serves arrive and leave as broadcasts too, also those of
// transports that join after the first registration.
void listenToTransports() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The map is never destroyed, so the watcher can still use it during static destruction.
        static std::map<DeviceTransport*, int>* listening = new std::map<DeviceTransport*, int>;
        // Each transport gets one listener, and its id is kept so the listener can be removed when
        // the transport leaves.
        DeviceTransport::addWatcher([](DeviceTransport* t, bool registered) {
            if (!registered) {
                auto it = listening->find(t);
                if (it == listening->end()) return;
                t->removeListener(it->second);
                listening->erase(it);
                return;
            }
            if (listening->count(t)) return;
            (*listening)[t] = t->addListener([](const DeviceInterfaceInfo& info, bool arrived) {
                sendInterfaceChange(arrived, info.classGuid, info.path);
            });
        });
    });
}

}  // namespace
}  // namespace platform::user32

using namespace platform;
using namespace platform::user32;

HDEVNOTIFY WINAPI RegisterDeviceNotificationW(HANDLE hRecipient, LPVOID NotificationFilter, DWORD Flags) {
    if (failNow(testing::eUserCall::RegisterDeviceNotification)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto* header = static_cast<const DEV_BROADCAST_HDR*>(NotificationFilter);
    HWND window = static_cast<HWND>(hRecipient);
    // DEVICE_NOTIFY_WINDOW_HANDLE is 0, so with the all-classes bit masked off no bit may remain:
    // Flags 4 passes, while 1 (a service handle) fails.
    if (!header || !findWindow(window) || (Flags & ~DEVICE_NOTIFY_ALL_INTERFACE_CLASSES) != DEVICE_NOTIFY_WINDOW_HANDLE ||
        header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE ||
        header->dbch_size < sizeof(DEV_BROADCAST_DEVICEINTERFACE_W)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* filter = static_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(NotificationFilter);
    DeviceRegistration r{window, (Flags & DEVICE_NOTIFY_ALL_INTERFACE_CLASSES) != 0, {}};
    std::memcpy(&r.classGuid, &filter->dbcc_classguid, sizeof r.classGuid);
    // Listening starts with the first registration and stays on after every one is gone.
    listenToTransports();
    UserState& s = state();
    std::lock_guard<std::recursive_mutex> g(s.mutex);
    // Handles are a counter stepping by 4, so no two registrations share one.
    HDEVNOTIFY handle = reinterpret_cast<HDEVNOTIFY>(s.nextNotify);
    s.nextNotify += 4;
    s.deviceRegistrations.emplace(handle, r);
    return handle;
}

BOOL WINAPI UnregisterDeviceNotification(HDEVNOTIFY Handle) {
    UserState& s = state();
    std::lock_guard<std::recursive_mutex> g(s.mutex);
    // erase answers 0 for a handle never given out or already unregistered.
    if (!s.deviceRegistrations.erase(Handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

namespace platform::testing {

void deviceInterfaceChange(bool arrived, const Guid& classGuid, const std::u16string& path) {
    sendInterfaceChange(arrived, classGuid, path);
}

void volumeChange(bool arrived, DWORD unitMask) {
    // Bit 0 of unitMask is drive A, bit 1 is drive B, and so on.
    DEV_BROADCAST_VOLUME record{sizeof(DEV_BROADCAST_VOLUME), DBT_DEVTYP_VOLUME, 0, unitMask, 0};
    broadcast(arrived ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE, &record);
}

// The record is passed on as it is, so the caller keeps it alive until the sends return.
void deviceChange(WPARAM event, const void* record) { broadcast(event, record); }

}  // namespace platform::testing
