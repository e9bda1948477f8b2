#pragma once
// The Plug and Play manager: the devices of the process and the one worker that runs their
// Plug and Play and power operations in order.
#include "FxDevice.h"

#include <functional>
#include <vector>

namespace platform::kernel::DETAIL {

class PnpManager {
public:
    static PnpManager& instance();

    void queue(std::function<void()> operation);
    void deviceCreated(FxDevice* device);
    void deviceDeleted(FxDevice* device);
    FxDevice* device(DeviceId id);
    std::vector<FxDevice*> devices();
    void interfaceChanged(const DeviceInterfaceInfo& info, bool arrived);

private:
    void runQueued();
};

}  // namespace platform::kernel::DETAIL
