#pragma once
// The driver loaded into the kernel stand-in, with simulated Zentrels on a virtual bus; the
// clock is stepped and every failure report of the driver is printed into the debug log.
#include "Lib.h"
#include "USBDevice.h"
#include "ZT1Device.h"
#include "platform/FreshRoot.h"
#include "platform/NtStatus.h"
#include "platform/RegistryStore.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/testing.h"
#include "usbsim/usbsim.h"
#include "zt1usb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// A request or reply record as the bytes that travel.
template <class Record>
Bytes bytesOf(const Record& record) {
    Bytes b(sizeof record);
    std::memcpy(b.data(), &record, sizeof record);
    return b;
}

// A Zentrel of the driver's vendor and product, with the given firmware release.
inline usbsim::Zentrel::tConfig zentrelConfig(std::uint16_t release = 0x0018) {
    usbsim::Zentrel::tConfig c;
    c.vendorId = ZT1_USB_VENDOR_ID;
    c.productId = ZT1_USB_PRODUCT_ID;
    c.release = release;
    return c;
}

// Where the driver keeps the audio settings of the Zentrel that zentrelConfig() makes.
inline constexpr char16_t kDriverSettingsKey[] =
    u"SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e96c-e325-11ce-bfc1-08002be10318}\\VID_2F5C&PID_0217#ZT1-00042";

// A stored setting of that key; 0xFFFFFFFF when there is none or it is not a 32-bit value.
inline std::uint32_t storedSetting(const char16_t* name) {
    auto v = platform::RegistryStore::instance().queryValue(platform::RegistryHive::LocalMachine, kDriverSettingsKey,
                                                            name);
    std::uint32_t value = 0xFFFFFFFF;
    if (v && v->data.size() == 4) std::memcpy(&value, v->data.data(), 4);
    return value;
}

// For tests on real threads and the real clock: polls until done() holds; false when it does not
// within a generous bound.
template <class F>
bool eventually(F done, std::chrono::seconds bound = std::chrono::seconds(10)) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class DriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Clock::setMode(platform::ClockMode::Stepped);
        platform::kernel::testing::clearDebugOutput();
        QV::DRV::Lib::debugLevel = 1;
        ASSERT_EQ(platform::kernel::Kernel::loadDriver(driverEntry(), u"zt1usb"), STATUS_SUCCESS);
        bus = std::make_unique<usbsim::Bus>();
    }

    void TearDown() override {
        handles.clear();
        bus.reset();
        settle();
        platform::kernel::Kernel::unloadDriver();
        QV::DRV::Lib::debugLevel = 0;
        platform::kernel::testing::forceGrantedTimerResolution(0);
        platform::kernel::testing::setTimerLateness(0);
        platform::Clock::setMode(platform::ClockMode::Real);
    }

    // The driver under test.
    virtual DRIVER_INITIALIZE* driverEntry() { return DriverEntry; }

    // Attaches a Zentrel and lets Plug and Play add and start it.
    std::shared_ptr<usbsim::Zentrel> attach(usbsim::Zentrel::tConfig config = zentrelConfig()) {
        auto z = std::make_shared<usbsim::Zentrel>(std::move(config));
        bus->attach(z);
        settle();
        return z;
    }

    static void settle() { platform::Clock::advance(0); }
    static void advanceMs(int ms) { platform::Clock::advance(ms * platform::kTicksPerMillisecond); }

    platform::kernel::Kernel::eDeviceState state(const usbsim::Zentrel& z) const {
        return platform::kernel::Kernel::deviceState(bus->deviceId(z));
    }

    // The driver's device object of an attached Zentrel.
    QV::ZT1::Device* deviceObject(const usbsim::Zentrel& z) const {
        auto handle = static_cast<WDFDEVICE>(platform::kernel::Kernel::frameworkDevice(bus->deviceId(z)));
        return handle ? dynamic_cast<QV::ZT1::Device*>(QV::DRV::getDevicePtr(handle)->device) : nullptr;
    }

    std::shared_ptr<platform::DeviceConnection> open(const std::u16string& suffix = u"",
                                                     std::uint32_t* status = nullptr) {
        std::uint32_t s = 0;
        std::shared_ptr<platform::DeviceConnection> c;
        for (auto& info : platform::kernel::Kernel::transport().interfaces())
            if (info.classGuid.data1 == GUID_DEVINTERFACE_ZT1.Data1)
                c = platform::kernel::Kernel::transport().open(info.path + suffix, s);
        if (status) *status = s;
        if (c) handles.push_back(c);
        return c;
    }

    std::shared_ptr<platform::kernel::testing::IoResult> control(platform::DeviceConnection& handle,
                                                                 std::uint32_t code, Bytes input = {},
                                                                 std::uint32_t outputLength = 0) {
        return platform::kernel::testing::sendControl(handle, code, std::move(input), outputLength);
    }

    static std::uint32_t status(NTSTATUS s) { return static_cast<std::uint32_t>(s); }
    static bool reported(const std::string& text) {
        return platform::kernel::testing::debugOutput().find(text) != std::string::npos;
    }

    // The driver keeps its settings in the registry: every test gets hives of its own.
    platform::FreshRoot registryRoot;
    std::unique_ptr<usbsim::Bus> bus;
    std::vector<std::shared_ptr<platform::DeviceConnection>> handles;
};

// A started Zentrel with one handle open on its interface.
class OpenDeviceTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        z = attach();
        handle = open();
        ASSERT_TRUE(handle);
    }
    void TearDown() override {
        handle.reset();
        DriverTest::TearDown();
    }
    std::shared_ptr<usbsim::Zentrel> z;
    std::shared_ptr<platform::DeviceConnection> handle;
};
