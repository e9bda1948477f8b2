// Identity from an interface path and from string descriptors.
#include "DriverFixture.h"

#include "QV/Halbus2/USBDevice.h"
#include "QV/Halbus2/USBDeviceInfo.h"

using namespace QV::Halbus2;
using namespace halbus2test;

namespace {

// Each field starts at 0x5555, so an expected 0 shows the parse wrote zero rather than leaving it.
// Every path, even the empty one, is expected to parse as true; a truncated pid leaves product 0,
// and upper-case markers give no ids.
TEST(PathIdentityTest, ReadsTheIdsAfterTheirMarkers) {
    struct Case {
        const char16_t* path;
        std::uint16_t vendor, product, release;
    } cases[] = {
        {u"\\\\?\\usb#vid_abcd&pid_1234#5&1#{guid}", 0xabcd, 0x1234, 0},
        {u"\\\\?\\usb#vid_2f5c&pid_0217&rev_0018#x", 0x2f5c, 0x0217, 0x0018},
        {u"\\\\?\\usb#vid_2f5c&pid_02", 0x2f5c, 0, 0},  // its four digits would pass the end
        {u"\\\\?\\USB#VID_2F5C&PID_0217#x", 0, 0, 0},    // markers are lower case
        {u"", 0, 0, 0},
    };
    for (const Case& c : cases) {
        USBDeviceInfo info;
        info.vendorId = info.productId = info.release = 0x5555;
        EXPECT_TRUE(parsePathIdentity(c.path, info));
        EXPECT_EQ(info.vendorId, c.vendor);
        EXPECT_EQ(info.productId, c.product);
        EXPECT_EQ(info.release, c.release);
    }
}

// One Zentrel is attached and its first listed path opened for overlapped read and write; the
// handle is closed in beforeTeardown.
class StringDescriptorTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        if (HasFatalFailure()) return;  // no driver to attach to
        attach();
        path = listedPaths().at(0);
        handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    }
    void beforeTeardown() override { CloseHandle(handle); }
    std::u16string path;
    HANDLE handle = nullptr;
};

// Reading with true fills the serial number from the device's string descriptors; reading by path
// with false still gives the product id but leaves the product string empty.
TEST_P(StringDescriptorTest, ReadsTheDevicesStrings) {
    USBDeviceInfo info;
    ASSERT_TRUE(readDescriptorIdentity(handle, info, true));
    EXPECT_EQ(info.serialNumber, u"ZT1-00042");
    USBDeviceInfo bare;
    ASSERT_TRUE(readPathIdentity(path, bare, false));
    EXPECT_EQ(bare.productId, ZT1_USB_PRODUCT_ID);
    EXPECT_TRUE(bare.product.empty());
}

// Byte 0 of each reply is the descriptor's length, byte 1 its type; the text is (length - 2) / 2
// UTF-16 units, ending early at a zero unit. Length 11 gives 4 units, "abcd", and the 'e' past
// them is ignored. A failed read is expected to replace "old" with empty text.
TEST_P(StringDescriptorTest, TakesTheCodeUnitsTheLengthCovers) {
    struct Case {
        Bytes reply;
        bool ok;
        std::u16string text;
    } cases[] = {
        {{10, 3, 'a', 0, 'b', 0, 'c', 0, 'd', 0, 'e', 0}, true, u"abcd"},
        {{11, 3, 'a', 0, 'b', 0, 'c', 0, 'd', 0, 'e', 0}, true, u"abcd"},  // an odd length
        {{10, 3, 'a', 0, 0, 0, 'c', 0}, true, u"a"},                        // a zero ends it
        {{2, 3, 'a', 0}, true, u""},
        {{10, 3, 'a'}, false, u""},                                         // fewer than 4 bytes
    };
    for (const Case& c : cases) {
        engine.answerBytes(IOCTL_USB_GET_DESCRIPTOR, c.reply);
        std::u16string text = u"old";
        EXPECT_EQ(readStringDescriptor(handle, 2, text), c.ok);
        EXPECT_EQ(text, c.text);
    }
}

// Runs this fixture's tests with each driver place as the parameter.
ZT_TEST_DRIVER_PLACES(StringDescriptorTest);

}  // namespace
