// The audio engine's requests: sizes and statuses, the settings with their order of completion,
// notification and saving, status, counters, and the kernel-streaming client.
#include "EngineFixture.h"

#include "platform/RegistryStoreTesting.h"

#include <cerrno>
#include <string>


namespace {

constexpr std::uint32_t kSuccess = 0;
const std::uint32_t kTooSmall = static_cast<std::uint32_t>(STATUS_BUFFER_TOO_SMALL);
const std::uint32_t kBadParameter = static_cast<std::uint32_t>(STATUS_INVALID_PARAMETER);
const std::uint32_t kBadMix = static_cast<std::uint32_t>(STATUS_INVALID_PARAMETER_MIX);

enum class eVaries { Input, Output };

// One request code, with the length that varies over {0, min - 1, min, min + 1, large}.
struct tSizeCase {
    const char* name;
    std::uint32_t code;
    eVaries varies;
    std::uint32_t minimum;
    std::uint32_t status[5];
    std::uint32_t bytes[5];
    bool is32Bit = false;
};

constexpr std::uint32_t kLarge = 4096;

Bytes sized(Bytes valid, std::size_t length) {
    valid.resize(length, 0);
    return valid;
}

class EngineRequestTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        z = attachEngine();
        ASSERT_NE(engine, nullptr);
    }
    std::shared_ptr<usbsim::Zentrel> z;
};

}  // namespace

// Every code over the five lengths, each on a handle of its own, with guard bytes around the
// caller's buffers: the status, the bytes returned and nothing written beyond them.
TEST_F(EngineRequestTest, EveryCodeAnswersEachLengthWithTheRightStatusAndSize) {
    const std::uint32_t P = kBadParameter, T = kTooSmall, S = kSuccess;
    const tSizeCase cases[] = {
        {"latency", IOCTL_AUDIO_GET_LATENCY, eVaries::Output, 16, {T, T, S, S, S}, {0, 0, 16, 16, 16}},
        {"channel info", IOCTL_AUDIO_GET_CHANNEL_INFO, eVaries::Output, 32, {T, T, S, S, S}, {0, 0, 32, 32, 32}},
        {"buffer settings", IOCTL_AUDIO_GET_BUFFER_SETTINGS, eVaries::Output, 12, {T, T, S, S, S}, {0, 0, 12, 12, 12}},
        {"status", IOCTL_AUDIO_GET_STATUS, eVaries::Output, 28, {T, T, S, S, S}, {0, 0, 28, 28, 28}},
        {"notification", IOCTL_AUDIO_READ_NOTIFICATION, eVaries::Output, 4, {T, T, S, S, S}, {0, 0, 4, 4, 4}},
        {"sample rate in", IOCTL_AUDIO_SET_SAMPLE_RATE, eVaries::Input, 4, {P, P, S, P, P}, {0, 0, 0, 0, 0}},
        {"sample rate out", IOCTL_AUDIO_SET_SAMPLE_RATE, eVaries::Output, 16, {S, S, S, S, S}, {0, 0, 16, 16, 16}},
        {"set buffer settings", IOCTL_AUDIO_SET_BUFFER_SETTINGS, eVaries::Input, 12, {P, P, S, P, P}, {0, 0, 0, 0, 0}},
        {"reset counters", IOCTL_AUDIO_RESET_COUNTERS, eVaries::Input, 4, {S, P, S, P, P}, {0, 0, 0, 0, 0}},
        {"register", IOCTL_AUDIO_REGISTER_CLIENT, eVaries::Input, 16, {P, P, S, P, P}, {0, 0, 0, 0, 0}},
        {"register 32-bit", IOCTL_AUDIO_REGISTER_CLIENT, eVaries::Input, 8, {P, P, S, P, P}, {0, 0, 0, 0, 0}, true},
        {"map", IOCTL_AUDIO_MAP_BUFFER, eVaries::Input, 12, {P, P, S, P, P}, {0, 0, 0, 0, 0}},
        {"map 32-bit", IOCTL_AUDIO_MAP_BUFFER, eVaries::Input, 8, {P, P, S, P, P}, {0, 0, 0, 0, 0}, true},
        {"unregister", IOCTL_AUDIO_UNREGISTER_CLIENT, eVaries::Input, 1, {S, S, S, S, S}, {0, 0, 0, 0, 0}},
        {"unmap", IOCTL_AUDIO_UNMAP_BUFFER, eVaries::Output, 1, {S, S, S, S, S}, {0, 0, 0, 0, 0}},
    };
    const auto& s = engine->streamingSettings();
    for (const tSizeCase& c : cases) {
        const std::uint32_t lengths[5] = {0, c.minimum - 1, c.minimum, c.minimum + 1, kLarge};
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(testing::Message() << c.name << ", length " << lengths[i]);
            UserAudioClient client(open(), c.is32Bit);
            Bytes valid;
            if (c.code == IOCTL_AUDIO_SET_SAMPLE_RATE) valid = bytesOf(ULONG(48000));
            if (c.code == IOCTL_AUDIO_SET_BUFFER_SETTINGS) valid = bytesOf(BufferSettingsBlock{5, 0, 1});
            if (c.code == IOCTL_AUDIO_RESET_COUNTERS) valid = bytesOf(ULONG(0));
            if (c.code == IOCTL_AUDIO_REGISTER_CLIENT) valid = client.registration();
            if (c.code == IOCTL_AUDIO_MAP_BUFFER) {
                ASSERT_EQ(client.registerEvents(), kSuccess);
                client.allocateBuffer(s.bufferFrames, s.inputChannels, s.outputChannels);
                valid = client.mapRequest(client.size, client.buffer);
            }
            const Bytes input = c.varies == eVaries::Input ? sized(valid, lengths[i]) : valid;
            const std::uint32_t output = c.varies == eVaries::Output ? lengths[i] : 0;
            const tReply r = client.request(c.code, input, output);
            ASSERT_TRUE(r.done);
            EXPECT_EQ(r.status, c.status[i]);
            EXPECT_EQ(r.bytes, c.bytes[i]);
            EXPECT_TRUE(r.guardsIntact);
        }
    }
    for (auto& h : handles) h->close();
    settle();
    EXPECT_EQ(platform::kernel::testing::lockedUserRanges(), 0);
    EXPECT_EQ(platform::kernel::testing::systemMappings(), 0);
    EXPECT_EQ(platform::kernel::testing::objectReferences(), 0);
}

TEST_F(EngineRequestTest, ReadsAnswerTheDriversRecords) {
    auto handle = open();
    const auto channels = recordOf<ChannelInfoBlock>(guardedCall(*handle, IOCTL_AUDIO_GET_CHANNEL_INFO, {}, 32).output);
    EXPECT_EQ(channels.inputChannels, 2u);
    EXPECT_EQ(channels.outputChannels, 4u);
    EXPECT_EQ(Bytes(channels.reserved, channels.reserved + 24), Bytes(24, 0));

    const auto buffers = recordOf<BufferSettingsBlock>(guardedCall(*handle, IOCTL_AUDIO_GET_BUFFER_SETTINGS, {}, 12).output);
    EXPECT_EQ(buffers.presetIndex, 5);
    EXPECT_EQ(buffers.bufferFrames, 192u);
    EXPECT_EQ(buffers.usbBufferMs, 1u);

    LatencyInfoBlock expected;
    engine->fillLatencyInfo(expected);
    const auto latency = recordOf<LatencyInfoBlock>(guardedCall(*handle, IOCTL_AUDIO_GET_LATENCY, {}, 16).output);
    EXPECT_EQ(bytesOf(latency), bytesOf(expected));
}

// The settings' rules: presets follow the rate family, index 10 is the largest accepted, a
// custom count is raised to the family's first entry and bounded by the table's largest.
TEST_F(EngineRequestTest, BufferSettingsFollowThePresetRuleAndItsBounds) {
    struct Case {
        BufferSettingsBlock request;
        std::uint32_t status;
        BufferSettingsBlock stored;
    };
    const Case cases[] = {
        {{7, 0, 2}, kSuccess, {7, 384, 2}},
        {{10, 0, 1}, kSuccess, {10, 1024, 1}},
        {{11, 0, 1}, kBadMix, {10, 1024, 1}},   // 1526 frames by the table: beyond the largest preset
        {{99, 0, 1}, kBadMix, {10, 1024, 1}},   // clamped to 14 first, then refused
        {{-1, 20, 1}, kSuccess, {-1, 32, 1}},   // raised to the family's smallest
        {{-1, 300, 0}, kSuccess, {-1, 300, 1}},  // no USB buffer means 1 ms
        {{-1, 300, 5}, kBadParameter, {-1, 300, 1}},
        {{-1, 4096, 1}, kSuccess, {-1, 4096, 1}},
        {{-1, 4097, 1}, kBadMix, {-1, 4096, 1}},
        {{-1, 0x80000000u, 1}, kBadMix, {-1, 4096, 1}},  // would wrap the shared buffer's size
        {{-1, 0xFFFFFFFFu, 4}, kBadMix, {-1, 4096, 1}},
        {{-7, 0, 1}, kBadMix, {-1, 4096, 1}},
    };
    auto handle = open();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.request.presetIndex << ", " << c.request.bufferFrames << ", " << c.request.usbBufferMs);
        EXPECT_EQ(guardedCall(*handle, IOCTL_AUDIO_SET_BUFFER_SETTINGS, bytesOf(c.request), 0).status, c.status);
        const auto now = recordOf<BufferSettingsBlock>(guardedCall(*handle, IOCTL_AUDIO_GET_BUFFER_SETTINGS, {}, 12).output);
        EXPECT_EQ(bytesOf(now), bytesOf(c.stored));
    }
}

// A process buffer of which one USB request would complete more than two periods is raised to
// the smallest preset that holds the USB buffer, whichever request makes it so: the request
// succeeds, the records answer the raised size and every client is told as for any change.
TEST_F(EngineRequestTest, AProcessBufferTooShortForTheUsbBufferIsRaisedAndTheClientsAreTold) {
    struct Step {
        ULONG rate;  // 0: a buffer settings request
        BufferSettingsBlock request;
        BufferSettingsBlock stored;
        std::uint32_t notification;
    };
    const Step steps[] = {
        {0, {3, 0, 4}, {3, 96, 4}, 255},   // two periods a request: kept
        {0, {1, 0, 4}, {5, 192, 4}, 2},    // four: raised, the USB buffer as it was
        {0, {-1, 64, 2}, {-1, 64, 2}, 255},
        {192000, {}, {3, 384, 2}, 255},    // 64 frames with 2 ms at 192 kHz: six
        {0, {3, 0, 2}, {3, 384, 2}, 0},    // asks for what it holds: nothing changes
        {0, {0, 0, 3}, {5, 768, 3}, 255},  // 576 frames a request
    };
    UserAudioClient client(open());
    ASSERT_EQ(client.registerEvents(), kSuccess);
    auto handle = open();
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << s.rate << "; " << s.request.presetIndex << ", " << s.request.bufferFrames << ", "
                                        << s.request.usbBufferMs);
        const tReply reply = s.rate ? guardedCall(*handle, IOCTL_AUDIO_SET_SAMPLE_RATE, bytesOf(s.rate), 0)
                                    : guardedCall(*handle, IOCTL_AUDIO_SET_BUFFER_SETTINGS, bytesOf(s.request), 0);
        EXPECT_EQ(reply.status, kSuccess);
        const auto now = recordOf<BufferSettingsBlock>(guardedCall(*handle, IOCTL_AUDIO_GET_BUFFER_SETTINGS, {}, 12).output);
        EXPECT_EQ(bytesOf(now), bytesOf(s.stored));
        const auto latency = recordOf<LatencyInfoBlock>(guardedCall(*handle, IOCTL_AUDIO_GET_LATENCY, {}, 16).output);
        EXPECT_EQ(latency.bufferFrames, s.stored.bufferFrames);
        EXPECT_EQ(client.readNotification(), s.notification);
    }
}

// The settings are stored before the request completes, so that an answer of success means they
// are stored; the clients hear of the change after the completion.
TEST_F(EngineRequestTest, ASettingIsStoredThenCompletesThenNotifies) {
    UserAudioClient client(open());
    ASSERT_EQ(client.registerEvents(), kSuccess);
    auto handle = open();
    const ULONG rate = 96000;
    bool notifiedAtCompletion = true;
    std::uint32_t savedAtCompletion = 0;
    LatencyInfoBlock answered{};
    std::atomic<bool> done{false};
    handle->control(IOCTL_AUDIO_SET_SAMPLE_RATE, &rate, 4, &answered, 16, [&](std::uint32_t st, std::uint32_t bytes) {
        EXPECT_EQ(st, kSuccess);
        EXPECT_EQ(bytes, 16u);
        notifiedAtCompletion = client.notified();
        savedAtCompletion = storedSetting(u"SampleRate");
        done = true;
    });
    settle();
    ASSERT_TRUE(done);
    EXPECT_FALSE(notifiedAtCompletion);
    EXPECT_EQ(savedAtCompletion, rate);
    EXPECT_TRUE(client.notified());
    EXPECT_EQ(storedSetting(u"SampleRate"), rate);
    EXPECT_EQ(storedSetting(u"BufferSize"), 384u);  // preset 5 of the 2x family
    EXPECT_EQ(answered.sampleRate, rate);
    EXPECT_EQ(answered.bufferFrames, 384u);
    EXPECT_EQ(client.readNotification(), 255u);
    EXPECT_EQ(client.readNotification(), 0u);
}

TEST_F(EngineRequestTest, TheCurrentRateAgainAnswersNotifiesNobodyStopsNothingAndStillSaves) {
    ASSERT_EQ(engine->registerKSClient(48000), STATUS_SUCCESS);
    settle();
    ASSERT_EQ(engine->streamingState(), QV::DRV::Running);
    UserAudioClient client(open());
    ASSERT_EQ(client.registerEvents(), kSuccess);
    platform::RegistryStore::instance().deleteValue(platform::RegistryHive::LocalMachine, kDriverSettingsKey, u"SampleRate");
    const std::size_t messages = z->messages().size();
    const tReply r = client.request(IOCTL_AUDIO_SET_SAMPLE_RATE, bytesOf(ULONG(48000)), 16);
    EXPECT_EQ(r.status, kSuccess);
    EXPECT_EQ(recordOf<LatencyInfoBlock>(r.output).sampleRate, 48000u);
    EXPECT_FALSE(client.notified());
    EXPECT_EQ(z->messages().size(), messages);  // no stop or start went to the device
    EXPECT_EQ(engine->streamingState(), QV::DRV::Running);
    EXPECT_EQ(storedSetting(u"SampleRate"), 48000u);
    ASSERT_EQ(engine->registerKSClient(0), STATUS_SUCCESS);
}

// A change while streaming stops the engine, takes the user clients out of the active set, tells
// them, and restarts at once for the kernel-streaming client; the whole request stays well
// inside the control panel's 500 ms because the device answers its stop command.
TEST_F(EngineRequestTest, AChangeWhileStreamingRestartsForTheKernelClientAndTellsEveryClient) {
    ASSERT_EQ(engine->registerKSClient(48000), STATUS_SUCCESS);
    auto user = mappedClient();
    advanceMs(50);
    ASSERT_EQ(engine->activeClientCount(), 2u);
    ASSERT_EQ(engine->streamingState(), QV::DRV::Running);
    const std::size_t starts = std::count_if(z->messages().begin(), z->messages().end(),
                                             [](const Bytes& m) { return m.size() >= 2 && m[0] == 9 && m[1] != 255; });
    const platform::Ticks before = platform::Clock::now();
    const tReply r = user->request(IOCTL_AUDIO_SET_BUFFER_SETTINGS, bytesOf(BufferSettingsBlock{7, 0, 1}));
    EXPECT_EQ(r.status, kSuccess);
    EXPECT_LT(platform::Clock::now() - before, 500 * platform::kTicksPerMillisecond);
    EXPECT_EQ(engine->streamingState(), QV::DRV::Running);
    EXPECT_EQ(engine->activeClientCount(), 1u);  // the kernel client alone
    EXPECT_EQ(user->readNotification(), 2u);     // BufferSizeChanged
    const std::size_t startsAfter = std::count_if(z->messages().begin(), z->messages().end(),
                                                  [](const Bytes& m) { return m.size() >= 2 && m[0] == 9 && m[1] != 255; });
    EXPECT_EQ(startsAfter, starts + 1);
    const ULONG calls = engine->ksCalls;
    advanceMs(300);  // a start schedules its first read 100 frames ahead; 32 silent requests follow
    EXPECT_GT(engine->ksCalls, calls + 100);

    // The user client maps again with the new geometry and takes part once more.
    user->allocateBuffer(384, 2, 4);
    EXPECT_EQ(user->map(), kSuccess);
    EXPECT_EQ(engine->activeClientCount(), 2u);
    EXPECT_EQ(guardedCall(*open(), IOCTL_AUDIO_SET_BUFFER_SETTINGS, bytesOf(BufferSettingsBlock{7, 0, 2}), 0).status, kSuccess);
    EXPECT_EQ(user->readNotification(), 255u);  // the USB buffer changed: the format changed
    ASSERT_EQ(engine->registerKSClient(0), STATUS_SUCCESS);
}

// Accepted changes take user clients out of the active set also when the engine is not streaming,
// so no client keeps a buffer laid out for other settings.
TEST_F(EngineRequestTest, AChangeWhileStoppedStillDeactivatesUserClients) {
    auto user = mappedClient();
    advanceMs(20);
    // Stopped without the clients cleared, as a suspend or a given-up panic leaves the engine.
    ASSERT_EQ(engine->stopAudioStreaming(false), STATUS_SUCCESS);
    ASSERT_EQ(engine->activeClientCount(), 1u);
    EXPECT_EQ(user->request(IOCTL_AUDIO_SET_SAMPLE_RATE, bytesOf(ULONG(44100))).status, kSuccess);
    EXPECT_EQ(engine->activeClientCount(), 0u);
    EXPECT_EQ(engine->streamingState(), QV::DRV::Stopped);
    EXPECT_EQ(user->readNotification(), 255u);
}

// A change needs the engine stopped: when the stop fails and the engine still starts, the change
// is refused with the stop's status, nothing is applied, and the store holds what runs.
TEST_F(EngineRequestTest, AChangeThatCannotStopStreamingIsRefused) {
    auto handle = open();
    platform::RegistryStore::instance().deleteValue(platform::RegistryHive::LocalMachine, kDriverSettingsKey, u"SampleRate");
    tReply during;
    engine->duringStart = [&] { during = guardedCall(*handle, IOCTL_AUDIO_SET_SAMPLE_RATE, bytesOf(ULONG(96000)), 0); };
    ASSERT_EQ(engine->registerKSClient(48000), STATUS_SUCCESS);
    EXPECT_TRUE(during.done);
    EXPECT_EQ(during.status, static_cast<std::uint32_t>(STATUS_INVALID_DEVICE_STATE));
    EXPECT_EQ(engine->streamingSettings().sampleRate, 48000u);
    EXPECT_EQ(storedSetting(u"SampleRate"), 48000u);
    EXPECT_EQ(engine->streamingState(), QV::DRV::Running);
    ASSERT_EQ(engine->registerKSClient(0), STATUS_SUCCESS);
}

namespace {

// The stored settings: rate, frames, preset and USB buffer.
std::vector<std::uint32_t> storedSettings() {
    return {storedSetting(u"SampleRate"), storedSetting(u"BufferSize"), storedSetting(u"BufferSizePreset"),
            storedSetting(u"USBBufferMS")};
}

// Every write of the store fails from the start of its n-th change on, as when the disk fills.
std::atomic<int> changesBeforeFull{0};
void fillDiskAtChange(const char* point) {
    if (std::string(point) == "log-half-written" && --changesBeforeFull == 0) platform::setRegistryWriteFailure(ENOSPC);
}

}  // namespace

// A setting that cannot be stored (the disk full before it, or while its values are written) is
// answered with an error status; the device runs on with its settings, which are those stored,
// and no value of the request is stored without the others.
TEST_F(EngineRequestTest, ASettingThatCannotBeStoredFailsAndTheDeviceKeepsWhatIsStored) {
    struct Case {
        const char* name;
        std::uint32_t code;
        Bytes request;
        std::vector<std::uint32_t> wanted;
    };
    const Case cases[] = {{"rate", IOCTL_AUDIO_SET_SAMPLE_RATE, bytesOf(ULONG(192000)), {192000, 768, 5, 1}},
                          {"buffer", IOCTL_AUDIO_SET_BUFFER_SETTINGS, bytesOf(BufferSettingsBlock{7, 0, 3}), {48000, 384, 7, 3}}};
    ASSERT_EQ(engine->registerKSClient(48000), STATUS_SUCCESS);
    settle();
    auto handle = open();
    for (const Case& c : cases) {
        for (int fullAt : {1, 2, 3}) {
            SCOPED_TRACE(testing::Message() << c.name << ", the disk full at change " << fullAt);
            ASSERT_EQ(guardedCall(*handle, IOCTL_AUDIO_SET_BUFFER_SETTINGS, bytesOf(BufferSettingsBlock{5, 0, 1}), 0).status,
                      kSuccess);
            ASSERT_EQ(guardedCall(*handle, IOCTL_AUDIO_SET_SAMPLE_RATE, bytesOf(ULONG(48000)), 0).status, kSuccess);
            const std::vector<std::uint32_t> before = storedSettings();
            changesBeforeFull = fullAt;
            platform::setRegistryWriteProbe(fillDiskAtChange);
            const tReply r = guardedCall(*handle, c.code, c.request, 0);
            platform::setRegistryWriteProbe(nullptr);
            platform::setRegistryWriteFailure(0);
            const std::vector<std::uint32_t> stored = storedSettings();
            EXPECT_TRUE(stored == before || stored == c.wanted) << testing::PrintToString(stored);
            EXPECT_EQ(r.status == kSuccess, stored == c.wanted);
            const QV::DRV::tStreamingSettings s = engine->streamingSettings();
            EXPECT_EQ((std::vector<std::uint32_t>{s.sampleRate, s.bufferFrames, std::uint32_t(s.presetIndex), s.usbBufferMs}), stored);
            EXPECT_EQ(engine->streamingState(), QV::DRV::Running);
        }
    }
    // Full from the first write on: every setting request fails.
    platform::setRegistryWriteFailure(ENOSPC);
    EXPECT_EQ(guardedCall(*handle, IOCTL_AUDIO_SET_SAMPLE_RATE, bytesOf(ULONG(96000)), 0).status,
              static_cast<std::uint32_t>(STATUS_UNSUCCESSFUL));
    EXPECT_EQ(guardedCall(*handle, IOCTL_AUDIO_SET_BUFFER_SETTINGS, bytesOf(BufferSettingsBlock{8, 0, 2}), 0).status,
              static_cast<std::uint32_t>(STATUS_UNSUCCESSFUL));
    platform::setRegistryWriteFailure(0);
    EXPECT_EQ(engine->streamingSettings().sampleRate, 48000u);
    ASSERT_EQ(engine->registerKSClient(0), STATUS_SUCCESS);
}

TEST_F(EngineRequestTest, StatusTellsStateClientsAndCountersAndNeverHidesAPanic) {
    auto handle = open();
    auto status = [&] { return recordOf<DriverStatusBlock>(guardedCall(*handle, IOCTL_AUDIO_GET_STATUS, {}, 28).output); };
    DriverStatusBlock idle = status();
    EXPECT_EQ(idle.state, 0u);
    EXPECT_EQ(idle.clients, 0u);
    EXPECT_EQ(idle.reserved, 0u);

    ASSERT_EQ(engine->registerKSClient(48000), STATUS_SUCCESS);
    UserAudioClient user(open());
    ASSERT_EQ(user.registerEvents(), kSuccess);
    advanceMs(20);
    DriverStatusBlock running = status();
    EXPECT_EQ(running.state, 1u);
    EXPECT_EQ(running.clients, 2u);
    ASSERT_EQ(engine->registerKSClient(0), STATUS_SUCCESS);
    ASSERT_EQ(user.request(IOCTL_AUDIO_UNREGISTER_CLIENT).status, kSuccess);
    settle();

    // No client registered, but the engine is in panic: the status says so.
    engine->enterPanicForTest();
    DriverStatusBlock panic = status();
    EXPECT_EQ(panic.state, 2u);
    EXPECT_EQ(panic.clients, 0u);
}

TEST_F(EngineRequestTest, CountersResetByMask) {
    auto handle = open();
    struct Case {
        Bytes input;
        ULONG left[4];
    };
    const Case cases[] = {
        {{}, {0, 0, 0, 0}},
        {bytesOf(ULONG(0)), {0, 0, 0, 0}},
        {bytesOf(ULONG(0x1)), {0, 2, 3, 4}},
        {bytesOf(ULONG(0x2 | 0x8)), {1, 0, 3, 0}},
        {bytesOf(ULONG(0x4)), {1, 2, 0, 4}},
        {bytesOf(ULONG(0x100)), {1, 2, 3, 4}},  // only the bits 0x1 to 0x8 select counters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.input.size() << " bytes");
        engine->setCountersForTest(1, 2, 3, 4);
        EXPECT_EQ(guardedCall(*handle, IOCTL_AUDIO_RESET_COUNTERS, c.input, 0).status, kSuccess);
        const auto s = recordOf<DriverStatusBlock>(guardedCall(*handle, IOCTL_AUDIO_GET_STATUS, {}, 28).output);
        EXPECT_EQ((std::vector<ULONG>{s.inputUSBErrors, s.outputUSBErrors, s.dataErrors, s.bufferUnderruns}),
                  std::vector<ULONG>(c.left, c.left + 4));
    }
}

// The kernel-streaming client starts the engine, gets every period, plays into the device's
// output, and leaves nothing behind when it goes.
TEST_F(EngineRequestTest, TheKernelClientStreamsAndLeavesNothingBehind) {
    const std::int64_t poolAtStart = pool();
    engine->ksSignal = [](ULONG channel, std::uint64_t) { return LONG(0x1000 * (channel + 1)); };
    z->audio().captureOutput(true);
    ASSERT_EQ(engine->registerKSClient(48000), STATUS_SUCCESS);
    EXPECT_EQ(engine->registeredClients(), 1u);
    advanceMs(400);
    EXPECT_EQ(engine->streamingState(), QV::DRV::Running);
    EXPECT_GT(engine->ksCalls, 250u);
    EXPECT_GT(engine->ksHeard, 48u * 250);
    const auto& played = z->audio().capturedOutput();
    ASSERT_FALSE(played.empty());
    EXPECT_EQ(played.back(), (usbsim::ZentrelAudio::Frame{0x1000, 0x2000, 0x3000, 0x4000}));
    ASSERT_EQ(engine->registerKSClient(0), STATUS_SUCCESS);
    EXPECT_EQ(engine->registeredClients(), 0u);
    ASSERT_EQ(engine->stopAudioStreaming(false), STATUS_SUCCESS);
    EXPECT_EQ(pool(), poolAtStart);
}
