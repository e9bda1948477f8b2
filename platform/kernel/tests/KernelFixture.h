#pragma once
// A small driver and a scripted USB device for the kernel stand-in's tests: every framework
// callback is logged by name, and the hooks let a test decide what the driver does.
#include "platform/Clock.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/testing.h"
#include "wdfusb.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

DEFINE_GUID(GUID_TEST_INTERFACE, 0x1c2d3e4f, 0x1111, 0x2222, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa);

struct TestRequestContext {
    ULONG word;
};
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(TestRequestContext, testRequestContext)

// A device on no real bus: control and bulk OUT transfers succeed a micro-frame later, bulk IN
// transfers wait for data the test pushes, and `silent` transfers never end unless cancelled.
class ScriptedPort : public platform::kernel::UsbDevicePort {
public:
    USB_DEVICE_DESCRIPTOR deviceDescriptor() override;
    std::vector<std::uint8_t> configurationDescriptor() override;
    std::u16string instanceId() override { return u"TEST0001"; }
    void submit(std::shared_ptr<platform::kernel::UsbTransfer> transfer, std::function<void()> done) override;
    void abort(const std::shared_ptr<platform::kernel::UsbTransfer>& transfer) override;
    std::uint32_t currentFrame() override;

    void pushIn(std::vector<std::uint8_t> packet);
    // Ends the first bulk IN transfer waiting, a micro-frame later, with that status (a device
    // that stalls its endpoint).
    void failIn(USBD_STATUS status);

    bool silent = false;
    std::vector<platform::kernel::UsbSetupPacket> controls;
    std::vector<std::vector<std::uint8_t>> written;

private:
    struct Pending {
        std::shared_ptr<platform::kernel::UsbTransfer> transfer;
        std::function<void()> done;
    };
    void finish(Pending p, USBD_STATUS status);
    void deliver();
    std::vector<Pending> pending_;
    std::deque<std::vector<std::uint8_t>> inData_;
};

struct TestHooks {
    std::vector<std::string> log;
    std::function<NTSTATUS()> prepareHardware;
    std::function<NTSTATUS()> d0Entry;
    std::function<void(WDFQUEUE, WDFREQUEST, size_t, size_t, ULONG)> ioctl;
    std::function<void(WDFREQUEST)> inCallerContext;  // runs before the request is enqueued
    std::function<void(WDFREQUEST, WDFFILEOBJECT)> fileCreate;
    std::function<void(WDFFILEOBJECT)> fileCleanup;
    std::function<void()> deviceCleanup;  // the device object's clean-up, as it is deleted
    WDFDEVICE device = nullptr;
    std::vector<std::string> created;  // object clean-ups
};
TestHooks& hooks();

class KernelTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Attaches the scripted device and lets Plug and Play start it.
    void attach();
    void detach();
    void settle() { platform::Clock::advance(0); }
    std::shared_ptr<platform::DeviceConnection> open(const std::u16string& suffix = u"",
                                                     std::uint32_t* status = nullptr);

    std::shared_ptr<platform::kernel::testing::IoResult> control(platform::DeviceConnection& connection,
                                                                 std::uint32_t code, std::vector<std::uint8_t> input,
                                                                 std::uint32_t outputLength) {
        return platform::kernel::testing::sendControl(connection, code, std::move(input), outputLength);
    }

    std::shared_ptr<ScriptedPort> port;
    platform::kernel::DeviceId id = 0;
};
