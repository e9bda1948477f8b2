#pragma once
// The driver loaded once per fuzzing process into the stepped kernel with one simulated Zentrel:
// inputs act on it through handles and user clients as programs do. When an input made the
// device leave, the next input finds it attached again.
#include "../tests/EngineFixture.h"

#include "platform/FreshRoot.h"

#include <memory>

class EngineRig {
public:
    static EngineRig& instance() {
        if (!current()) current() = new EngineRig;  // lives until the process ends, or shutdown()
        return *current();
    }
    // For a replay that ends cleanly: the device leaves, the driver unloads, the root goes.
    static void shutdown() {
        delete current();
        current() = nullptr;
    }
    ~EngineRig() {
        bus.reset();
        platform::Clock::advance(0);
        platform::kernel::Kernel::unloadDriver();
        platform::Clock::setMode(platform::ClockMode::Real);
    }

    // A new handle on the device's interface, the device attached again first when it left.
    std::shared_ptr<platform::DeviceConnection> open() {
        for (int attempt = 0; attempt < 2; ++attempt) {
            std::uint32_t status = 0;
            for (auto& info : platform::kernel::Kernel::transport().interfaces())
                if (info.classGuid.data1 == GUID_DEVINTERFACE_ZT1.Data1)
                    if (auto c = platform::kernel::Kernel::transport().open(info.path, status)) return c;
            reattach();
        }
        return nullptr;
    }
    EngineDevice* engine() {
        auto device = static_cast<WDFDEVICE>(platform::kernel::Kernel::frameworkDevice(bus->deviceId(*z)));
        return device ? dynamic_cast<EngineDevice*>(QV::DRV::getDevicePtr(device)->device) : nullptr;
    }
    static void advanceMs(int ms) { platform::Clock::advance(ms * platform::kTicksPerMillisecond); }

private:
    static EngineRig*& current() {
        static EngineRig* rig = nullptr;
        return rig;
    }
    EngineRig() {
        platform::Clock::setMode(platform::ClockMode::Stepped);
        platform::kernel::Kernel::loadDriver(EngineDriverEntry, u"zt1usb");
        bus = std::make_unique<usbsim::Bus>();
        reattach();
    }
    void reattach() {
        if (z) bus->detach(z);
        usbsim::Zentrel::tConfig config;
        config.vendorId = ZT1_USB_VENDOR_ID;
        config.productId = ZT1_USB_PRODUCT_ID;
        config.release = 0x0018;
        z = std::make_shared<usbsim::Zentrel>(config);
        bus->attach(z);
        platform::Clock::advance(0);
    }

    platform::FreshRoot root;
    std::unique_ptr<usbsim::Bus> bus;
    std::shared_ptr<usbsim::Zentrel> z;
};
