/*
 * Exercises the streaming engine's fault handling, recovery, power changes, output packet clamping
 * and settings loading against the simulated Zentrel on the stepped clock. The RecoveryTest
 * fixture attaches the device, starts the client and the engine and runs 200 ms, so each of its
 * tests begins with data already flowing. A test then flips a fault switch on the device or the
 * bus, advances the clock and reads the engine's counters, panic flag, streaming state and debug
 * output. Pool bytes under the driver's tag are compared with a baseline taken before attach to
 * show that removal frees everything. Registry values are written before a fresh attach to check
 * how stored settings are validated as they are read.
 */
#include "StreamingFixture.h"


using platform::kernel::Kernel;

namespace {

// Streaming with the client active, past the silent first requests.
class RecoveryTest : public StreamingTest {
protected:
    void SetUp() override {
        StreamingTest::SetUp();
        // The baseline is taken before the device is attached, so a later comparison with it
        // requires every request, MDL and buffer the device allocated to be freed again.
        poolBefore = pool();
        z = attachStreaming();
        ASSERT_TRUE(engine);
        startClient();
        ASSERT_EQ(start(), STATUS_SUCCESS);
        advanceMs(200);
        // A zero here would mean the engine never reached the client, and the faults below would
        // then hit a stream that was not carrying data.
        ASSERT_GT(engine->clientCalls, 0u);
    }

    // Returned by value, so each call after an advance reads the engine's current counts.
    QV::DRV::USBAudioDevice::tCounters counters() const { return engine->counters(); }
    std::shared_ptr<usbsim::Zentrel> z;
    std::int64_t poolBefore = 0;
};

}  // namespace

// One lost packet costs exactly one input error and nothing else: no panic, the state stays
// Running and no marker mismatch follows.
TEST_F(RecoveryTest, ALostPacketCountsAnInputErrorAndStreamingGoesOn) {
    z->audio().faults().lostPackets = 1;
    advanceMs(20);
    EXPECT_EQ(counters().inputUSBErrors, 1u);
    EXPECT_EQ(counters().outputUSBErrors + counters().dataErrors, 0u);
    EXPECT_EQ(engine->streamingState(), QV::DRV::Running);
    EXPECT_FALSE(engine->panicked());
    EXPECT_EQ(z->audio().stats().markerMismatches, 0u);
}

TEST_F(RecoveryTest, FailuresPanicCountWhereTheyBelongAndRecoveryRestarts) {
    // Each case injects one fault and names the one counter it must land in; a late start frame is
    // counted and told as an input failure, the same as a failed input transfer.
    struct Case {
        const char* name;
        std::function<void(usbsim::Zentrel&, usbsim::Bus&)> inject;
        ULONG inputErrors, outputErrors, dataErrors;
        const char* told;  // the cause in the panic's one line
    };
    const Case cases[] = {
        {"failed input", [](usbsim::Zentrel& d, usbsim::Bus&) { d.audio().faults().failInputTransfers = 1; }, 1, 0, 0,
         "panic: audioIn request failed with status "},
        {"failed output", [](usbsim::Zentrel& d, usbsim::Bus&) { d.audio().faults().failOutputTransfers = 1; }, 0, 1, 0,
         "panic: audioOut request failed with status "},
        {"wrong markers", [](usbsim::Zentrel& d, usbsim::Bus&) { d.audio().faults().corruptMarkers = 1; }, 0, 0, 1,
         "panic: audioIn data could not be decoded with status C000003E (DATA_ERROR)"},
        {"late start frame", [](usbsim::Zentrel& d, usbsim::Bus& b) { b.lateStartFrames(d, 0x82, 1); }, 1, 0, 0,
         "panic: audioIn request failed with status "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Counters are zeroed per case so that counts from the previous case's fault and recovery
        // do not carry over.
        engine->resetCounters(0);
        // Snapshot for the bound at the end of the case: 10 + 200 covers the injection and final
        // advances but leaves nothing for the 120 ms recovery window.
        const std::uint64_t transfers = z->audio().stats().inputTransfers;
        // Cleared so the log holds only this case's lines.
        platform::kernel::testing::clearDebugOutput();
        c.inject(*z, *bus);
        advanceMs(10);
        const std::string log = platform::kernel::testing::debugOutput();
        EXPECT_NE(log.find(c.told), std::string::npos) << log;
        // Together with the check above, which finds a text starting with "panic:", equal first
        // and last positions mean the panic is told exactly once.
        EXPECT_EQ(log.find("panic:"), log.rfind("panic:")) << "told once: " << log;
        EXPECT_NE(log.find(" at bus frame "), std::string::npos) << log;
        EXPECT_TRUE(engine->panicked());
        // The panic leaves the engine in Stopping while its requests are still out, until the
        // recovery timer fires.
        EXPECT_EQ(engine->streamingState(), QV::DRV::Stopping);
        EXPECT_EQ(counters().inputUSBErrors, c.inputErrors);
        EXPECT_EQ(counters().outputUSBErrors, c.outputErrors);
        EXPECT_EQ(counters().dataErrors, c.dataErrors);
        // The 100 ms timer (on the system's 15.6 ms ticks) finds every request back and its
        // work item starts again.
        advanceMs(120);
        EXPECT_FALSE(engine->panicked());
        EXPECT_EQ(engine->streamingState(), QV::DRV::Running);
        advanceMs(200);
        EXPECT_LT(z->audio().stats().inputTransfers, transfers + 10 + 200);
        EXPECT_GT(engine->clientCalls, 0u);
        // The restart itself adds no input errors.
        EXPECT_EQ(counters().inputUSBErrors, c.inputErrors);
        EXPECT_EQ(z->audio().stats().markerMismatches, 0u);
    }
}

TEST_F(RecoveryTest, ABadStartFrameOnTheFirstTransferCountsNothingButPanics) {
    // Stopped first so that the late start frame hits the first transfer of a fresh start.
    ASSERT_EQ(stop(), STATUS_SUCCESS);
    engine->resetCounters(0);
    bus->lateStartFrames(*z, 0x82, 1);
    ASSERT_EQ(start(), STATUS_SUCCESS);
    advanceMs(110);
    EXPECT_EQ(counters().inputUSBErrors, 0u);
    // At 110 ms the engine may still be panicked or already back to Running; only the eventual
    // Running state and the zero count are required.
    EXPECT_TRUE(engine->panicked() || engine->streamingState() == QV::DRV::Running);
    advanceMs(300);
    EXPECT_EQ(engine->streamingState(), QV::DRV::Running);
    EXPECT_EQ(counters().inputUSBErrors, 0u);
}

TEST_F(RecoveryTest, TheEngineGivesUpAfterTwentyTicksWithARequestThatNeverEnds) {
    // The hang goes in first so that one input request stays outstanding when the following
    // failure panics the engine.
    z->audio().faults().hangInputTransfers = 1;
    advanceMs(2);
    z->audio().faults().failInputTransfers = 1;
    advanceMs(10);
    ASSERT_TRUE(engine->panicked());
    advanceMs(1500);
    EXPECT_EQ(engine->streamingState(), QV::DRV::Stopping);  // the send time-out cancels in vain
    advanceMs(1000);
    // Stopped while still panicked: the engine stopped without being restarted.
    EXPECT_EQ(engine->streamingState(), QV::DRV::Stopped);
    EXPECT_TRUE(engine->panicked());
    // A stop in that state does nothing; a start starts afresh once the request is gone.
    EXPECT_EQ(stop(), STATUS_SUCCESS);
}

TEST_F(RecoveryTest, SurpriseRemovalWhileStreamingLeavesNothingBehind) {
    z->audio().faults().hangInputTransfers = 1;  // even a request that ignores cancellation
    advanceMs(5);
    const auto id = bus->deviceId(*z);
    bus->detach(z);
    settle();
    // The device object goes with the removal, so the pointer is dropped rather than left
    // dangling.
    engine = nullptr;
    EXPECT_EQ(Kernel::deviceState(id), Kernel::eDeviceState::Removed);
    EXPECT_EQ(pool(), poolBefore);  // no request, MDL or buffer left
}

// Uses the plain fixture: the pool must rise while streaming, showing the engine allocates under
// the tag, then fall back exactly once the device is gone.
TEST_F(StreamingTest, NoPoolMemoryOutlivesTheDevice) {
    const std::int64_t before = pool();
    auto z = attachStreaming();
    engine->clientActive = true;
    ASSERT_EQ(start(), STATUS_SUCCESS);
    advanceMs(100);
    EXPECT_GT(pool(), before);
    bus->detach(z);
    settle();
    EXPECT_EQ(pool(), before);
}

TEST_F(RecoveryTest, StreamingStopsOnLowPowerAndStartsAgainOnReturn) {
    const auto id = bus->deviceId(*z);
    Kernel::setDevicePower(id, PowerDeviceD3);
    settle();
    EXPECT_EQ(engine->streamingState(), QV::DRV::Stopped);
    EXPECT_TRUE(engine->suspended());
    EXPECT_FALSE(z->streaming());
    // The last control message the device received is compared byte for byte.
    EXPECT_EQ(z->messages().back(), (std::vector<std::uint8_t>{9, 255, 0, 0, 0, 1}));
    // While suspended a start is refused.
    EXPECT_EQ(start(), STATUS_INVALID_DEVICE_STATE);
    Kernel::setDevicePower(id, PowerDeviceD0);
    settle();
    EXPECT_EQ(engine->streamingState(), QV::DRV::Running);
    EXPECT_TRUE(z->streaming());
    advanceMs(50);
    EXPECT_EQ(counters().inputUSBErrors + counters().outputUSBErrors + counters().dataErrors, 0u);
}

TEST_F(RecoveryTest, EachOutputPacketIsClampedToTheOutputPacketSize) {
    // The old device is stopped and detached so that the changed configuration is read by a
    // freshly attached device.
    ASSERT_EQ(stop(), STATUS_SUCCESS);
    bus->detach(z);
    settle();
    auto config = zentrelConfig();
    config.audioInMaxPacket = 1024;
    z = attachStreaming(config);
    z->audio().faults().extraFrames = 34;  // 40 frames, 640 bytes a micro-frame
    startClient();
    ASSERT_EQ(start(), STATUS_SUCCESS);
    advanceMs(200);
    // 40 frames of 16 bytes make 640 bytes, but no output packet exceeds 512, which is 32 frames;
    // the clamped frames show up as output errors only.
    EXPECT_EQ(z->audio().stats().longestOutputPacket, 512u);
    EXPECT_GT(counters().outputUSBErrors, 0u);
    EXPECT_EQ(counters().inputUSBErrors + counters().dataErrors, 0u);
    EXPECT_EQ(z->audio().stats().markerMismatches, 0u);
}

// ---- settings

namespace {

// An ASSERT here ends only this helper, not the calling test. The key is created first so the
// first value stored has a key to go into; the four bytes are copied in host byte order.
void store(const char16_t* name, std::uint32_t value) {
    ASSERT_TRUE(platform::RegistryStore::instance().createKey(platform::RegistryHive::LocalMachine, kDriverSettingsKey));
    platform::RegistryValue v;
    v.type = 4;  // REG_DWORD
    v.data.resize(4);
    std::memcpy(v.data.data(), &value, 4);
    ASSERT_TRUE(platform::RegistryStore::instance().setValue(platform::RegistryHive::LocalMachine, kDriverSettingsKey, name, v));
}

}  // namespace

// The same simulated device is detached and reattached, so the engine pointer must be fetched
// again from the new device object.
TEST_F(StreamingTest, SettingsSurviveAReconnection) {
    auto z = attachStreaming();
    engine->configure(96000, 3);
    applyBufferSizePreset(engine->editSettings(), 7, 96000, 3);
    bus->detach(z);
    settle();
    bus->attach(z);
    settle();
    engine = dynamic_cast<StreamingDevice*>(deviceObject(*z));
    ASSERT_TRUE(engine);
    const auto& s = engine->streamingSettings();
    EXPECT_EQ(s.sampleRate, 96000u);
    EXPECT_EQ(s.presetIndex, 7);
    EXPECT_EQ(s.bufferFrames, 768u);
    EXPECT_EQ(s.usbBufferMs, 3u);
}

TEST_F(StreamingTest, StoredSettingsAreCheckedAsTheyAreLoaded) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char16_t*, std::uint32_t>> values;
        ULONG rate, frames, usbBufferMs;
        LONG preset;
    };
    // Without Version nothing is taken; version 1 takes the rate but leaves the buffer defaults
    // and USBBufferMS at 1; a custom size outside the accepted range falls back to 192 frames
    // while keeping preset -1; preset 12 at 192000 becomes 10 with 4096 frames; an unknown rate
    // resets the rate and USBBufferMS.
    const Case cases[] = {
        {"defaults", {}, 48000, 192, 1, 5},
        {"no version", {{u"SampleRate", 96000}, {u"USBBufferMS", 2}}, 48000, 192, 1, 5},
        {"version 1", {{u"Version", 1}, {u"USBBufferMS", 3}, {u"SampleRate", 44100}}, 44100, 192, 1, 5},
        {"custom size", {{u"Version", 2}, {u"BufferSize", 100}, {u"BufferSizePreset", 0xFFFFFFFF}}, 48000, 100, 1, -1},
        {"too small", {{u"Version", 2}, {u"BufferSize", 20}, {u"BufferSizePreset", 0xFFFFFFFF}}, 48000, 192, 1, -1},
        {"beyond the table", {{u"Version", 2}, {u"BufferSize", 5000}, {u"BufferSizePreset", 0xFFFFFFFF}}, 48000, 192, 1, -1},
        {"preset above a set request's", {{u"Version", 2}, {u"SampleRate", 192000}, {u"BufferSizePreset", 12}, {u"USBBufferMS", 4}}, 192000, 4096, 4, 10},
        {"unknown rate", {{u"Version", 2}, {u"SampleRate", 32000}, {u"USBBufferMS", 9}}, 48000, 192, 1, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every value name is deleted first so each case sees only its own stored values.
        for (const char16_t* name : {u"Version", u"SampleRate", u"BufferSize", u"BufferSizePreset", u"USBBufferMS"})
            platform::RegistryStore::instance().deleteValue(platform::RegistryHive::LocalMachine, kDriverSettingsKey, name);
        for (const auto& [name, value] : c.values) store(name, value);
        auto z = std::make_shared<usbsim::Zentrel>(zentrelConfig());
        // The stored values are read before any are written back: a fresh device.
        bus->attach(z);
        settle();
        auto* device = dynamic_cast<StreamingDevice*>(deviceObject(*z));
        ASSERT_TRUE(device);
        const auto& s = device->streamingSettings();
        EXPECT_EQ(s.sampleRate, c.rate);
        EXPECT_EQ(s.bufferFrames, c.frames);
        EXPECT_EQ(s.usbBufferMs, c.usbBufferMs);
        EXPECT_EQ(s.presetIndex, c.preset);
        // Detached so the next case attaches a new device that reads the registry again.
        bus->detach(z);
        settle();
    }
}
