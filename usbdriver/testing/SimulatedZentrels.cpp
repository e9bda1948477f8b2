#include "SimulatedZentrels.h"

#include "platform/Clock.h"
#include "zt1usb.h"

#include <string>

namespace zt1usbtest {

using platform::kernel::Kernel;

SimulatedZentrels::SimulatedZentrels(DRIVER_INITIALIZE* entry, eClock clock) : clock_(clock) {
    if (clock_ == eClock::SteppedWhileLoaded) platform::Clock::setMode(platform::ClockMode::Stepped);
    loaded_ = Kernel::loadDriver(entry, u"zt1usb") == STATUS_SUCCESS;
    // The bus runs its frames on the clock: it comes once the clock is in its mode.
    bus_ = std::make_unique<usbsim::Bus>();
}

SimulatedZentrels::~SimulatedZentrels() {
    // Each Zentrel leaves the bus first, and advance(0) lets Plug and Play handle the removals
    // before the bus is destroyed, and again before the driver unloads.
    for (auto& z : zentrels_) bus_->detach(z.second);
    zentrels_.clear();
    platform::Clock::advance(0);
    bus_.reset();
    platform::Clock::advance(0);
    if (loaded_) Kernel::unloadDriver();
    if (clock_ == eClock::SteppedWhileLoaded) platform::Clock::setMode(platform::ClockMode::Real);
}

usbsim::Zentrel::tConfig SimulatedZentrels::config(int number) {
    usbsim::Zentrel::tConfig c;
    c.vendorId = ZT1_USB_VENDOR_ID;
    c.productId = ZT1_USB_PRODUCT_ID;
    c.release = 0x0018;
    // Adding 100000 and dropping the first digit pads the number to five digits: number 1 gives
    // 100042, then "00042".
    const std::string serial = "ZT1-" + std::to_string(41 + number + 100000).substr(1);
    c.serial.assign(serial.begin(), serial.end());
    return c;
}

int SimulatedZentrels::plug() { return plug(config(next_)); }

int SimulatedZentrels::plug(const usbsim::Zentrel::tConfig& config) {
    auto z = std::make_shared<usbsim::Zentrel>(config);
    bus_->attach(z);
    zentrels_[next_] = z;
    // Numbers are never reused, even after an unplug or a plug with a custom description.
    return next_++;
}

void SimulatedZentrels::unplug(int number) {
    auto it = zentrels_.find(number);
    if (it == zentrels_.end()) return;
    bus_->detach(it->second);
    zentrels_.erase(it);
}

std::shared_ptr<usbsim::Zentrel> SimulatedZentrels::zentrel(int number) const {
    auto it = zentrels_.find(number);
    return it == zentrels_.end() ? nullptr : it->second;
}

WDFDEVICE SimulatedZentrels::device(int number) const {
    auto z = zentrel(number);
    return z ? static_cast<WDFDEVICE>(Kernel::frameworkDevice(bus_->deviceId(*z))) : nullptr;
}

std::shared_ptr<platform::DeviceConnection> SimulatedZentrels::open() {
    std::uint32_t status = 0;
    for (auto& info : Kernel::transport().interfaces())
        if (info.classGuid.data1 == GUID_DEVINTERFACE_ZT1.Data1) return Kernel::transport().open(info.path, status);
    return nullptr;
}

}  // namespace zt1usbtest
