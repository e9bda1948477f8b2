#pragma once
// The Plug and Play manager: the devices of the process and the one worker that runs their
// Plug and Play and power operations in order.
#include "FxDevice.h"

#include <chrono>
#include <functional>
#include <vector>

namespace platform::kernel::DETAIL {

class PnpManager {
public:
    static PnpManager& instance();

    void queue(std::function<void()> operation);
    // Called by the running operation: once it returns, no further operation runs until
    // resume() hands over the rest of it, which then runs before anything queued meanwhile.
    // A device leaving D0 pauses this way while the driver still has requests in its hands.
    void pause();
    void resume(std::function<void()> rest);
    // Waits, at most `bound`, until no operation is queued, running or paused; true when none is.
    bool waitUntilIdle(std::chrono::milliseconds bound);
    void deviceCreated(FxDevice* device);
    void deviceDeleted(FxDevice* device);
    FxDevice* device(DeviceId id);
    // The devices of the process, each with a reference the caller releases: a device may be
    // removed and deleted as soon as the manager's lock is released.
    std::vector<FxDevice*> referencedDevices();
    void interfaceChanged(const DeviceInterfaceInfo& info, bool arrived);

private:
    void runQueued();
};

}  // namespace platform::kernel::DETAIL
