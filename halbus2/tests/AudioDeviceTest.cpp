// The audio device keeps one Zentrel open across plugging: it opens the first interface offered,
// probes it, and reports each device that becomes usable or goes away.
#include "DriverFixture.h"

#include "QV/Halbus2/AudioDevice.h"

using namespace QV::Halbus2;
using namespace halbus2test;

namespace {

const USBDeviceFilter kZentrel(USBDeviceFilter::FX2, "{F7C134DF-3B50-47d8-BBAC-269099DCCC7C}", nullptr,
                               ZT1_USB_VENDOR_ID, ZT1_USB_PRODUCT_ID);

class AudioDeviceTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        if (HasFatalFailure()) return;  // no driver to attach to
        answerAsAudioEngine(engine);
        ASSERT_TRUE(audio.init(kZentrel));
    }
    // The device's locks belong to the library, which stops after this.
    void beforeTeardown() override { owned.reset(); }
    bool start() {
        return audio.start([this] { changes.push_back(audio.isOpen()); });
    }
    std::unique_ptr<AudioDevice> owned = std::make_unique<AudioDevice>();
    AudioDevice& audio = *owned;
    std::vector<bool> changes;  // isOpen() at each change callback
};

TEST_P(AudioDeviceTest, StartOpensAPresentDevice) {
    attach();
    EXPECT_TRUE(start());
    EXPECT_EQ(changes, std::vector<bool>{true});
    EXPECT_EQ(audio.getDeviceInfo().productId, ZT1_USB_PRODUCT_ID);
    auto probes = engine.sentWith(IOCTL_AUDIO_GET_CHANNEL_INFO);
    ASSERT_EQ(probes.size(), 1u);
    EXPECT_EQ(probes[0].outputLength, 32u);
    EXPECT_TRUE(probes[0].input.empty());
}

TEST_P(AudioDeviceTest, FollowsUnplugAndReplug) {
    EXPECT_FALSE(start());
    EXPECT_TRUE(changes.empty());
    const int z = attach();
    EXPECT_EQ(changes, std::vector<bool>{true});
    const std::u16string path = audio.device()->path();
    detach(z);
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
    EXPECT_FALSE(audio.isOpen());
    attach();
    EXPECT_EQ(changes, (std::vector<bool>{true, false, true}));
    EXPECT_TRUE(audio.isOpen());
}

// With two devices plugged in, the loss of the open one leaves the owner on the other: it hears of
// the loss, then of the other as an arrival. The one that comes back waits in turn.
TEST_P(AudioDeviceTest, WhenTheOpenDeviceGoesAnotherPresentOneIsFollowed) {
    const int first = attach();
    ASSERT_TRUE(start());
    const std::u16string firstPath = audio.device()->path();
    const int second = attach();
    EXPECT_EQ(changes.size(), 1u);
    EXPECT_EQ(audio.device()->path(), firstPath);

    detach(first);
    EXPECT_EQ(changes, (std::vector<bool>{true, false, true}));
    ASSERT_TRUE(audio.isOpen());
    const std::u16string secondPath = audio.device()->path();
    EXPECT_NE(secondPath, firstPath);

    attach();  // a device plugged in again: the open one stays
    EXPECT_EQ(changes.size(), 3u);
    EXPECT_EQ(audio.device()->path(), secondPath);
    detach(second);
    EXPECT_EQ(changes, (std::vector<bool>{true, false, true, false, true}));
    ASSERT_TRUE(audio.isOpen());
    EXPECT_NE(audio.device()->path(), secondPath);
}

// A device that went while it waited is not opened when the open one goes.
TEST_P(AudioDeviceTest, AWaitingDeviceThatWentIsNotFollowed) {
    const int first = attach();
    ASSERT_TRUE(start());
    detach(attach());
    detach(first);
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
    EXPECT_FALSE(audio.isOpen());
}

// The open device is announced again (listed when the search started, then notified once its
// arrival reached the window) while its host has stopped answering: its removal is still
// reported and closes it, so that it is opened afresh when it comes back.
TEST_P(AudioDeviceTest, ARepeatedArrivalWhileTheHostDoesNotAnswerKeepsTheRemovalReported) {
    const int z = attach();
    ASSERT_TRUE(start());
    const std::vector<std::u16string> paths = listedPaths();
    ASSERT_EQ(paths.size(), 1u);
    platform::Guid zentrelClass;
    std::memcpy(&zentrelClass, &GUID_DEVINTERFACE_ZT1, sizeof zentrelClass);
    engine.opensUnanswered = true;
    platform::testing::deviceInterfaceChange(true, zentrelClass, paths[0]);
    detach(z);
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
    EXPECT_FALSE(audio.isOpen());

    engine.opensUnanswered = false;
    attach();
    EXPECT_EQ(changes, (std::vector<bool>{true, false, true}));
    EXPECT_TRUE(audio.isOpen());
}

TEST_P(AudioDeviceTest, ADeviceThatRefusesTheProbeStaysClosed) {
    engine.answerEmpty(IOCTL_AUDIO_GET_CHANNEL_INFO, 0xC0000010);  // STATUS_INVALID_DEVICE_REQUEST
    attach();
    EXPECT_FALSE(start());
    EXPECT_TRUE(changes.empty());
    EXPECT_FALSE(audio.isOpen());
}

TEST_P(AudioDeviceTest, StopClosesWithoutTheCallback) {
    attach();
    ASSERT_TRUE(start());
    audio.stop();
    EXPECT_FALSE(audio.isOpen());
    EXPECT_EQ(changes.size(), 1u);
}

ZT_TEST_DRIVER_PLACES(AudioDeviceTest);

TEST(AudioDeviceKindTest, AnUnknownKindGivesNoDevice) {
    AudioDevice audio;
    USBDeviceFilter f;
    f.type = static_cast<USBDeviceFilter::eDeviceType>(4);
    EXPECT_FALSE(audio.init(f));
    bool called = false;
    EXPECT_FALSE(audio.start([&] { called = true; }));
    EXPECT_FALSE(audio.isOpen());
    EXPECT_FALSE(called);
}

}  // namespace
