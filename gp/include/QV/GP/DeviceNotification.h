#pragma once
// The library's hidden window that hears the system's device-change broadcasts and passes every
// arrival and removal on to the registered listeners.
#include <dbt.h>
#include <windef.h>

namespace QV::GP {

// Every operation has an empty default; a listener overrides what it needs. The list does not
// own its listeners, and they are never deleted through it.
class DeviceNotificationListener {
public:
    // A device of any kind but a volume arrived or was removed.
    virtual void onDeviceChange(bool removed);
    // A device interface arrived or was removed; the record is valid during the call only.
    virtual void onDeviceInterfaceChange(bool removed, const DEV_BROADCAST_DEVICEINTERFACE_W* record);
    // A volume arrived or was removed: the drive letter alone, with its terminating zero.
    virtual void onVolumeChange(bool removed, const char16_t* letter);

protected:
    ~DeviceNotificationListener() = default;
};

class DeviceNotification {
public:
    // Makes the window and registers it for the device interfaces of every class; true when
    // started (also when it already was).
    static bool start();
    static void stop();
    static bool isStarted();
    static HWND window();

    // Appended at the end; a listener added twice hears everything twice.
    static void addListener(DeviceNotificationListener* listener);
    // Removes the first entry of the listener.
    static void removeListener(DeviceNotificationListener* listener);
};

}  // namespace QV::GP
