/*
 * Tests how RegistryKey reaches machine keys through an elevated helper, and how helpers are
 * acquired, shared and released per thread. Each fixture clears the elevated classes and starts
 * the library; on teardown it stops the library and resets the elevation answers. A
 * FakeElevatedHelper records each call the library makes as text and counts references. The
 * platform's prompt counter shows how many elevations were asked for.
 */
#include "QV/GP/Elevation.h"
#include "QV/GP/Init.h"
#include "QV/GP/RegistryKey.h"

#include <objbase.h>

#include "platform/testing.h"
#include "support/FakeElevatedHelper.h"

#include <gtest/gtest.h>

#include <thread>

using namespace QV::GP;
using elevationtest::FakeElevatedHelper;

namespace {

// The flags every elevated open in these tests uses: read, write, machine hive and elevation
// together.
constexpr std::uint32_t kElevatedMachineKey = RegistryKey::Read | RegistryKey::Write | RegistryKey::LocalMachine |
                                              RegistryKey::Elevated;

class ElevationTest : public ::testing::Test {
protected:
    // Classes are cleared before Init_GP so that no registration from an earlier test is seen.
    ElevationTest() {
        platform::testing::clearElevatedClasses();
        EXPECT_TRUE(Init_GP(0x51564350, u"Test", kVersion, kBuild));
    }
    ~ElevationTest() override {
        Deinit_GP();
        platform::testing::clearElevatedClasses();
        platform::testing::setElevated(false);
        platform::testing::resetSystemAnswers();
    }

    platform::FreshRoot root;
    FakeElevatedHelper helper;
};

}  // namespace

TEST_F(ElevationTest, ElevatedKeysAreWrittenAndReadThroughTheHelper) {
    helper.registerClass();
    RegistryKey key;
    // The first elevated open creates the helper and raises the one prompt.
    ASSERT_TRUE(key.open(u"Software\\Quorvane\\Driver", kElevatedMachineKey));
    EXPECT_EQ(platform::testing::elevationPrompts(), 1);
    EXPECT_TRUE(key.setString("InstallDir", u"C:\\Drv"));
    EXPECT_TRUE(key.setBool("Flag", true));
    String text;
    EXPECT_TRUE(key.getString("InstallDir", text));
    EXPECT_EQ(text, u"C:\\Drv");
    std::uint32_t flag = 0;
    EXPECT_TRUE(key.getDword(u"Flag", flag));
    EXPECT_EQ(flag, 1u);
    EXPECT_TRUE(key.valueExists(u"InstallDir"));
    EXPECT_TRUE(key.deleteValue(u"Flag"));
    EXPECT_FALSE(key.getDword(u"Flag", flag));
    // After the open, each operation repeats the same two calls naming the parent path and the key
    // before its own call, so no key stays selected in the helper between operations.
    EXPECT_EQ(helper.calls(), (std::vector<std::string>{
                                  "8 Software\\Quorvane", "9 Driver",  // the open attaches and detaches
                                  "8 Software\\Quorvane", "9 Driver", "10 InstallDir",
                                  "8 Software\\Quorvane", "9 Driver", "11 Flag",
                                  "8 Software\\Quorvane", "9 Driver", "13 InstallDir empty",
                                  "8 Software\\Quorvane", "9 Driver", "14 Flag",
                                  "8 Software\\Quorvane", "9 Driver", "14 InstallDir",
                                  "8 Software\\Quorvane", "9 Driver", "13 InstallDir empty",
                                  "8 Software\\Quorvane", "9 Driver", "18 Flag",
                                  "8 Software\\Quorvane", "9 Driver", "14 Flag"}));
    // The values landed in the machine hive, where a plain read-only key finds them.
    RegistryKey plain;
    ASSERT_TRUE(plain.open(u"Software\\Quorvane\\Driver", RegistryKey::LocalMachine));
    EXPECT_TRUE(plain.getString("InstallDir", text));
    EXPECT_EQ(platform::testing::elevationPrompts(), 1);  // one prompt for the whole process
    // A key without a parent path skips the parent's selection.
    helper.clearCalls();
    ASSERT_TRUE(key.open(u"Top", kElevatedMachineKey));
    EXPECT_EQ(helper.calls(), (std::vector<std::string>{"9 Top"}));
}

TEST_F(ElevationTest, OneThreadsAcquisitionsShareItsHelper) {
    helper.registerClass();
    ElevatedRegistryHelper* first = acquireElevatedHelper();
    ASSERT_NE(first, nullptr);
    // A second acquisition on the same thread returns the same pointer and raises no prompt.
    EXPECT_EQ(acquireElevatedHelper(), first);
    releaseElevatedHelper(first);
    releaseElevatedHelper(first);
    EXPECT_EQ(helper.references, 2u);  // the table's registration stays until the library stops
    // The helper outlives both releases, so acquiring again returns it without a prompt.
    ElevatedRegistryHelper* again = acquireElevatedHelper();
    EXPECT_EQ(again, first);
    EXPECT_EQ(platform::testing::elevationPrompts(), 1);
    releaseElevatedHelper(again);
    releaseElevatedHelper(nullptr);  // not this thread's: nothing happens
    Deinit_GP();
    // Stopping the library drops the table's hold, so the count falls from 2 to 1.
    EXPECT_EQ(helper.references, 1u);
    // Restarts the library so the fixture's destructor has a running library to stop.
    EXPECT_TRUE(Init_GP(0x51564350, u"Test", kVersion, kBuild));
}

TEST_F(ElevationTest, AnotherThreadGetsAProxyWithoutANewPrompt) {
    helper.registerClass();
    ElevatedRegistryHelper* mine = acquireElevatedHelper();
    ASSERT_NE(mine, nullptr);
    std::thread other([&] {
        // COM is initialised on the new thread before any acquisition and uninitialised only after
        // the release.
        CoInitialize(nullptr);
        ElevatedRegistryHelper* theirs = acquireElevatedHelper();
        EXPECT_NE(theirs, nullptr);
        RegistryKey key;
        // The open on this thread runs through its own helper pointer, and the prompt count
        // afterwards shows no second elevation.
        EXPECT_TRUE(key.open(u"Software\\Quorvane\\Driver", kElevatedMachineKey));
        EXPECT_TRUE(key.setBool("FromThread", true));
        releaseElevatedHelper(theirs);
        CoUninitialize();
    });
    other.join();
    EXPECT_EQ(platform::testing::elevationPrompts(), 1);
    releaseElevatedHelper(mine);
}

TEST_F(ElevationTest, AHelperMadeOnAnotherThreadGoesWithItsLastUse) {
    helper.registerClass();
    std::thread other([&] {
        CoInitialize(nullptr);
        ElevatedRegistryHelper* theirs = acquireElevatedHelper();
        ASSERT_NE(theirs, nullptr);
        releaseElevatedHelper(theirs);
        // Releasing on the creating thread, with no other user, drops the helper at once.
        EXPECT_EQ(helper.references, 1u);  // released and revoked
        CoUninitialize();
    });
    other.join();
    ElevatedRegistryHelper* mine = acquireElevatedHelper();  // created anew
    ASSERT_NE(mine, nullptr);
    // The main thread has to build its own helper, which costs a second prompt.
    EXPECT_EQ(platform::testing::elevationPrompts(), 2);
    releaseElevatedHelper(mine);
}

TEST_F(ElevationTest, FailuresLeaveNoHelper) {
    // Each case sets up one failure: a declined prompt, no registered class, a class without the
    // interface, or a refused parent selection.
    struct Case {
        const char* what;
        bool registered, withInterface, declined, refuseSelect;
    } cases[] = {
        {"prompt declined", true, true, true, false},
        {"no server", false, true, false, false},
        {"interface missing", true, false, false, false},
        {"parent refused", true, true, false, true},
    };
    for (const Case& c : cases) {
        // Classes are cleared each round, so a registration from an earlier case cannot satisfy
        // this one.
        platform::testing::clearElevatedClasses();
        if (c.registered) helper.registerClass(c.withInterface);
        platform::testing::setElevationDeclined(c.declined);
        helper.refuseSelect = c.refuseSelect;
        RegistryKey key;
        EXPECT_FALSE(key.open(u"Software\\Quorvane\\Driver", kElevatedMachineKey)) << c.what;
        // A refused parent selection happens after a helper already exists, and that case leaves
        // the count at 2, the same count as the table's hold in the sharing test.
        EXPECT_EQ(helper.references, c.refuseSelect ? 2u : 1u) << c.what;  // only a registration is left
    }
}

TEST_F(ElevationTest, AnElevatedProcessOpensMachineKeysDirectly) {
    helper.registerClass();
    EXPECT_FALSE(isProcessElevated());
    platform::testing::setElevated(true);
    EXPECT_TRUE(isProcessElevated());
    RegistryKey key;
    // An elevated process opens the machine key by itself, with no prompt and no helper calls.
    ASSERT_TRUE(key.open(u"Software\\Quorvane\\Driver", kElevatedMachineKey | RegistryKey::Create));
    EXPECT_TRUE(key.setBool("Direct", true));
    EXPECT_EQ(platform::testing::elevationPrompts(), 0);
    EXPECT_TRUE(helper.calls().empty());
    platform::testing::setElevated(false);
    // Major version 5 simulates an older system. The library is restarted so that the check runs
    // against this version.
    platform::testing::OsVersion xp;
    xp.major = 5;
    platform::testing::setOsVersion(xp);
    Deinit_GP();
    ASSERT_TRUE(Init_GP(0x51564350, u"Test", kVersion, kBuild));
    EXPECT_TRUE(isProcessElevated());  // before Windows 6 every process has all rights
}
