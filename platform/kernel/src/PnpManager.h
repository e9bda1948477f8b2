#pragma once
// The Plug and Play manager: the devices of the process, and for each device a worker that runs
// its Plug and Play and power operations in order, one at a time. Devices do not wait for each
// other: one whose start is stuck holds up no other device's arrival or removal.
#include "FxDevice.h"

#include <chrono>
#include <functional>
#include <vector>

namespace platform::kernel::DETAIL {

class PnpManager {
public:
    static PnpManager& instance();

    void queue(DeviceId id, std::function<void()> operation);
    // Called by the running operation of a device: once it returns, no further operation of that
    // device runs until resume() hands over the rest of it, which then runs before anything queued
    // meanwhile. A device leaving D0 pauses this way while the driver still has requests in its
    // hands.
    void pause(DeviceId id);
    void resume(DeviceId id, std::function<void()> rest);
    // Waits, at most `bound`, until no operation of any device is queued, running or paused; true
    // when none is.
    bool waitUntilIdle(std::chrono::milliseconds bound);
    void deviceCreated(FxDevice* device);
    void arrivalEnded(DeviceId id);  // the arrival's operation returned, with a device or none
    void deviceDeleted(FxDevice* device);
    FxDevice* device(DeviceId id);
    // The device with a reference the caller releases, or null: a device that is gone may be
    // deleted by the last handle closing on another thread.
    FxDevice* referencedDevice(DeviceId id);
    // The devices of the process, each with a reference the caller releases: a device may be
    // removed and deleted as soon as the manager's lock is released.
    std::vector<FxDevice*> referencedDevices();
    void interfaceChanged(const DeviceInterfaceInfo& info, bool arrived);

private:
    void startRunner(DeviceId id);
    void runQueued(DeviceId id);
};

}  // namespace platform::kernel::DETAIL
