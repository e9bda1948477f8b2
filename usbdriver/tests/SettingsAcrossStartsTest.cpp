// The streaming settings a user chose survive every way a device can come and go: a replug, and
// a start that fails in between (the device released before it ever loaded them).
#include "ZentrelFixture.h"
#include "platform/PlatformRoot.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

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

namespace {

constexpr std::uint32_t kRegQword = 11;

struct tStored {
    std::uint32_t version, sampleRate, bufferSize, preset, usbBufferMs;
};

// The user's settings as a start finds them: 96000 Hz, preset 4 (256 frames), a 2 ms USB buffer.
constexpr tStored kUsers{2, 96000, 256, 4, 2};
// What the device holds when nothing was read: 48000 Hz, preset 5 (192 frames), a 1 ms buffer.
constexpr tStored kDefaults{2, 48000, 192, 5, 1};

void storeValue(const char16_t* name, std::uint32_t type, std::vector<std::uint8_t> data) {
    auto& store = platform::RegistryStore::instance();
    ASSERT_TRUE(store.createKey(platform::RegistryHive::LocalMachine, kDriverSettingsKey));
    ASSERT_TRUE(store.setValue(platform::RegistryHive::LocalMachine, kDriverSettingsKey, name, {type, std::move(data)}));
}

void storeSettings(const tStored& s, std::uint32_t versionType = REG_DWORD) {
    std::vector<std::uint8_t> version = bytesOf(s.version);
    if (versionType == kRegQword) version = bytesOf(std::uint64_t(s.version));
    storeValue(u"Version", versionType, version);
    storeValue(u"SampleRate", REG_DWORD, bytesOf(s.sampleRate));
    storeValue(u"BufferSize", REG_DWORD, bytesOf(s.bufferSize));
    storeValue(u"BufferSizePreset", REG_DWORD, bytesOf(s.preset));
    storeValue(u"USBBufferMS", REG_DWORD, bytesOf(s.usbBufferMs));
}

// The machine hive's files stand aside while a folder takes each one's name, so that reading the
// hive fails as on a disk error, until the files come back.
class UnreadableMachineHive {
public:
    explicit UnreadableMachineHive(const std::filesystem::path& root) {
        for (const char* name : {"machine.hive", "machine.hive.log"}) {
            const std::filesystem::path file = root / "registry" / name;
            if (!std::filesystem::exists(file)) continue;
            std::filesystem::rename(file, aside(file));
            std::filesystem::create_directory(file);
            files_.push_back(file);
        }
    }
    ~UnreadableMachineHive() { readableAgain(); }
    void readableAgain() {
        for (const auto& file : files_) {
            std::filesystem::remove(file);
            std::filesystem::rename(aside(file), file);
        }
        files_.clear();
    }

private:
    static std::filesystem::path aside(const std::filesystem::path& file) { return file.string() + ".aside"; }
    std::vector<std::filesystem::path> files_;
};

}  // namespace

// What a device's release stores depends on what its start could read: what was read, or the
// defaults when nothing was stored; nothing when the stored settings could not be read, so they
// stay for a start that can.
TEST_F(SettingsAcrossStartsTest, ReleaseStoresOnlyWhatTheStartReadOrWhenNothingWasStored) {
    enum class eAtStart { NothingStored, Stored, VersionOfAnotherType, HiveUnreadable };
    struct Case {
        const char* name;
        eAtStart atStart;
        tStored expected;
    };
    const Case cases[] = {
        {"nothing stored: the defaults", eAtStart::NothingStored, kDefaults},
        {"stored and read: what was read", eAtStart::Stored, kUsers},
        {"a version of another type: kept", eAtStart::VersionOfAnotherType, kUsers},
        {"an unreadable hive: kept", eAtStart::HiveUnreadable, kUsers},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Hives of its own for each case.
        const std::filesystem::path root = registryRoot.path() / std::to_string(++n);
        std::filesystem::create_directories(root);
        platform::setRootVariable(root.c_str());
        if (c.atStart != eAtStart::NothingStored)
            storeSettings(kUsers, c.atStart == eAtStart::VersionOfAnotherType ? kRegQword : REG_DWORD);
        auto unreadable = c.atStart == eAtStart::HiveUnreadable ? std::make_unique<UnreadableMachineHive>(root)
                                                                 : nullptr;
        auto z = attach();
        ASSERT_EQ(state(*z), platform::kernel::Kernel::eDeviceState::Started);
        if (unreadable) unreadable->readableAgain();
        bus->detach(z);
        settle();
        if (c.atStart == eAtStart::VersionOfAnotherType) {
            auto version = platform::RegistryStore::instance().queryValue(platform::RegistryHive::LocalMachine,
                                                                          kDriverSettingsKey, u"Version");
            ASSERT_TRUE(version);
            EXPECT_EQ(version->type, kRegQword);
        } else {
            EXPECT_EQ(storedSetting(u"Version"), c.expected.version);
        }
        EXPECT_EQ(storedSetting(u"SampleRate"), c.expected.sampleRate);
        EXPECT_EQ(storedSetting(u"BufferSize"), c.expected.bufferSize);
        EXPECT_EQ(storedSetting(u"BufferSizePreset"), c.expected.preset);
        EXPECT_EQ(storedSetting(u"USBBufferMS"), c.expected.usbBufferMs);
    }
    platform::setRootVariable(registryRoot.path().c_str());
}
