#include "QV/GP/DeviceNotification.h"

#include "QV/GP/FormatString.h"
#include "QV/GP/Init.h"
#include "QV/GP/Mutex.h"

#include <windows.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace QV::GP {
namespace {

struct NotificationState {
    bool started = false;
    String className;
    ATOM atom = 0;
    HWND window = nullptr;
    HDEVNOTIFY registration = nullptr;
    std::vector<DeviceNotificationListener*> listeners;
    std::unique_ptr<Mutex> listMutex;  // from start to stop: the pool behind it lives no longer
};

NotificationState& state() {
    static NotificationState s;
    return s;
}

// Holds the list mutex once the service has made it.
class ListLock {
public:
    ListLock() : mutex_(state().listMutex.get()) {
        if (mutex_) mutex_->lock();
    }
    ListLock(const ListLock&) = delete;
    ListLock& operator=(const ListLock&) = delete;
    ~ListLock() {
        if (mutex_) mutex_->unlock();
    }

private:
    Mutex* mutex_;
};

// The listeners may add and remove listeners while they are called: the list is walked by
// index and its length read again at every step.
template <class Call>
void notifyEach(Call call) {
    ListLock lock;
    auto& list = state().listeners;
    for (size_t i = 0; i < list.size(); ++i) call(list[i]);
}

void notifyDeviceInterfaceChange(bool removed, const DEV_BROADCAST_DEVICEINTERFACE_W* record) {
    ListLock lock;
    auto& list = state().listeners;
    for (size_t i = 0; i < list.size();) {
        DeviceNotificationListener* listener = list[i];
        listener->onDeviceChange(removed);
        if (i < list.size() && list[i] == listener) listener->onDeviceInterfaceChange(removed, record);
        // A listener that removed itself is not called again, and the one that moved into its
        // place is not skipped.
        if (i < list.size() && list[i] == listener) ++i;
    }
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DEVICECHANGE && (wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE) && lParam) {
        const bool removed = wParam == DBT_DEVICEREMOVECOMPLETE;
        const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
        if (header->dbch_devicetype == DBT_DEVTYP_VOLUME) {
            const DWORD units = reinterpret_cast<const DEV_BROADCAST_VOLUME*>(lParam)->dbcv_unitmask;
            for (int i = 0; i < 26; ++i) {
                if (!(units & (1u << i))) continue;
                const char16_t letter[2] = {static_cast<char16_t>(u'A' + i), 0};
                notifyEach([&](DeviceNotificationListener* l) { l->onVolumeChange(removed, letter); });
            }
        } else if (header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE) {
            notifyDeviceInterfaceChange(removed, reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(lParam));
        } else {
            notifyEach([&](DeviceNotificationListener* l) { l->onDeviceChange(removed); });
        }
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// "QV-XXXX-DeviceNotificationWindow" with the application code's four bytes, the first from the
// high byte; bytes below 32 become '?'.
String windowName() {
    String name = u"QV-XXXX-DeviceNotificationWindow";
    const std::uint32_t code = applicationCode();
    for (int i = 0; i < 4; ++i) {
        const auto byte = static_cast<char16_t>((code >> (24 - 8 * i)) & 0xFF);
        name[3 + i] = byte < 32 ? u'?' : byte;
    }
    return name;
}

void destroyWindow() {
    NotificationState& s = state();
    if (s.registration) UnregisterDeviceNotification(s.registration);
    s.registration = nullptr;
    if (s.window) DestroyWindow(s.window);
    s.window = nullptr;
    if (s.atom) UnregisterClassW(s.className.c_str(), nullptr);
    s.atom = 0;
}

// A half-made window and class are removed at once when a later step fails.
bool createWindow() {
    NotificationState& s = state();
    static const char kTag = 0;
    s.className = formatString(u"QVDeviceNotificationWndClass%p", Address(&kTag));
    WNDCLASSW wc{};
    wc.lpfnWndProc = windowProc;
    wc.lpszClassName = s.className.c_str();
    s.atom = RegisterClassW(&wc);
    if (!s.atom) return false;
    const String name = windowName();
    s.window = CreateWindowExW(0, s.className.c_str(), name.c_str(), 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    if (s.window) {
        DEV_BROADCAST_DEVICEINTERFACE_W filter{};
        filter.dbcc_size = sizeof filter;
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        s.registration = RegisterDeviceNotificationW(s.window, &filter, DEVICE_NOTIFY_ALL_INTERFACE_CLASSES);
    }
    if (s.registration) return true;
    destroyWindow();
    return false;
}

}  // namespace

void DeviceNotificationListener::onDeviceChange(bool) {}
void DeviceNotificationListener::onDeviceInterfaceChange(bool, const DEV_BROADCAST_DEVICEINTERFACE_W*) {}
void DeviceNotificationListener::onVolumeChange(bool, const char16_t*) {}

bool DeviceNotification::start() {
    NotificationState& s = state();
    if (s.started) return true;
    s.listMutex = std::make_unique<Mutex>();
    if (!s.listMutex->init() || !createWindow()) {
        s.listMutex.reset();
        return false;
    }
    s.started = true;
    return true;
}

void DeviceNotification::stop() {
    NotificationState& s = state();
    if (!s.started) return;
    destroyWindow();
    s.started = false;
    s.listMutex.reset();
}

bool DeviceNotification::isStarted() { return state().started; }

HWND DeviceNotification::window() { return state().window; }

void DeviceNotification::addListener(DeviceNotificationListener* listener) {
    if (!notificationsEnabled()) return;
    ListLock lock;
    state().listeners.push_back(listener);
}

void DeviceNotification::removeListener(DeviceNotificationListener* listener) {
    if (!notificationsEnabled()) return;
    ListLock lock;
    auto& list = state().listeners;
    auto it = std::find(list.begin(), list.end(), listener);
    if (it != list.end()) list.erase(it);
}

}  // namespace QV::GP
