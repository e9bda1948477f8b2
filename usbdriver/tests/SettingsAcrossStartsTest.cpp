// The streaming settings a user chose survive every way a device can come and go: a replug, and
// a start that fails in between (the device released before it ever loaded them).
#include "ZentrelFixture.h"

namespace {

using SettingsAcrossStartsTest = DriverTest;

}  // namespace

// 48000 Hz with preset 6 (256 frames) and a 2 ms USB buffer, then a start that fails (a device
// that gives no handshake): after a good start the device has the user's settings again, and
// the registry kept them all along. (A device that NAKs fails its start only when unplugged,
// which a stepped clock cannot wait for: the host's test covers it.)
TEST_F(SettingsAcrossStartsTest, AFailedStartKeepsTheStoredSettings) {
    auto z = attach();
    auto handle = open();
    ASSERT_TRUE(handle);
    ASSERT_EQ(control(*handle, IOCTL_AUDIO_SET_SAMPLE_RATE, bytesOf(ULONG(48000)), 16)->status, 0u);
    ASSERT_EQ(control(*handle, IOCTL_AUDIO_SET_BUFFER_SETTINGS, bytesOf(BufferSettingsBlock{6, 0, 2}))->status, 0u);
    handle->close();
    bus->detach(z);
    settle();

    z->faults().controlNeverAnswers = true;
    bus->attach(z);
    settle();
    ASSERT_NE(state(*z), platform::kernel::Kernel::eDeviceState::Started);
    bus->detach(z);
    settle();
    EXPECT_EQ(storedSetting(u"SampleRate"), 48000u);
    EXPECT_EQ(storedSetting(u"BufferSize"), 256u);
    EXPECT_EQ(storedSetting(u"BufferSizePreset"), 6u);
    EXPECT_EQ(storedSetting(u"USBBufferMS"), 2u);

    z->faults() = {};
    bus->attach(z);
    settle();
    ASSERT_EQ(state(*z), platform::kernel::Kernel::eDeviceState::Started);
    const QV::DRV::tStreamingSettings& s = deviceObject(*z)->streamingSettings();
    EXPECT_EQ(s.sampleRate, 48000u);
    EXPECT_EQ(s.presetIndex, 6);
    EXPECT_EQ(s.bufferFrames, 256u);
    EXPECT_EQ(s.usbBufferMs, 2u);
}
