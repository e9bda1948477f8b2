#include "StreamingFixture.h"

#include "platform/FreshRoot.h"

#include <chrono>
#include <future>
#include <thread>

using platform::kernel::Kernel;

namespace {

// The input transfers the device has seen, read on the clock's thread, where the bus runs.
std::uint64_t inputTransfersSeen(usbsim::Zentrel& z) {
    std::promise<std::uint64_t> seen;
    platform::Clock::schedule(platform::Clock::now(), [&] { seen.set_value(z.audio().stats().allInputTransfers); });
    return seen.get_future().get();
}

}  // namespace

// The engine on real threads and the real clock: the bus's frames and completions on the
// clock's thread, Plug and Play and the recovery work item on the system worker, start and stop
// on the test's thread. A loaded machine may make a completion late, so late that its output
// misses its frame: that counts and recovers, so only the streaming itself is required here,
// for as long as a loaded machine takes to stream a hundred transfers.
TEST(StreamingRealTimeTest, StreamsForAHundredTransfersOnRealThreads) {
    ASSERT_EQ(platform::Clock::mode(), platform::ClockMode::Real);
    platform::FreshRoot root;
    const std::int64_t before = platform::kernel::testing::poolBytesInUse(QV::DRV::kPoolTag);
    ASSERT_EQ(Kernel::loadDriver(StreamingDriverEntry, u"zt1usb"), STATUS_SUCCESS);
    auto bus = std::make_unique<usbsim::Bus>();
    usbsim::Zentrel::tConfig config;
    config.vendorId = ZT1_USB_VENDOR_ID;
    config.productId = ZT1_USB_PRODUCT_ID;
    config.release = 0x0018;
    auto z = std::make_shared<usbsim::Zentrel>(config);
    bus->attach(z);
    StreamingDevice* engine = nullptr;
    for (int i = 0; i < 500 && !engine; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (Kernel::deviceState(bus->deviceId(*z)) != Kernel::eDeviceState::Started) continue;
        auto handle = static_cast<WDFDEVICE>(Kernel::frameworkDevice(bus->deviceId(*z)));
        if (handle) engine = dynamic_cast<StreamingDevice*>(QV::DRV::getDevicePtr(handle)->device);
    }
    ASSERT_TRUE(engine);
    engine->signal = [](ULONG channel, std::uint64_t frame) { return LONG(frame * 4 + channel) & 0x7FFFFF; };
    engine->clientActive = true;
    engine->resetClient();
    ASSERT_EQ(engine->startAudioStreaming(), STATUS_SUCCESS);
    for (int i = 0; i < 12000 && inputTransfersSeen(*z) <= 100; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // A stop that meets the recovery restarting the engine (a late completion made it panic just
    // before) is refused while the start runs, and succeeds once it has.
    NTSTATUS stopped = engine->stopAudioStreaming(false);
    for (int i = 0; i < 200 && stopped == STATUS_INVALID_DEVICE_STATE; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        stopped = engine->stopAudioStreaming(false);
    }
    EXPECT_EQ(stopped, STATUS_SUCCESS);
    // Stopped, or left to recovery when a late completion had just made it panic.
    EXPECT_TRUE(engine->streamingState() == QV::DRV::Stopped || engine->panicked());

    const auto id = bus->deviceId(*z);
    bus->detach(z);
    for (int i = 0; i < 500 && Kernel::deviceState(id) != Kernel::eDeviceState::Removed; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(Kernel::deviceState(id), Kernel::eDeviceState::Removed);
    EXPECT_GT(z->audio().stats().allInputTransfers, 100u);  // read once the device is off the bus
    Kernel::unloadDriver();
    EXPECT_EQ(platform::kernel::testing::poolBytesInUse(QV::DRV::kPoolTag), before);
}
