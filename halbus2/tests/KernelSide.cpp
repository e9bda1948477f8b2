#include "KernelSide.h"

#include "SimulatedZentrels.h"
#include "platform/kernel/Kernel.h"

#include <gtest/gtest.h>

namespace halbus2test {
namespace {

using platform::kernel::Kernel;

// The driver in this process's kernel stand-in, each Zentrel a new device on a virtual bus.
class InProcessSide : public DriverSide {
public:
    InProcessSide() {
        // The tests put their own transport in front of the driver's.
        platform::DeviceTransport::unregisterTransport(&Kernel::transport());
    }
    bool loaded() const { return zentrels_.loaded(); }

    platform::DeviceTransport& transport() override { return Kernel::transport(); }
    int attach() override { return zentrels_.plug(); }
    void detach(int zentrel) override { zentrels_.unplug(zentrel); }

private:
    zt1usbtest::SimulatedZentrels zentrels_;
};

}  // namespace

std::unique_ptr<DriverSide> DriverSide::inProcess() {
    auto side = std::make_unique<InProcessSide>();
    EXPECT_TRUE(side->loaded()) << "the driver did not load";
    if (!side->loaded()) return nullptr;
    return side;
}

}  // namespace halbus2test
