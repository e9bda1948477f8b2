/*
 * Tests the hidden device-notification window and the volume list it keeps current, using the
 * platform testing layer's simulated drives and broadcasts. SetUp puts the clock in stepped mode
 * and maps five drives before Init_GP, so every test starts with the library running. Listener
 * stubs append one line per callback to a shared log, so a test can compare the exact order in
 * which a broadcast reaches them. Watcher stubs keep each volume change they are given.
 */
#include "QV/GP/DeviceNotification.h"
#include "QV/GP/Init.h"
#include "QV/GP/VolumeInfo.h"

#include <windows.h>

#include "platform/Clock.h"
#include "platform/testing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace QV::GP;
namespace pt = platform::testing;

namespace {

// Logs each callback as the listener's name plus the event. The interface event adds the first
// character of the record's device name, narrowed to char, and the volume event adds the first
// character of the letter.
struct Heard : DeviceNotificationListener {
    std::string name;
    std::vector<std::string>* log;
    std::function<void()> onDevice;
    Heard(std::string n, std::vector<std::string>* l) : name(std::move(n)), log(l) {}
    void onDeviceChange(bool removed) override {
        log->push_back(name + (removed ? " device-" : " device+"));
        // Runs after the log line is written, so a test can act from inside a broadcast, such as
        // removing this listener.
        if (onDevice) onDevice();
    }
    void onDeviceInterfaceChange(bool removed, const DEV_BROADCAST_DEVICEINTERFACE_W* record) override {
        log->push_back(name + (removed ? " interface- " : " interface+ ") +
                       std::string(1, static_cast<char>(record->dbcc_name[0])));
    }
    void onVolumeChange(bool removed, const char16_t* letter) override {
        log->push_back(name + (removed ? " volume- " : " volume+ ") + static_cast<char>(letter[0]));
    }
};

// Keeps every volume change it is told of, in order, as the removed flag paired with the volume
// record.
struct Watcher : VolumeInfo::Callback {
    std::vector<std::pair<bool, VolumeInfo::tVolume>> calls;
    void onVolumeChange(bool removed, const VolumeInfo::tVolume& v) override { calls.emplace_back(removed, v); }
};

class DeviceNotificationTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Clock::setMode(platform::ClockMode::Stepped);
        pt::resetUser();
        pt::resetDrives();
        const std::string root = ::testing::TempDir();
        pt::setDrive('D', root, DRIVE_CDROM, false);  // an empty DVD drive
        pt::setDrive('E', root, DRIVE_REMOVABLE, true);
        pt::setDrive('A', root, DRIVE_REMOVABLE, false);  // a floppy drive is listed without a check
        pt::setDrive('N', root, DRIVE_REMOTE, false);
        pt::setDrive('Q', root, 9);  // a type the system does not define
        // The library starts only after the drives are in place; the volume tests rely on this
        // when they find these drives without any broadcast.
        ASSERT_TRUE(Init_GP(0x07564350, u"Test", kVersion, kBuild));
    }
    void TearDown() override {
        Deinit_GP();
        pt::resetDrives();
        pt::resetUser();
        platform::Clock::setMode(platform::ClockMode::Real);
    }
    // Simulates a device-interface arrival or removal with a fixed interface class; the first
    // character of path is what Heard logs.
    static void interfaceBroadcast(bool arrived, const char16_t* path) {
        pt::deviceInterfaceChange(arrived, platform::Guid{1, 2, 3, {4}}, path);
    }
    std::vector<std::string> log;
};

}  // namespace

TEST_F(DeviceNotificationTest, TheWindowIsNamedAfterTheApplication) {
    ASSERT_TRUE(DeviceNotification::isStarted());
    HWND window = DeviceNotification::window();
    ASSERT_NE(window, nullptr);
    WCHAR name[64];
    GetWindowTextW(window, name, 64);
    EXPECT_EQ(std::u16string(name), u"QV-?VCP-DeviceNotificationWindow");
    EXPECT_FALSE(IsWindowVisible(window));
    // The class is named with an address in hexadecimal, which keeps it apart from the class of
    // another copy of the library in the process.
    WCHAR className[80];
    const std::u16string prefix = u"QVDeviceNotificationWndClass";
    const std::u16string actual(className, GetClassNameW(window, className, 80));
    // The name must be longer than the prefix plus 0x, so at least one hex digit follows.
    ASSERT_GT(actual.size(), prefix.size() + 2);
    EXPECT_EQ(actual.substr(0, prefix.size() + 2), prefix + u"0x");
    EXPECT_EQ(actual.find_first_not_of(u"0123456789abcdef", prefix.size() + 2), std::u16string::npos);
    // Stopping the library must destroy the window, and the fresh start below must succeed again.
    Deinit_GP();
    EXPECT_FALSE(IsWindow(window));
    ASSERT_TRUE(Init_GP(0x07564350, u"Test", kVersion, kBuild));  // the class was unregistered
}

TEST_F(DeviceNotificationTest, AFailingRegistrationFailsTheStart) {
    Deinit_GP();
    // Only the device registration call is made to fail; the whole start must then report failure
    // and leave no window behind.
    pt::failCall(pt::eUserCall::RegisterDeviceNotification);
    EXPECT_FALSE(Init_GP(0x07564350, u"Test", kVersion, kBuild));
    EXPECT_FALSE(DeviceNotification::isStarted());
    EXPECT_EQ(FindWindowW(nullptr, u"QV-?VCP-DeviceNotificationWindow"), nullptr);
    ASSERT_TRUE(Init_GP(0x07564350, u"Test", kVersion, kBuild));
}

TEST_F(DeviceNotificationTest, VolumeBroadcastsCallEveryListenerPerLetter) {
    Heard a("a", &log), b("b", &log);
    DeviceNotification::addListener(&a);
    DeviceNotification::addListener(&b);
    // Counting from A at bit 0, bits 4 and 6 are E and G. Each letter goes to every listener, in
    // the order they were added, before the next letter is handled.
    pt::volumeChange(true, (1 << 4) | (1 << 6));
    EXPECT_EQ(log, (std::vector<std::string>{"a volume+ E", "b volume+ E", "a volume+ G", "b volume+ G"}));
    DeviceNotification::removeListener(&a);
    DeviceNotification::removeListener(&b);
}

TEST_F(DeviceNotificationTest, ListenersThatRemoveThemselvesAreNotCalledAgain) {
    Heard a("a", &log), b("b", &log);
    // a removes itself while handling the device event, so it misses the interface event that
    // follows in the same broadcast.
    a.onDevice = [&a] { DeviceNotification::removeListener(&a); };
    DeviceNotification::addListener(&a);
    DeviceNotification::addListener(&b);
    interfaceBroadcast(true, u"X");
    // An interface broadcast first calls every listener's device handler, then every listener's
    // interface handler.
    EXPECT_EQ(log, (std::vector<std::string>{"a device+", "b device+", "b interface+ X"}));

    // Twice in the list: twice called; one removal takes the first entry only.
    log.clear();
    DeviceNotification::addListener(&b);
    interfaceBroadcast(false, u"Y");
    // b is listed twice, so it gets the device and interface calls twice each: four lines.
    EXPECT_EQ(log.size(), 4u);
    DeviceNotification::removeListener(&b);
    log.clear();
    // A port record is neither an interface nor a volume, so its arrival reaches only the device
    // handler.
    DEV_BROADCAST_HDR port{sizeof(DEV_BROADCAST_HDR), DBT_DEVTYP_PORT, 0};
    pt::deviceChange(DBT_DEVICEARRIVAL, &port);
    pt::deviceChange(DBT_DEVICEQUERYREMOVE, &port);  // not passed on
    EXPECT_EQ(log, (std::vector<std::string>{"b device+"}));
    DeviceNotification::removeListener(&b);
}

TEST_F(DeviceNotificationTest, TheVolumeListHoldsDrivesWithAMedium) {
    VolumeInfo::tVolume v;
    EXPECT_TRUE(VolumeInfo::find(u"E:", v));
    EXPECT_EQ(v.volumeClass, VolumeInfo::Removable);
    EXPECT_TRUE(VolumeInfo::find(u"A:", v));
    EXPECT_EQ(v.volumeClass, VolumeInfo::Floppy);
    EXPECT_TRUE(VolumeInfo::find(u"N:", v));
    EXPECT_EQ(v.volumeClass, VolumeInfo::Network);
    EXPECT_TRUE(VolumeInfo::find(u"Q:", v));
    EXPECT_EQ(v.volumeClass, 0);
    EXPECT_TRUE(VolumeInfo::find(u"Z:", v));
    EXPECT_EQ(v.volumeClass, VolumeInfo::Fixed);
    EXPECT_FALSE(VolumeInfo::find(u"D:", v));  // the empty DVD drive
    EXPECT_FALSE(VolumeInfo::findByPath(FilePath(u"D:\\video.mkv"), v));
    // find matches the letter exactly, so lower case fails, while findByPath accepts a lower-case
    // drive in a path and returns E.
    EXPECT_FALSE(VolumeInfo::find(u"e:", v));
    EXPECT_TRUE(VolumeInfo::findByPath(FilePath(u"e:\\file.txt"), v));
    EXPECT_EQ(v.letter, u'E');
}

TEST_F(DeviceNotificationTest, BroadcastsKeepTheVolumeListCurrent) {
    Watcher all, removableOnly, otherDrive;
    // An empty path with class 0 hears every volume; a class limits the watcher to that class, and
    // a path limits it to that drive.
    VolumeInfo::addWatcher({u"", 0, 0, &all});
    VolumeInfo::addWatcher({u"", VolumeInfo::Removable, 0, &removableOnly});
    VolumeInfo::addWatcher({u"F:", 0, 0, &otherDrive});
    VolumeInfo::tVolume v;

    pt::removeDrive('E');  // removal: no rescan, the volume leaves the list
    // Bit 4 is E. The removal reaches all and removableOnly as a removed Removable volume, and
    // never reaches the F: watcher.
    pt::volumeChange(false, 1 << 4);
    EXPECT_FALSE(VolumeInfo::find(u"E:", v));
    ASSERT_EQ(all.calls.size(), 1u);
    EXPECT_TRUE(all.calls[0].first);
    EXPECT_EQ(all.calls[0].second.volumeClass, VolumeInfo::Removable);
    EXPECT_EQ(removableOnly.calls.size(), 1u);
    EXPECT_TRUE(otherDrive.calls.empty());

    pt::setDrive('D', ::testing::TempDir(), DRIVE_CDROM, true);  // a disc goes in: arrival rescans
    // Bit 3 is D, which now holds a disc, so it is listed as CdRom. all hears it, while
    // removableOnly stays at its one call.
    pt::volumeChange(true, 1 << 3);
    EXPECT_TRUE(VolumeInfo::find(u"D:", v));
    ASSERT_EQ(all.calls.size(), 2u);
    EXPECT_EQ(all.calls[1].second.volumeClass, VolumeInfo::CdRom);
    EXPECT_EQ(removableOnly.calls.size(), 1u);
}
