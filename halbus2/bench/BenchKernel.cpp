// The driver in the kernel stand-in with one Zentrel, for the benchmarks (kernel headers only).
#include "BenchKernel.h"

#include "SimulatedZentrels.h"
#include "zt1usb.h"

#include <cstdlib>

namespace halbus2bench {

struct Rig::Impl {
    zt1usbtest::SimulatedZentrels zentrels{DriverEntry, zt1usbtest::eClock::SteppedWhileLoaded};
};

Rig::Rig() : impl_(std::make_unique<Impl>()) {
    if (!impl_->zentrels.loaded()) std::abort();
    impl_->zentrels.plug();
    platform::Clock::advance(0);
    for (auto& info : platform::kernel::Kernel::transport().interfaces())
        if (info.classGuid.data1 == GUID_DEVINTERFACE_ZT1.Data1) path = info.path;
}

Rig::~Rig() = default;

platform::DeviceTransport& Rig::transport() { return platform::kernel::Kernel::transport(); }

std::uint32_t Rig::driverVersionCode() { return IOCTL_USB_GET_DRIVER_VERSION; }

}  // namespace halbus2bench
