// The streaming settings a user chose survive every way a device can come and go: a replug, and
// a start that fails in between (the device released before it ever loaded them).
#include "ZentrelFixture.h"

#include "platform/RegistryStore.h"

#include <cstring>

namespace {

using SettingsAcrossStartsTest = DriverTest;

const char16_t kSettingsKey[] =
    u"SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e96c-e325-11ce-bfc1-08002be10318}\\VID_2F5C&PID_0217#ZT1-00042";

std::uint32_t storedSetting(const char16_t* name) {
    auto v = platform::RegistryStore::instance().queryValue(platform::RegistryHive::LocalMachine, kSettingsKey, name);
    std::uint32_t value = 0xFFFFFFFF;
    if (v && v->data.size() == 4) std::memcpy(&value, v->data.data(), 4);
    return value;
}

template <class T>
Bytes bytesOfRecord(const T& record) {
    Bytes b(sizeof record);
    std::memcpy(b.data(), &record, sizeof record);
    return b;
}

}  // namespace

// 48000 Hz with preset 6 (256 frames) and a 2 ms USB buffer, then a start that fails (a device
// that gives no handshake): after a good start the device has the user's settings again, and
// the registry kept them all along. (A device that NAKs fails its start only when unplugged,
// which a stepped clock cannot wait for: the host's test covers it.)
TEST_F(SettingsAcrossStartsTest, AFailedStartKeepsTheStoredSettings) {
    auto z = attach();
    auto handle = open();
    ASSERT_TRUE(handle);
    ASSERT_EQ(control(*handle, IOCTL_AUDIO_SET_SAMPLE_RATE, bytesOfRecord(ULONG(48000)), 16)->status, 0u);
    ASSERT_EQ(control(*handle, IOCTL_AUDIO_SET_BUFFER_SETTINGS, bytesOfRecord(BufferSettingsBlock{6, 0, 2}))->status, 0u);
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
