#pragma once
// Finds the device interfaces that match a filter: the present ones when it starts, then each
// arrival and removal through the library's device notifications, reported to two callbacks.
#include "QV/GP/String.h"
#include "QV/Halbus2/USBDeviceFilter.h"

#include <functional>

namespace QV::Halbus2 {

// How the factory names a device: its interface path, in lower case.
struct USBDeviceOSHandle {
    GP::String path;
};

class USBDeviceFactory {
public:
    class OSImpl;
    using Callback = std::function<void(const USBDeviceOSHandle&, const USBDeviceFilter&)>;

    USBDeviceFactory();
    USBDeviceFactory(const USBDeviceFactory&) = delete;
    USBDeviceFactory& operator=(const USBDeviceFactory&) = delete;
    virtual ~USBDeviceFactory();

    void setCallbacks(Callback arrival, Callback removal);
    // Offers every present interface of the filter's class; with notifications, also those that
    // arrive later. False when the interfaces cannot be listed.
    bool start(const USBDeviceFilter& filter, bool notifications);
    // Forgets every known path and stops hearing notifications.
    void stop();
    bool isStarted() const { return started_; }

private:
    friend class OSImpl;
    OSImpl* impl_;
    bool started_ = false;
    Callback arrival_;
    Callback removal_;
};

}  // namespace QV::Halbus2
