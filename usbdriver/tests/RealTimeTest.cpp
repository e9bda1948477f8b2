#include "ZentrelFixture.h"

using platform::kernel::Kernel;

// The same driver on real threads and the real clock: Plug and Play on the system worker, the
// bus's completions on the clock's thread, requests on the test's thread.
TEST(RealTimeTest, TheDriverStartsAndAnswersACommandOnRealThreads) {
    ASSERT_EQ(platform::Clock::mode(), platform::ClockMode::Real);
    ASSERT_EQ(Kernel::loadDriver(DriverEntry, u"zt1usb"), STATUS_SUCCESS);
    auto bus = std::make_unique<usbsim::Bus>();
    auto z = std::make_shared<usbsim::Zentrel>(zentrelConfig());
    bus->attach(z);
    ASSERT_TRUE(eventually([] { return !Kernel::transport().interfaces().empty(); }));

    std::uint32_t status = 1;
    auto handle = Kernel::transport().open(Kernel::transport().interfaces().front().path, status);
    ASSERT_TRUE(handle);
    auto reply = platform::kernel::testing::sendControl(*handle, IOCTL_USB_SEND_COMMAND, {13, 42}, 8);
    ASSERT_TRUE(eventually([&] { return reply->done.load(); }));
    EXPECT_EQ(reply->status, 0u);
    EXPECT_EQ(reply->bytes, 2u);
    handle->close();
    handle.reset();

    const platform::kernel::DeviceId id = bus->deviceId(*z);
    bus->detach(z);
    ASSERT_TRUE(eventually([id] { return Kernel::deviceState(id) == Kernel::eDeviceState::Removed; }));
    EXPECT_TRUE(Kernel::transport().interfaces().empty());
    Kernel::unloadDriver();
}
