/*
 * Drives the Zentrel through power-up on the simulated bus. A device at release 0x0018 starts at
 * once, while a 0x0017 device gets the firmware image in chunks, leaves the bus and comes back at
 * 0x0018 with its serial number patched in. Other tests check that failed starts are reported with
 * their status names and the failing step, tagged with the device's serial number; that a surprise
 * removal leaves open handles closable; and that an unanswering device fails its start. writesOf
 * turns the device's recorded firmware writes into address and data pairs, so whole download
 * sequences compare with ==.
 */
#include "ZentrelFixture.h"

using platform::kernel::Kernel;
using Writes = std::vector<std::pair<std::uint16_t, Bytes>>;

namespace {

// The writes are copied in the order the device recorded them.
Writes writesOf(const usbsim::Zentrel& z) {
    Writes w;
    for (auto& f : z.firmwareWrites()) w.emplace_back(f.address, f.data);
    return w;
}

}  // namespace

using PowerUpTest = DriverTest;

TEST_F(PowerUpTest, CurrentFirmwarePowersUpWithoutADownloadAndTheStartupMessageLast) {
    auto z = attach(zentrelConfig(0x0018));
    EXPECT_EQ(state(*z), Kernel::eDeviceState::Started);
    EXPECT_EQ(z->getStatusRequests(), 1);
    EXPECT_EQ(z->alternateSetting(), 1);
    // The features command ({1}) goes out first, and the startup message ({5, 0}) comes last.
    EXPECT_EQ(z->messages(), (std::vector<Bytes>{{1}, {5, 0}}));
    EXPECT_TRUE(z->firmwareWrites().empty());
    auto interfaces = Kernel::transport().interfaces();
    ASSERT_EQ(interfaces.size(), 1u);
    // The interface path carries the vendor and product IDs and the serial number in lower case.
    EXPECT_NE(interfaces[0].path.find(u"vid_2f5c&pid_0217#zt1-00042"), std::u16string::npos);
    QV::ZT1::Device* device = deviceObject(*z);
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(device->ready());
    EXPECT_EQ(device->features()[8], 10) << "the device's features reply";
    EXPECT_EQ(device->features()[12], 1) << "one MIDI port each way on the Zentrel";
    EXPECT_EQ(device->features()[13], 1);
    EXPECT_STREQ(device->serialNumber(), "ZT1-00042");
}

TEST_F(PowerUpTest, OldFirmwareGetsTheImageAndComesBackWithItsReleaseAndSerialNumber) {
    auto z = attach(zentrelConfig(0x0017));
    Writes writes = writesOf(*z);
    ASSERT_GE(writes.size(), 8u);
    EXPECT_EQ(writes[0], (Writes::value_type{0xE600, {1}}));
    EXPECT_EQ(writes[1].first, 0x0000);  // the 40-byte first record in chunks of 16, 16 and 8
    EXPECT_EQ(writes[1].second.size(), 16u);
    EXPECT_EQ(writes[2].first, 0x0010);
    EXPECT_EQ(writes[3].first, 0x0020);
    EXPECT_EQ(writes[3].second.size(), 8u);
    EXPECT_EQ(writes[writes.size() - 2], (Writes::value_type{0xE600, {1}}));
    EXPECT_EQ(writes.back(), (Writes::value_type{0xE600, {0}}));
    for (auto& w : writes) {
        EXPECT_LE(w.second.size(), 16u);
        EXPECT_NE(w.first, 0x0A00) << "the walk stops before the last one-byte record";
    }
    EXPECT_EQ(z->messages(), (std::vector<Bytes>{{1}, {5, 0}}));

    // Until the device leaves the bus, its old device object refuses every request.
    auto handle = open();
    ASSERT_TRUE(handle);
    auto r = control(*handle, IOCTL_USB_GET_DRIVER_VERSION, {}, 12);
    // The old device object answers with STATUS_INVALID_DEVICE_STATE, which maps to Win32 error
    // 22.
    EXPECT_EQ(r->status, status(STATUS_INVALID_DEVICE_STATE));
    EXPECT_EQ(platform::ntStatusToWin32Error(r->status), 22u);

    // 200 ms gives the device time to leave and enumerate again with the new firmware. That makes
    // two enumerations, each sending the same two messages.
    advanceMs(200);
    EXPECT_EQ(bus->enumerations(*z), 2);
    EXPECT_EQ(z->release(), 0x0018);
    EXPECT_EQ(z->serial(), u"ZT1-00042") << "the serial number patched into the image";
    EXPECT_EQ(state(*z), Kernel::eDeviceState::Started);
    EXPECT_EQ(writesOf(*z), writes) << "the new firmware gets no second download";
    EXPECT_EQ(z->messages(), (std::vector<Bytes>{{1}, {5, 0}, {1}, {5, 0}}));
    // The new device object did no download of its own.
    EXPECT_EQ(deviceObject(*z)->firmwareDownloaded(), false);
}

// Each case attaches a fresh 0x0017 device with its own serial number and checks the serial after
// the download. The detach and settle at the end of the loop leave the bus empty for the next
// case.
TEST_F(PowerUpTest, EachDownloadPatchesItsOwnCopyWithTheUnsignedSerialBytes) {
    struct Case {
        std::u16string serial;
        std::u16string expected;
    } cases[] = {
        {u"A1", u"A1"},
        {u"Z\u00e9-7", u"Z\u00e9-7"},  // a byte above 0x7F becomes U+00E9, not U+FFE9
        {u"", u""},
        {u"SECOND-UNIT", u"SECOND-UNIT"},
    };
    for (const Case& c : cases) {
        auto config = zentrelConfig(0x0017);
        config.serial = c.serial;
        auto z = attach(config);
        advanceMs(200);
        EXPECT_EQ(z->release(), 0x0018);
        EXPECT_EQ(z->serial(), c.expected);
        bus->detach(z);
        settle();
    }
}

// Each fault is set on the device before attach, so the power-up meets it. Clearing the output per
// case keeps one case's report from matching another.
TEST_F(PowerUpTest, FailuresOfThePowerUpAreReportedWithTheirStatusNames) {
    struct Case {
        const char* what;
        std::uint16_t productId;
        std::uint16_t release;
        void (*fault)(usbsim::Zentrel::tFaults&);
        const char* report;
    } cases[] = {
        {"another product", 0x0218, 0x0030, [](usbsim::Zentrel::tFaults&) {},
         "uploadFirmware() failed with status C000000D (INVALID_PARAMETER)!"},
        {"no features reply", ZT1_USB_PRODUCT_ID, 0x0017, [](usbsim::Zentrel::tFaults& f) { f.silentCodes = {1}; },
         "readDeviceFeatures() failed with status C00000B5 (IO_TIMEOUT)!"},
        {"a chunk that fails", ZT1_USB_PRODUCT_ID, 0x0017, [](usbsim::Zentrel::tFaults& f) { f.failFirmwareWrites = true; },
         "uploadFirmware() failed with status C0000001 (UNSUCCESSFUL)!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::kernel::testing::clearDebugOutput();
        auto config = zentrelConfig(c.release);
        config.productId = c.productId;
        auto z = std::make_shared<usbsim::Zentrel>(config);
        c.fault(z->faults());
        bus->attach(z);
        settle();
        EXPECT_NE(state(*z), Kernel::eDeviceState::Started);
        EXPECT_TRUE(Kernel::transport().interfaces().empty());
        EXPECT_TRUE(reported(c.report)) << platform::kernel::testing::debugOutput();
        EXPECT_EQ(z->messages().size(), 1u) << "only the features command went out";
        advanceMs(200);
        EXPECT_EQ(bus->enumerations(*z), 1) << "no download, no re-enumeration";
        bus->detach(z);
        settle();
    }
}

// The handle is opened before the detach. Afterwards the interface is gone and requests fail, but
// the handle can still be closed.
TEST_F(PowerUpTest, SurpriseRemovalReleasesTheDeviceObjectAndHandlesCloseLater) {
    auto z = attach();
    auto handle = open();
    ASSERT_TRUE(handle);
    bus->detach(z);
    settle();
    EXPECT_TRUE(Kernel::transport().interfaces().empty());
    auto r = control(*handle, IOCTL_USB_GET_DRIVER_VERSION, {}, 12);
    EXPECT_NE(r->status, 0u);
    handle->close();
}

// A device that gives no handshake at all fails each control transfer once the controller stops
// retrying: the start fails and says where, and no interface is served.
TEST_F(PowerUpTest, ADeviceThatNeverAnswersControlRequestsFailsTheStartAndSaysWhere) {
    auto silent = std::make_shared<usbsim::Zentrel>(zentrelConfig());
    silent->faults().controlNeverAnswers = true;
    bus->attach(silent);
    settle();
    EXPECT_NE(state(*silent), Kernel::eDeviceState::Started);
    EXPECT_TRUE(Kernel::transport().interfaces().empty());
    EXPECT_TRUE(reported("UsbTargetDeviceSelectConfig() failed with status C0000001 (UNSUCCESSFUL)!"))
        << platform::kernel::testing::debugOutput();
    bus->detach(silent);
    settle();
}

// With several devices on the bus, a failure report says which of them it is about: by its serial
// number once the driver read it.
TEST_F(PowerUpTest, FailureReportsNameTheirDevice) {
    // The second device has its own serial number and leaves the features request unanswered,
    // while the first starts normally.
    auto quiet = zentrelConfig();
    quiet.serial = u"ZT1-00043";
    auto healthy = attach();
    auto silent = std::make_shared<usbsim::Zentrel>(quiet);
    silent->faults().silentCodes = {1};  // the features request goes unanswered
    bus->attach(silent);
    // 1000 ms lets the unanswered features read time out.
    advanceMs(1000);
    EXPECT_EQ(state(*healthy), Kernel::eDeviceState::Started);
    const std::string log = platform::kernel::testing::debugOutput();
    EXPECT_NE(log.find("[ZT1-00043] QV::Movra::USBDevice::deviceD0Entry: readDeviceFeatures() failed with status "
                       "C00000B5 (IO_TIMEOUT)!\n"),
              std::string::npos)
        << log;
    // The healthy device produced no report at all.
    EXPECT_EQ(log.find("[ZT1-00042]"), std::string::npos) << log;
    // The walk jumps to the character after each newline and stops at log.size(). Every line must
    // open with a bracketed device name.
    for (std::size_t line = 0; line < log.size(); line = log.find('\n', line) + 1)
        EXPECT_EQ(log[line], '[') << "a report that names no device: " << log.substr(line, log.find('\n', line) - line);
}
