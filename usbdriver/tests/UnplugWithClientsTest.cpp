// Unplugging the Zentrel while a user-mode client and the kernel-streaming driver both stream
// and requests of every kind wait in the driver: every request completes, both clients are
// told, the driver keeps nothing, and the verifier has nothing to say.
#include "EngineFixture.h"
#include "KernelStreamingDriver.h"

namespace {

using platform::kernel::Kernel;
using platform::kernel::testing::lockedUserRanges;
using platform::kernel::testing::objectReferences;
using platform::kernel::testing::systemMappings;

// outputLength is the size of the output buffer sent with the request; 0 asks for none.
struct tRequest {
    const char* name;
    std::uint32_t code;
    Bytes input;
    std::uint32_t outputLength;
};

// Requests that wait in the driver's queues, on the device or in the bus while it goes.
const tRequest kWaiting[] = {
    {"event read", IOCTL_USB_READ_EVENT, {}, 8},
    {"time-stamped event read", IOCTL_USB_READ_EVENTS, {}, 32},
    {"command waiting for its reply", IOCTL_USB_SEND_COMMAND, {18}, 8},
    {"MIDI write", IOCTL_USB_SEND_MIDI, {0, 3, 0x90, 60, 100}, 0},
    {"MIDI write", IOCTL_USB_SEND_MIDI, {0, 1, 0xF8}, 0},
    {"injected MIDI", IOCTL_USB_INJECT_MIDI, {0, 1, 0xF8}, 0},
    {"notification", IOCTL_AUDIO_READ_NOTIFICATION, {}, 4},
};

// The request sent last in a cycle, into the removal: one kind per cycle in turn.
const tRequest kLast[] = {
    {"string descriptor", IOCTL_USB_GET_DESCRIPTOR, {0, 0, 0, 0, 3, 3, 0, 0}, 64},
    {"control transfer", IOCTL_USB_CONTROL_TRANSFER, {1, 2, 0, 0, 0, 0, 0, 0, 0, 0xB0, 0, 0, 0, 0, 2, 0}, 2},
    {"direct command", IOCTL_USB_SEND_COMMAND, {11, 1}, 0},
    {"sample rate", IOCTL_AUDIO_SET_SAMPLE_RATE, {0x00, 0x77, 0x01, 0x00}, 0},
    {"buffer settings", IOCTL_AUDIO_SET_BUFFER_SETTINGS, {0xFF, 0xFF, 0xFF, 0xFF, 0, 2, 0, 0, 2, 0, 0, 0}, 0},
    {"status", IOCTL_AUDIO_GET_STATUS, {}, 28},
    {"counters", IOCTL_AUDIO_RESET_COUNTERS, {}, 0},
    {"device info", IOCTL_USB_GET_DEVICE_INFO, {}, 420},
};

using UnplugWithClientsTest = DriverTest;

}  // namespace

TEST_F(UnplugWithClientsTest, EveryRequestEndsAndBothClientsAreToldAHundredTimes) {
    constexpr int kCycles = 100;
    // The baseline is taken before the first attach, and each cycle must return to it, so no cycle
    // may keep even one-time allocations.
    const std::int64_t poolAtStart = platform::kernel::testing::poolBytesInUse(QV::DRV::kPoolTag);
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        SCOPED_TRACE(testing::Message() << "cycle " << cycle);
        auto z = attach();
        ASSERT_EQ(state(*z), Kernel::eDeviceState::Started);
        // The device never answers code 18, so the command waiting for its reply in kWaiting stays
        // pending until the removal ends it.
        z->faults().silentCodes = {18};
        const platform::kernel::DeviceId id = bus->deviceId(*z);

        KernelStreamingDriver ks;
        ASSERT_TRUE(ks.load(id));
        ks.connect();
        ASSERT_EQ(ks.device().registerKSClient(48000), STATUS_SUCCESS);
        auto user = std::make_unique<UserAudioClient>(open());
        ASSERT_EQ(user->registerEvents(), 0u);
        const QV::DRV::tStreamingSettings& s = deviceObject(*z)->streamingSettings();
        // The buffer is sized from the device's own settings so that the user mapping matches what
        // the engine streams.
        user->allocateBuffer(s.bufferFrames, s.inputChannels, s.outputChannels);
        ASSERT_EQ(user->map(), 0u);
        advanceMs(250);  // 100 frames to the start, then 32 requests of silence
        ASSERT_EQ(deviceObject(*z)->streamingState(), QV::DRV::Running);
        ASSERT_GT(ks.periods.load(), 0u);

        auto handle = open();
        ASSERT_TRUE(handle);
        std::vector<std::shared_ptr<platform::kernel::testing::IoResult>> results;
        for (const tRequest& r : kWaiting) results.push_back(control(*handle, r.code, r.input, r.outputLength));
        // The unplug time moves each cycle: cycle 3 gives 111 ticks, cycle 34 gives 1258 % 1250 =
        // 8.
        const platform::Ticks at = platform::Clock::now() + (cycle * 37) % 1250;
        platform::Clock::schedule(at, [this, z] { bus->detach(z); });
        // With eight kinds and 100 cycles, each kind goes last 12 or 13 times.
        const tRequest& last = kLast[cycle % std::size(kLast)];
        results.push_back(control(*handle, last.code, last.input, last.outputLength));
        advanceMs(600);

        for (std::size_t i = 0; i < results.size(); ++i) {
            // The first size(kWaiting) results follow kWaiting's order; the one after them is the
            // request sent last.
            const char* name = i < std::size(kWaiting) ? kWaiting[i].name : last.name;
            EXPECT_TRUE(results[i]->done) << name << " (" << last.name << " last)";
        }
        EXPECT_EQ(state(*z), Kernel::eDeviceState::Removed);
        EXPECT_TRUE(ks.removed) << "the kernel-streaming driver is told";
        EXPECT_TRUE(user->notified()) << "the user client is told";
        // The child device is either gone or its first entry is no longer present.
        EXPECT_TRUE(platform::kernel::childDevices(id).empty() || !platform::kernel::childDevices(id)[0].present);

        // Handles, the user client and the clock are all released and settled before the counts
        // below, so that anything they hold has been let go by then.
        for (auto& h : handles) h->close();
        handles.clear();
        handle.reset();
        user.reset();
        settle();
        EXPECT_EQ(lockedUserRanges(), 0);
        EXPECT_EQ(systemMappings(), 0);
        EXPECT_EQ(objectReferences(), 0);
        EXPECT_EQ(platform::kernel::testing::poolBytesInUse(QV::DRV::kPoolTag), poolAtStart);
    }
    EXPECT_TRUE(Kernel::transport().interfaces().empty());
}
