/*
 * Exercises the driver library's shared helpers: status names, the one-time init, debug reports,
 * tagged pool blocks with a guard, counted strings, and the driver entry and add-device paths.
 * SetUp clears the captured debug output and raises the debug level to 1 so every report lands
 * where the checks read it. TearDown lowers the level and calls Lib::exit, so each test starts
 * with the library uninitialised. The last test loads a minimal driver into the simulated kernel
 * on a stepped clock and sets the clock back to real mode afterwards.
 */
#include "Driver.h"
#include "Lib.h"
#include "ZT1Device.h"
#include "platform/Clock.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/testing.h"
#include "usbsim/usbsim.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace QV::DRV;

namespace {

class LibTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::kernel::testing::clearDebugOutput();
        Lib::debugLevel = 1;
    }
    void TearDown() override {
        Lib::debugLevel = 0;
        // Without this, a later test's first init would find the library already set up and add an
        // extra report.
        Lib::exit();
    }
};

}  // namespace

// Every status the kernel and the USB stack can answer has its name in a failure report.
TEST_F(LibTest, StatusNamesAndUnknownStatuses) {
    struct Known {
        NTSTATUS status;
        const char* name;
    };
    // Each ZT_NTSTATUS(name, value, win32) entry of the shared table expands to {value, "name"},
    // so every status in the table is checked. The u pasted onto the value makes the literal
    // unsigned before the cast.
    const Known known[] = {
#define ZT_NTSTATUS(name, value, win32) {static_cast<NTSTATUS>(value##u), #name},
#include "platform/NtStatusTable.h"
#undef ZT_NTSTATUS
    };
    for (const Known& k : known) EXPECT_STREQ(getStatusName(k.status), k.name) << std::hex << k.status;
    // A code that is not in the table gets the placeholder "?".
    EXPECT_STREQ(getStatusName(static_cast<NTSTATUS>(0xC0001234u)), "?");
}

TEST_F(LibTest, ASecondInitReportsOnceAndStillSucceeds) {
    EXPECT_TRUE(Lib::init());
    EXPECT_TRUE(Lib::init());
    // The second call only reports and still returns true; exactly one line shows that the first
    // call found the library uninitialised.
    EXPECT_EQ(platform::kernel::testing::debugOutput(),
              "QV::DRV::Lib::init: You should not call DRV::LIB::init() more than once!\n");
}

TEST_F(LibTest, ReportsStayQuietAtLevelZero) {
    Lib::debugLevel = 0;
    report("QV::DRV::Test: failed with status %X (%s)!\n", STATUS_UNSUCCESSFUL, getStatusName(STATUS_UNSUCCESSFUL));
    EXPECT_TRUE(platform::kernel::testing::debugOutput().empty());
    Lib::debugLevel = 1;
    report("QV::DRV::Test: failed with status %X (%s)!\n", STATUS_UNSUCCESSFUL, getStatusName(STATUS_UNSUCCESSFUL));
    // %X prints the code in upper case with no 0x, and the name has no STATUS_ prefix.
    EXPECT_EQ(platform::kernel::testing::debugOutput(), "QV::DRV::Test: failed with status C0000001 (UNSUCCESSFUL)!\n");
}

TEST_F(LibTest, BlocksCarryTheTagAndAGuardWord) {
    const auto before = platform::kernel::testing::poolBytesInUse(kPoolTag);
    auto* block = static_cast<unsigned char*>(allocate(5));
    ASSERT_NE(block, nullptr);
    // 5 requested bytes plus the 8-byte guard give 13 bytes charged to the pool tag.
    EXPECT_EQ(platform::kernel::testing::poolBytesInUse(kPoolTag), before + 13);
    const unsigned char guard[8] = {0xde, 0xad, 0xbe, 0xef, 0xde, 0xad, 0xbe, 0xef};
    // The guard starts right after the caller's 5 bytes.
    EXPECT_EQ(std::memcmp(block + 5, guard, 8), 0);
    release(block);
    // Once the hook makes the pool allocation fail, allocate answers null instead of a block.
    platform::kernel::testing::failPoolAllocations(0, 1);
    EXPECT_EQ(allocate(5), nullptr);
}

TEST_F(LibTest, CountedStringsCloneAndAppend) {
    StringBase<unsigned short> s;
    const unsigned short usb[] = {'U', 'S', 'B'}, id[] = {'\\', '7'};
    s.clone(usb, 3);
    EXPECT_EQ(s.length(), 3u);
    // clone writes a zero unit past the counted length, so the buffer also works as a terminated
    // string.
    EXPECT_EQ(s.buffer()[3], 0);
    // append builds a new string from s followed by the two units. The result is released with
    // destroy, and its terminator lets the u16string read it.
    StringBase<unsigned short>* joined = StringBase<unsigned short>::append(s, id, 2);
    ASSERT_NE(joined, nullptr);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(joined->buffer())), u"USB\\7");
    destroy(joined);
    platform::kernel::testing::failPoolAllocations(0, 1);
    s.clone(usb, 3);
    // A failed clone leaves a null buffer and reports the byte count it asked for.
    EXPECT_EQ(s.buffer(), nullptr) << "out of memory leaves the string empty";
    EXPECT_NE(platform::kernel::testing::debugOutput().find("Out of memory in StringBase::clone (0x00000004 bytes)"),
              std::string::npos);
}

TEST_F(LibTest, ADriverThatCannotBeAllocatedEndsTheEntry) {
    platform::kernel::testing::failPoolAllocations(0, 1);
    // The entry fails before it uses either null argument, and the library is not left
    // initialised.
    EXPECT_EQ(DriverEntry(nullptr, nullptr), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_FALSE(Lib::initialised());
    EXPECT_NE(platform::kernel::testing::debugOutput().find("DriverEntry: Allocation of DriverObject failed!\n"),
              std::string::npos);
}

TEST_F(LibTest, AddDeviceWithoutDeviceInitCreatesNothing) {
    // The probe counts createDevice calls, which shows that addDevice rejects a null device init
    // before it creates anything.
    struct Probe : Driver {
        int created = 0;
        Device* createDevice() override {
            ++created;
            return nullptr;
        }
    } probe;
    EXPECT_EQ(probe.addDevice(nullptr), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(probe.created, 0);
}

namespace {

// A device class that asks for no device interface.
class PlainDevice : public Device {};
class PlainDriver : public Driver {
public:
    // The device class asks for no interface GUID, so the library creates no queue or interface
    // for it.
    Device* createDevice() override { return create<PlainDevice>(); }
};
NTSTATUS plainDriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath) {
    // driverEntry takes a factory for the driver object, so the same entry code serves this
    // minimal driver.
    return driverEntry(driverObject, registryPath, [] { return static_cast<Driver*>(create<PlainDriver>()); });
}

}  // namespace

TEST_F(LibTest, ADeviceWithoutInterfaceGuidGetsNeitherQueueNorInterface) {
    // The stepped clock makes device start deterministic. It is set back to Real at the end
    // because the real-time tests assert that mode.
    platform::Clock::setMode(platform::ClockMode::Stepped);
    ASSERT_EQ(platform::kernel::Kernel::loadDriver(plainDriverEntry, u"plain"), STATUS_SUCCESS);
    {
        usbsim::Bus bus;
        usbsim::Zentrel::tConfig config;
        auto z = std::make_shared<usbsim::Zentrel>(config);
        bus.attach(z);
        // A zero step lets the pending start finish before the checks.
        platform::Clock::advance(0);
        EXPECT_EQ(platform::kernel::Kernel::deviceState(bus.deviceId(*z)), platform::kernel::Kernel::eDeviceState::Started);
        EXPECT_TRUE(platform::kernel::Kernel::transport().interfaces().empty());
        // Nothing is sent to a device whose class asks for no interface.
        EXPECT_TRUE(z->messages().empty());
    }
    // Another zero step lets the removal of the destroyed bus finish before the driver unloads.
    platform::Clock::advance(0);
    platform::kernel::Kernel::unloadDriver();
    platform::Clock::setMode(platform::ClockMode::Real);
}
