#include "KernelSide.h"

#include "platform/kernel/Kernel.h"
#include "usbsim/usbsim.h"
#include "zt1usb.h"

#include <gtest/gtest.h>

#include <map>

NTSTATUS DriverEntry(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath);

namespace halbus2test::kernel {

void loadDriver() { ASSERT_EQ(platform::kernel::Kernel::loadDriver(DriverEntry, u"zt1usb"), STATUS_SUCCESS); }
void unloadDriver() { platform::kernel::Kernel::unloadDriver(); }
platform::DeviceTransport& transport() { return platform::kernel::Kernel::transport(); }

struct Bus::Impl {
    usbsim::Bus bus;
    std::map<int, std::shared_ptr<usbsim::Zentrel>> zentrels;
    int next = 1;
};

Bus::Bus() : impl_(std::make_unique<Impl>()) {}
Bus::~Bus() = default;

int Bus::attachZentrel(std::uint16_t productId) {
    usbsim::Zentrel::tConfig c;
    c.vendorId = ZT1_USB_VENDOR_ID;
    c.productId = productId;
    c.release = 0x0018;
    c.serial = u"ZT1-0004" + std::u16string(1, static_cast<char16_t>(u'0' + impl_->next % 10));
    auto z = std::make_shared<usbsim::Zentrel>(std::move(c));
    impl_->bus.attach(z);
    impl_->zentrels[impl_->next] = z;
    return impl_->next++;
}

void Bus::detach(int zentrel) {
    auto it = impl_->zentrels.find(zentrel);
    if (it == impl_->zentrels.end()) return;
    impl_->bus.detach(it->second);
    impl_->zentrels.erase(it);
}

}  // namespace halbus2test::kernel
