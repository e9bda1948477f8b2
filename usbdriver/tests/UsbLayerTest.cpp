#include "ZentrelFixture.h"

using platform::kernel::Kernel;

using UsbLayerTest = DriverTest;

TEST_F(UsbLayerTest, TheSerialNumberIsKeptUpToThirtyCharacters) {
    struct Case {
        std::u16string serial;
        const char* kept;
    } cases[] = {
        {std::u16string(30, u'S'), "SSSSSSSSSSSSSSSSSSSSSSSSSSSSSS"},
        {std::u16string(31, u'S'), ""},
        {u"", ""},
    };
    for (const Case& c : cases) {
        auto config = zentrelConfig();
        config.serial = c.serial;
        auto z = attach(config);
        ASSERT_EQ(state(*z), Kernel::eDeviceState::Started);
        EXPECT_STREQ(deviceObject(*z)->serialNumber(), c.kept);
        bus->detach(z);
        settle();
    }
}

TEST_F(UsbLayerTest, AMissingBulkPipeFailsPrepareHardware) {
    auto config = zentrelConfig();
    for (std::uint8_t missing : {0x81, 0x01}) {
        platform::kernel::testing::clearDebugOutput();
        config.omittedEndpoints.assign(1, missing);
        auto z = attach(config);
        EXPECT_NE(state(*z), Kernel::eDeviceState::Started);
        EXPECT_TRUE(z->messages().empty());
        EXPECT_TRUE(reported(missing == 0x81 ? "findPipe(0x81) failed!" : "findPipe(0x01) failed!"));
        bus->detach(z);
        settle();
    }
    config.omittedEndpoints = {0x82, 0x06};
    auto z = attach(config);
    EXPECT_EQ(state(*z), Kernel::eDeviceState::Started) << "without audio pipes the device still starts";
}

TEST_F(UsbLayerTest, DescriptorsAndControlTransfersFromUserMode) {
    auto z = attach();
    auto handle = open();
    // The device descriptor comes from the cache, cut to the output.
    auto cached = control(*handle, IOCTL_USB_GET_DESCRIPTOR, {0, 0, 0, 0, 1, 0, 0, 0}, 10);
    EXPECT_EQ(cached->bytes, 10u);
    EXPECT_EQ(Bytes(cached->output.begin(), cached->output.begin() + 2), (Bytes{18, 1}));
    auto serial = control(*handle, IOCTL_USB_GET_DESCRIPTOR, {0, 0, 0, 0, 3, 3, 0, 0}, 64);
    EXPECT_EQ(serial->bytes, 20u);
    EXPECT_EQ(serial->output[2], 'Z');

    struct Case {
        Bytes block;
        std::uint32_t status;
    } cases[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}, status(STATUS_INVALID_PARAMETER)},  // standard
        {{0, 2, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}, status(STATUS_INVALID_PARAMETER)},  // recipient 4
        {{0, 2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 8, 0, 1, 2, 3, 4}, status(STATUS_INVALID_BUFFER_SIZE)},
        {{0, 2, 0, 0, 0, 0, 0, 0, 0, 0x42, 0, 0, 0, 0, 0, 0}, status(STATUS_UNSUCCESSFUL)},  // the device stalls
    };
    for (const Case& c : cases) EXPECT_EQ(control(*handle, IOCTL_USB_CONTROL_TRANSFER, c.block)->status, c.status);
    handle.reset();
}

TEST_F(UsbLayerTest, AsynchronousWritesOfNothingAreRefused) {
    auto z = attach();
    QV::ZT1::Device* device = deviceObject(*z);
    UCHAR byte = 0;
    const std::size_t before = z->messages().size();
    EXPECT_EQ(device->sendMIDIMessage(&byte, 0), STATUS_INVALID_PARAMETER);
    advanceMs(5);
    EXPECT_EQ(z->messages().size(), before);
}
