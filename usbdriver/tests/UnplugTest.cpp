// Unplugging the Zentrel while requests of every kind are in the driver's hands: a handler
// blocked on the departed device ends with a failure, pending requests end with theirs, and no
// handler runs on a device object that its release freed (AddressSanitizer sees that).
#include "ZentrelFixture.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using platform::kernel::Kernel;
using platform::kernel::testing::IoResult;

struct tRequest {
    const char* name;
    std::uint32_t code;
    Bytes input;
    std::uint32_t outputLength;
};

// One of each kind the driver handles on the device: a direct command, a command waiting for
// its reply, a MIDI write, a descriptor and a control transfer that go to the device, an event
// read, and one answered from the driver's state.
const tRequest kKinds[] = {
    {"direct command", IOCTL_USB_SEND_COMMAND, {11, 1}, 0},
    {"command with reply", IOCTL_USB_SEND_COMMAND, {13, 42}, 8},
    {"MIDI write", IOCTL_USB_SEND_MIDI, {0, 3, 0x90, 60, 100}, 0},
    {"string descriptor", IOCTL_USB_GET_DESCRIPTOR, {0, 0, 0, 0, 3, 3, 0, 0}, 64},
    {"control transfer", IOCTL_USB_CONTROL_TRANSFER, {1, 0, 0, 0, 2, 0, 0, 0, 0, 0xB0, 0, 0, 0, 0, 2, 0}, 2},
    {"event read", IOCTL_USB_READ_EVENT, {}, 8},
    {"driver version", IOCTL_USB_GET_DRIVER_VERSION, {}, kDriverVersionBlockSize},
};

using UnplugTest = DriverTest;

}  // namespace

// Stepped: the unplug is a clock event inside the wait of the request sent last, at a point that
// moves through a micro-frame from cycle to cycle, so the removal runs while that handler waits
// for the bus; requests of the other kinds wait in the driver's queues or on the bus meanwhile.
TEST_F(UnplugTest, EveryKindOfRequestInFlightSurvivesAHundredUnplugs) {
    constexpr int kCycles = 100;
    const int kinds = static_cast<int>(std::size(kKinds));
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        auto z = attach();
        ASSERT_EQ(state(*z), Kernel::eDeviceState::Started) << cycle;
        z->faults().silentCodes = {18};
        auto handle = open();
        ASSERT_TRUE(handle) << cycle;
        std::vector<std::shared_ptr<IoResult>> results;
        results.push_back(control(*handle, IOCTL_USB_READ_EVENT, {}, 8));  // waits for an event
        results.push_back(control(*handle, IOCTL_USB_SEND_COMMAND, {18}, 4));  // waits for a reply never sent
        for (int i = 0; i < 3; ++i) results.push_back(control(*handle, IOCTL_USB_SEND_MIDI, {0, 1, 0xF8}));
        const platform::Ticks at = platform::Clock::now() + (cycle * 17) % 1250;
        platform::Clock::schedule(at, [this, z] { bus->detach(z); });
        const tRequest& last = kKinds[cycle % kinds];
        results.push_back(control(*handle, last.code, last.input, last.outputLength));
        advanceMs(20);
        for (std::size_t i = 0; i < results.size(); ++i)
            EXPECT_TRUE(results[i]->done) << "cycle " << cycle << ", request " << i << " (" << last.name << " last)";
        EXPECT_EQ(state(*z), Kernel::eDeviceState::Removed) << cycle;
        handle->close();
        handles.clear();
        handle.reset();
        settle();
    }
    EXPECT_TRUE(Kernel::transport().interfaces().empty());
}

// Real threads and the real clock: three threads send requests of every kind as fast as the
// device answers while the main thread unplugs and replugs it a hundred times.
TEST(UnplugRealTimeTest, EveryKindOfRequestInFlightSurvivesAHundredUnplugs) {
    ASSERT_EQ(platform::Clock::mode(), platform::ClockMode::Real);
    ASSERT_EQ(Kernel::loadDriver(DriverEntry, u"zt1usb"), STATUS_SUCCESS);
    auto bus = std::make_unique<usbsim::Bus>();
    std::atomic<bool> stop{false};
    std::atomic<int> unfinished{0};
    auto sender = [&](int first) {
        int next = first;
        while (!stop) {
            auto interfaces = Kernel::transport().interfaces();
            std::uint32_t status = 0;
            auto handle = interfaces.empty() ? nullptr : Kernel::transport().open(interfaces.front().path, status);
            if (!handle) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                continue;
            }
            std::vector<std::shared_ptr<IoResult>> sent;
            for (int i = 0; i < 20 && !stop; ++i) {
                const tRequest& r = kKinds[next++ % std::size(kKinds)];
                sent.push_back(platform::kernel::testing::sendControl(*handle, r.code, r.input, r.outputLength));
            }
            handle->close();  // ends the event reads still waiting
            for (auto& result : sent)
                if (!eventually([&result] { return result->done.load(); })) ++unfinished;
        }
    };
    std::vector<std::thread> senders;
    for (int i = 0; i < 3; ++i) senders.emplace_back(sender, i * 2);
    for (int cycle = 0; cycle < 100; ++cycle) {
        auto z = std::make_shared<usbsim::Zentrel>(zentrelConfig());
        bus->attach(z);
        const platform::kernel::DeviceId id = bus->deviceId(*z);
        ASSERT_TRUE(eventually([id] { return Kernel::deviceState(id) == Kernel::eDeviceState::Started; })) << cycle;
        std::this_thread::sleep_for(std::chrono::microseconds(500 + 97 * (cycle % 20)));
        bus->detach(z);
        ASSERT_TRUE(eventually([id] { return Kernel::deviceState(id) == Kernel::eDeviceState::Removed; })) << cycle;
    }
    stop = true;
    for (auto& t : senders) t.join();
    EXPECT_EQ(unfinished.load(), 0) << "every request completes, with success or a failure";
    bus.reset();
    Kernel::unloadDriver();
}

// Plug cycles with a client that keeps a handle open across the unplug, as the panel does, and
// one that closes its handle first: after the first cycle has made whatever is made once, no
// framework object and no pool byte is left over by a cycle.
TEST_F(UnplugTest, PlugCyclesLeaveNoFrameworkObjectOrPoolBehind) {
    constexpr int kCycles = 500;
    std::map<std::string, int> objectsAfterFirst;
    std::int64_t poolAfterFirst = 0;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        auto z = attach();
        ASSERT_EQ(state(*z), Kernel::eDeviceState::Started) << cycle;
        auto kept = open();
        auto closed = open();
        ASSERT_TRUE(kept && closed) << cycle;
        auto version = control(*closed, IOCTL_USB_GET_DRIVER_VERSION, {}, kDriverVersionBlockSize);
        auto event = control(*kept, IOCTL_USB_READ_EVENT, {}, 8);
        settle();
        ASSERT_TRUE(version->done) << cycle;
        closed->close();
        bus->detach(z);
        settle();
        ASSERT_TRUE(event->done) << cycle;
        kept->close();
        handles.clear();
        kept.reset();
        closed.reset();
        settle();
        if (cycle == 0) {
            objectsAfterFirst = platform::kernel::testing::liveFrameworkObjects();
            poolAfterFirst = platform::kernel::testing::poolBytesInUse(QV::DRV::kPoolTag);
        }
    }
    EXPECT_EQ(platform::kernel::testing::liveFrameworkObjects(), objectsAfterFirst);
    EXPECT_EQ(platform::kernel::testing::poolBytesInUse(QV::DRV::kPoolTag), poolAfterFirst);
}
