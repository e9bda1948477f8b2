// The driver in the kernel stand-in with one Zentrel, for the benchmarks (kernel headers only).
#include "BenchKernel.h"

#include "platform/kernel/Kernel.h"
#include "usbsim/usbsim.h"
#include "zt1usb.h"

#include <cstdlib>

NTSTATUS DriverEntry(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath);

namespace halbus2bench {

struct Rig::Impl {
    usbsim::Bus bus;
    std::shared_ptr<usbsim::Zentrel> zentrel;
};

Rig::Rig() {
    platform::Clock::setMode(platform::ClockMode::Stepped);
    if (!NT_SUCCESS(platform::kernel::Kernel::loadDriver(DriverEntry, u"zt1usb"))) std::abort();
    impl_ = std::make_unique<Impl>();
    usbsim::Zentrel::tConfig c;
    c.vendorId = ZT1_USB_VENDOR_ID;
    c.productId = ZT1_USB_PRODUCT_ID;
    c.release = 0x0018;
    impl_->zentrel = std::make_shared<usbsim::Zentrel>(c);
    impl_->bus.attach(impl_->zentrel);
    platform::Clock::advance(0);
    for (auto& info : platform::kernel::Kernel::transport().interfaces())
        if (info.classGuid.data1 == GUID_DEVINTERFACE_ZT1.Data1) path = info.path;
}

Rig::~Rig() {
    impl_.reset();
    platform::Clock::advance(0);
    platform::kernel::Kernel::unloadDriver();
    platform::Clock::setMode(platform::ClockMode::Real);
}

platform::DeviceTransport& Rig::transport() { return platform::kernel::Kernel::transport(); }

std::uint32_t Rig::driverVersionCode() { return IOCTL_USB_GET_DRIVER_VERSION; }

}  // namespace halbus2bench
