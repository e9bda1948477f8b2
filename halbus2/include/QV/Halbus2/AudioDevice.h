#pragma once
// Keeps at most one device of a filter open: the first matching interface offered while none is
// open is opened and probed; each time a device becomes usable or goes away the change callback
// runs. Interfaces offered while one is open wait; when the open one goes, the first of them
// that opens and answers is followed.
#include "QV/Halbus2/USBDevice.h"
#include "QV/Halbus2/USBDeviceFactory.h"
#include "QV/Halbus2/USBDeviceFilter.h"

#include <functional>
#include <vector>

namespace QV::Halbus2 {

class AudioDevice {
public:
    using ChangeCallback = std::function<void()>;

    AudioDevice();
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;
    ~AudioDevice();

    // Creates the device object of the filter's kind; false for an unknown kind.
    bool init(const USBDeviceFilter& filter);
    // Starts the search with notifications; true when a present device was opened during it.
    bool start(ChangeCallback onChange);
    // Stops the search and closes the device, without running the change callback.
    void stop();
    bool isOpen() const;
    // The open device's identity; a device object must exist.
    const USBDeviceInfo& getDeviceInfo() const { return device_->deviceInfo(); }
    USBDevice* device() const { return device_; }

    void onDeviceArrived(const USBDeviceOSHandle& handle, const USBDeviceFilter& filter);
    void onDeviceRemoved(const USBDeviceOSHandle& handle, const USBDeviceFilter& filter);

private:
    // Opens the path and checks that the driver answers as an audio device; false leaves the
    // device object closed.
    bool openAndProbe(const GP::String& path);

    USBDevice* device_ = nullptr;
    USBDeviceFilter filter_;
    USBDeviceFactory factory_;
    ChangeCallback onChange_;
    std::vector<GP::String> waiting_;  // offered while another was open, in the order offered
};

}  // namespace QV::Halbus2
