#include "KernelSide.h"

#include "platform/kernel/Kernel.h"
#include "usbsim/usbsim.h"
#include "zt1usb.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

NTSTATUS DriverEntry(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath);

namespace halbus2test {
namespace {

using platform::kernel::Kernel;

// The driver in this process's kernel stand-in, each Zentrel a new device on a virtual bus
// (serial numbers as zt-kernel gives them: ZT1-00042 for the first).
class InProcessSide : public DriverSide {
public:
    InProcessSide() {
        loaded_ = Kernel::loadDriver(DriverEntry, u"zt1usb") == STATUS_SUCCESS;
        // The tests put their own transport in front of the driver's.
        platform::DeviceTransport::unregisterTransport(&Kernel::transport());
    }
    ~InProcessSide() override {
        zentrels_.clear();
        bus_.reset();
        if (loaded_) Kernel::unloadDriver();
    }
    bool loaded() const { return loaded_; }

    platform::DeviceTransport& transport() override { return Kernel::transport(); }
    int attach() override {
        usbsim::Zentrel::tConfig c;
        c.vendorId = ZT1_USB_VENDOR_ID;
        c.productId = ZT1_USB_PRODUCT_ID;
        c.release = 0x0018;
        const std::string serial = "ZT1-" + std::to_string(41 + next_ + 100000).substr(1);
        c.serial.assign(serial.begin(), serial.end());
        auto z = std::make_shared<usbsim::Zentrel>(std::move(c));
        bus_->attach(z);
        zentrels_[next_] = z;
        return next_++;
    }
    void detach(int zentrel) override {
        auto it = zentrels_.find(zentrel);
        if (it == zentrels_.end()) return;
        bus_->detach(it->second);
        zentrels_.erase(it);
    }

private:
    bool loaded_ = false;
    std::unique_ptr<usbsim::Bus> bus_ = std::make_unique<usbsim::Bus>();
    std::map<int, std::shared_ptr<usbsim::Zentrel>> zentrels_;
    int next_ = 1;
};

}  // namespace

std::unique_ptr<DriverSide> DriverSide::inProcess() {
    auto side = std::make_unique<InProcessSide>();
    EXPECT_TRUE(side->loaded()) << "the driver did not load";
    if (!side->loaded()) return nullptr;
    return side;
}

}  // namespace halbus2test
