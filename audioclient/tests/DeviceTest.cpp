// The driver client on the real driver (its USB layer and latency test) with the audio engine's
// requests answered in front of it: what each method sends, what it requires back, its caches.
#include "DriverFixture.h"

#include "QV/DRV/AudioClient.h"

#include <cstring>

using namespace QV::DRV::AudioClient;
using namespace halbus2test;

namespace {

// The records are packed: their fields reach the assertions by value.
template <class T>
T value(T field) {
    return field;
}

// Each test gets the driver fixture, with the engine answering audio requests, and a fresh Device.
// owned is reset in beforeTeardown, so the Device is gone before the rest of DriverTest's teardown
// runs.
class ClientTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        answerAsAudioEngine(engine);
    }
    void beforeTeardown() override { owned.reset(); }
    // This keeps the attached Zentrel's handle for detach. Each device change the client reports
    // bumps changes, and the start itself accounts for the first one.
    void startWithDevice() {
        zentrel = attach();
        ASSERT_TRUE(client.start([this] { ++changes; }));
    }
    std::unique_ptr<Device> owned = std::make_unique<Device>();
    // This reference stays valid only until beforeTeardown resets owned.
    Device& client = *owned;
    int zentrel = 0;
    int changes = 0;
};

// The GUID is the UTF-8 form of kInterfaceGuid, and the empty class name comes from the
// constructor's nullptr.
TEST_P(ClientTest, TheFilterIsTheZentrelsRowWithoutPlatformClass) {
    const QV::Halbus2::USBDeviceFilter& f = client.filter();
    EXPECT_EQ(f.type, QV::Halbus2::USBDeviceFilter::FX2);
    EXPECT_EQ(f.interfaceGuid, "{F7C134DF-3B50-47d8-BBAC-269099DCCC7C}");
    EXPECT_TRUE(f.platformClassName.empty());
    EXPECT_EQ(f.vendorId, ZT1_USB_VENDOR_ID);
    EXPECT_EQ(f.productId, ZT1_USB_PRODUCT_ID);
}

TEST_P(ClientTest, AnswersFromTheDriver) {
    startWithDevice();
    EXPECT_EQ(changes, 1);
    QV::GP::String version;
    ASSERT_TRUE(client.getDriverVersion(version));
    EXPECT_EQ(version, u"3.1.0");

    // The latency test is the driver's own.
    EXPECT_EQ(client.startLatencyTest(), 0u);
    // Two seconds pass on the fixture's clock, so the running test has something to report before
    // it is read.
    elapse(2 * platform::kTicksPerSecond);
    std::uint8_t block[64] = {};
    ASSERT_TRUE(client.readLatencyTest(block, sizeof block));
    LatencyTestBlock test;
    // The block is copied out rather than cast, because a byte array need not be aligned for
    // LatencyTestBlock.
    std::memcpy(&test, block, sizeof test);
    EXPECT_EQ(value(test.version), 1);
    EXPECT_EQ(value(test.running), 1);
    EXPECT_EQ(client.stopLatencyTest(), 0u);
    EXPECT_EQ(client.resetLatencyTest(), 0u);
    // The 64-byte read above succeeded, but the same read into a 39-byte buffer fails.
    EXPECT_FALSE(client.readLatencyTest(block, 39));
}

// The engine's log is filtered down to the audio device type, minus channel-info requests, so only
// the six calls above count, in their order. The output lengths 16, 12 and 28 are the sizes of the
// three records. The resets and the set pass no output buffer. Inputs go out little-endian: 0x100
// becomes 00 01 00 00, and {3, 96, 2} becomes twelve bytes as given, not normalised.
TEST_P(ClientTest, EachRequestGoesOutWithItsSizes) {
    startWithDevice();
    LatencyInfoBlock latency{};
    BufferSettingsBlock settings{};
    DriverStatusBlock status{};
    EXPECT_TRUE(client.getLatencyInfo(latency));
    EXPECT_EQ(value(latency.outputLatency), 232u);
    EXPECT_TRUE(client.getBufferSettings(settings));
    EXPECT_TRUE(client.getStatus(status));
    EXPECT_EQ(value(status.bufferUnderruns), 4u);
    EXPECT_EQ(client.resetCounters(0), 0u);
    EXPECT_EQ(client.resetCounters(0x100), 0u);
    EXPECT_TRUE(client.setBufferSettings(BufferSettingsBlock{3, 96, 2}));

    struct Case {
        std::uint32_t code;
        Bytes input;
        std::uint32_t outputLength;
    } cases[] = {
        {IOCTL_AUDIO_GET_LATENCY, {}, 16},
        {IOCTL_AUDIO_GET_BUFFER_SETTINGS, {}, 12},
        {IOCTL_AUDIO_GET_STATUS, {}, 28},
        {IOCTL_AUDIO_RESET_COUNTERS, {}, 0},
        {IOCTL_AUDIO_RESET_COUNTERS, {0x00, 0x01, 0x00, 0x00}, 0},
        {IOCTL_AUDIO_SET_BUFFER_SETTINGS, {3, 0, 0, 0, 96, 0, 0, 0, 2, 0, 0, 0}, 0},
    };
    std::vector<SentRequest> sent;
    // Under the usual IOCTL layout, the device type sits in the code's upper 16 bits.
    for (auto& s : engine.sent)
        if ((s.code >> 16) == ZT1_DEVICE_TYPE_AUDIO && s.code != IOCTL_AUDIO_GET_CHANNEL_INFO) sent.push_back(s);
    ASSERT_EQ(sent.size(), std::size(cases));
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].code, cases[i].code) << i;
        EXPECT_EQ(sent[i].input, cases[i].input) << i;
        EXPECT_EQ(sent[i].outputLength, cases[i].outputLength) << i;
    }
}

TEST_P(ClientTest, RepliesOfTheWrongSize) {
    startWithDevice();
    LatencyInfoBlock latency{};
    // Fifteen bytes is one short of the record, so the read and the update both fail. The cache
    // keeps the constructor's 48000.
    engine.answer(IOCTL_AUDIO_GET_LATENCY, LatencyInfoBlock{44100, 64, 0, 0}, 15);
    EXPECT_FALSE(client.getLatencyInfo(latency));
    EXPECT_FALSE(client.updateLatencyInfo());
    EXPECT_EQ(value(client.latencyInfo().sampleRate), 48000u);
    engine.answer(IOCTL_AUDIO_GET_BUFFER_SETTINGS, BufferSettingsBlock{1, 48, 1}, 11);
    EXPECT_FALSE(client.updateBufferSettings());
    // A status of more than 28 bytes is fine.
    std::uint8_t longer[32] = {};
    // This marks a byte past the 28-byte record, to show that extra length alone does not make the
    // read fail.
    longer[28] = 9;
    engine.answer(IOCTL_AUDIO_GET_STATUS, longer);
    DriverStatusBlock status{};
    EXPECT_TRUE(client.getStatus(status));
}

TEST_P(ClientTest, AFailedReadLeavesTheCallersRecordAsItWas) {
    startWithDevice();
    // Replies a byte short of the record, and a refused request: the driver wrote some of the
    // bytes, none may reach the caller.
    engine.answer(IOCTL_AUDIO_GET_LATENCY, LatencyInfoBlock{44100, 64, 5, 6}, 15);
    engine.answer(IOCTL_AUDIO_GET_BUFFER_SETTINGS, BufferSettingsBlock{1, 48, 2}, 11);
    engine.answer(IOCTL_AUDIO_GET_STATUS, DriverStatusBlock{9, 2, 1, 1, 1, 1, 1}, 27);
    engine.answerBytes(IOCTL_DPC_LATENCY_READ, Bytes(39, 0xAB));
    // The seed values differ from every queued reply, so memcmp would show any byte the failed
    // reads wrote through.
    LatencyInfoBlock latency{1, 2, 3, 4};
    BufferSettingsBlock settings{-1, 7, 3};
    DriverStatusBlock status{1, 1, 2, 3, 4, 5, 6};
    std::uint8_t block[48];
    std::memset(block, 0x11, sizeof block);
    const LatencyInfoBlock latencyBefore = latency;
    const BufferSettingsBlock settingsBefore = settings;
    const DriverStatusBlock statusBefore = status;
    EXPECT_FALSE(client.getLatencyInfo(latency));
    EXPECT_FALSE(client.getBufferSettings(settings));
    EXPECT_FALSE(client.getStatus(status));
    EXPECT_FALSE(client.readLatencyTest(block, sizeof block));
    EXPECT_EQ(std::memcmp(&latency, &latencyBefore, sizeof latency), 0);
    EXPECT_EQ(std::memcmp(&settings, &settingsBefore, sizeof settings), 0);
    EXPECT_EQ(std::memcmp(&status, &statusBefore, sizeof status), 0);
    // Bytes 0 and 38 are the first and last that the refused 39-byte reply would have filled.
    EXPECT_EQ(block[0], 0x11);
    EXPECT_EQ(block[38], 0x11);

    // The status read now fails through the request's own result instead of the reply's length.
    engine.answerEmpty(IOCTL_AUDIO_GET_STATUS, 0xC0000001);  // refused
    EXPECT_FALSE(client.getStatus(status));
    EXPECT_EQ(std::memcmp(&status, &statusBefore, sizeof status), 0);
}

TEST_P(ClientTest, SetSampleRateTakesTheReplyOrReadsTheFiguresAgain) {
    startWithDevice();
    engine.answer(IOCTL_AUDIO_SET_SAMPLE_RATE, LatencyInfoBlock{88200, 384, 10, 20});
    EXPECT_TRUE(client.setSampleRate(88200));
    EXPECT_EQ(value(client.latencyInfo().bufferFrames), 384u);
    auto sent = engine.sentWith(IOCTL_AUDIO_SET_SAMPLE_RATE);
    ASSERT_EQ(sent.size(), 1u);
    // 88200 is 0x00015888, sent little-endian. The output length 16 leaves room for a
    // LatencyInfoBlock reply, which is taken whole.
    EXPECT_EQ(sent[0].input, (Bytes{0x88, 0x58, 0x01, 0x00}));
    EXPECT_EQ(sent[0].outputLength, 16u);

    // A driver that answers without output bytes: the figures are read again.
    engine.answerEmpty(IOCTL_AUDIO_SET_SAMPLE_RATE);
    engine.answer(IOCTL_AUDIO_GET_LATENCY, LatencyInfoBlock{96000, 384, 0, 0});
    EXPECT_TRUE(client.setSampleRate(96000));
    EXPECT_EQ(value(client.latencyInfo().sampleRate), 96000u);
    engine.answer(IOCTL_AUDIO_GET_LATENCY, LatencyInfoBlock{48000, 192, 0, 0});
    // The re-read reports 48000, not the 44100 asked for, so the call fails even though the cache
    // now holds 48000.
    EXPECT_FALSE(client.setSampleRate(44100));
    engine.answerEmpty(IOCTL_AUDIO_SET_SAMPLE_RATE, 0xC000000D);  // refused
    // The refused request returns before any re-read, so the cache stays at 48000.
    EXPECT_FALSE(client.setSampleRate(192000));
    EXPECT_EQ(value(client.latencyInfo().sampleRate), 48000u);
}

TEST_P(ClientTest, SetBufferSettingsSendsTheRequestAndCachesTheNormalisedValues) {
    startWithDevice();
    // The driver is sent {7, 0, 0} unchanged. Only the cache is normalised, at the cached rate,
    // which nothing in this test changes from 48000: preset 7 gives 384 frames and 0 ms is raised
    // to 1.
    EXPECT_TRUE(client.setBufferSettings(BufferSettingsBlock{7, 0, 0}));
    EXPECT_EQ(engine.sentWith(IOCTL_AUDIO_SET_BUFFER_SETTINGS).back().input, (Bytes{7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    const BufferSettingsBlock& cache = client.bufferSettings();
    EXPECT_EQ(value(cache.presetIndex), 7);
    EXPECT_EQ(value(cache.bufferFrames), 384u);
    EXPECT_EQ(value(cache.usbBufferMs), 1u);
    // Refused by the driver: the cache keeps the normalised request all the same, 40 frames raised
    // to the 96 that one request of 2 ms carries at 48000 Hz.
    engine.answerEmpty(IOCTL_AUDIO_SET_BUFFER_SETTINGS, 0xC000000D);
    EXPECT_FALSE(client.setBufferSettings(BufferSettingsBlock{-1, 40, 2}));
    EXPECT_EQ(value(client.bufferSettings().bufferFrames), 96u);
    EXPECT_EQ(value(client.bufferSettings().usbBufferMs), 2u);
}

// No device is attached, so start fails. Every request ends at request()'s invalid-handle check,
// and the version string keeps its old text.
TEST_P(ClientTest, WithoutADeviceEveryRequestFails) {
    EXPECT_FALSE(client.start([this] { ++changes; }));
    DriverStatusBlock status{};
    EXPECT_FALSE(client.getStatus(status));
    EXPECT_EQ(client.resetCounters(0), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    QV::GP::String version = u"unchanged";
    EXPECT_FALSE(client.getDriverVersion(version));
    EXPECT_EQ(version, u"unchanged");
}

// Detach and attach each bump changes once. While unplugged, requests fail but the cached figures
// survive. After replug, the version comes back without a second driver-version request, since
// only one was ever sent.
TEST_P(ClientTest, UnplugAndReplugKeepTheCachesAndTheVersion) {
    startWithDevice();
    ASSERT_TRUE(client.updateLatencyInfo());
    QV::GP::String version;
    ASSERT_TRUE(client.getDriverVersion(version));
    detach(zentrel);
    EXPECT_EQ(changes, 2);
    DriverStatusBlock status{};
    EXPECT_FALSE(client.getStatus(status));
    EXPECT_EQ(value(client.latencyInfo().outputLatency), 232u);
    attach();
    EXPECT_EQ(changes, 3);
    EXPECT_TRUE(client.getStatus(status));
    ASSERT_TRUE(client.getDriverVersion(version));
    EXPECT_EQ(engine.sentWith(IOCTL_USB_GET_DRIVER_VERSION).size(), 1u);
}

ZT_TEST_DRIVER_PLACES(ClientTest);

// The 1x rates start at 32 with 15 presets and the 2x rates at 64 with 13, so the 2x window begins
// two table entries later, and 4x four later. Every window ends at 4096. 50000 has presets, taken
// from the 2x family above it, yet it is not a valid rate.
TEST(BufferSizePresetTest, PresetsOfEachRate) {
    struct Case {
        std::uint32_t rate, first, count;
    } cases[] = {{44100, 32, 15}, {48000, 32, 15}, {50000, 64, 13}, {88200, 64, 13}, {96000, 64, 13}, {192000, 128, 11}};
    for (const Case& c : cases) {
        std::uint32_t count = 0;
        const std::uint32_t* presets = getBufferSizePresets(c.rate, count);
        EXPECT_EQ(presets[0], c.first) << c.rate;
        EXPECT_EQ(count, c.count) << c.rate;
        EXPECT_EQ(presets[count - 1], 4096u);
    }
    for (std::uint32_t rate : {44100u, 48000u, 88200u, 96000u, 192000u}) EXPECT_TRUE(isValidSampleRate(rate));
    for (std::uint32_t rate : {0u, 32000u, 50000u, 176400u}) EXPECT_FALSE(isValidSampleRate(rate));
}

// The cases show how the rule behaves. Index 20 is past every window and clamps to the last
// preset: 12 at 96000, 10 at 192000, 14 at 48000, each giving 4096. 0 ms is raised to 1. Index 11
// at 44100 and index 9 at 96000 both reach the same table entry, 1526, because of the two-entry
// offset. With index -1, 40 frames are raised to 64 while 5000 is kept. At 32000 the call fails
// yet still rewrites the frames, while 5 ms at 48000 fails and leaves the record unchanged.
TEST(BufferSizePresetTest, ThePresetRule) {
    struct Case {
        BufferSettingsBlock before;
        std::int32_t preset;
        std::uint32_t rate, usbMs;
        bool result;
        BufferSettingsBlock after;
    } cases[] = {
        {{0, 0, 0}, 20, 96000, 1, true, {12, 4096, 1}},
        {{0, 0, 0}, 20, 192000, 1, true, {10, 4096, 1}},
        {{0, 0, 0}, 20, 48000, 1, true, {14, 4096, 1}},
        {{0, 0, 0}, 11, 44100, 0, true, {11, 1526, 1}},
        {{0, 0, 0}, 9, 96000, 2, true, {9, 1526, 2}},
        {{-1, 40, 1}, -1, 96000, 1, true, {-1, 64, 1}},
        {{-1, 5000, 1}, -1, 96000, 1, true, {-1, 5000, 1}},
        {{3, 96, 2}, 3, 32000, 1, false, {3, 1024, 2}},
        {{3, 96, 2}, 5, 48000, 5, false, {3, 96, 2}},
    };
    for (const Case& c : cases) {
        BufferSettingsBlock s = c.before;
        EXPECT_EQ(applyBufferSizePreset(s, c.preset, c.rate, c.usbMs), c.result);
        EXPECT_EQ(value(s.presetIndex), value(c.after.presetIndex));
        EXPECT_EQ(value(s.bufferFrames), value(c.after.bufferFrames));
        EXPECT_EQ(value(s.usbBufferMs), value(c.after.usbBufferMs));
    }
}

}  // namespace
