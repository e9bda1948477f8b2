// Device filters, the model table and the discovery of the driver's interfaces: the present
// ones at the start, then arrivals and removals through the library's device notifications.
#include "DriverFixture.h"

#include "QV/GP/TextEditing.h"
#include "QV/Halbus2/FX2Device.h"
#include "QV/Halbus2/HIDDevice.h"
#include "QV/Halbus2/USBDeviceFactory.h"
#include "QV/Halbus2/USBDeviceFilter.h"
#include "QV/Halbus2/XMOSDevice.h"

#include <cstring>
#include <string>

using namespace QV::Halbus2;
using namespace halbus2test;

namespace {

// Linear search; a missing row throws, which fails the test that asked.
const USBDeviceFilter& zentrelRow() {
    for (std::size_t i = 0; i < DeviceModelCount; ++i)
        if (std::string(DeviceModelTable[i].shortName) == "ZT1") return *DeviceModelTable[i].filter;
    throw std::runtime_error("no ZT1 row");
}

// Folds ASCII letters only.
std::u16string upper(std::u16string s) {
    for (char16_t& c : s)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    return s;
}

TEST(DeviceFilterTest, BuildsTheDeviceObjectOfItsKind) {
    USBDeviceFilter empty(USBDeviceFilter::USB, nullptr, nullptr, 0, 0);
    EXPECT_TRUE(empty.interfaceGuid.empty());
    EXPECT_TRUE(empty.platformClassName.empty());
    struct Case {
        int type;
        USBDeviceFilter::eDeviceType kind;
        bool made;
    } cases[] = {{0, USBDeviceFilter::USB, true}, {1, USBDeviceFilter::FX2, true},
                 {2, USBDeviceFilter::HID, true}, {3, USBDeviceFilter::XMOS, true},
                 {4, USBDeviceFilter::USB, false}};
    for (const Case& c : cases) {
        USBDeviceFilter f;
        f.type = static_cast<USBDeviceFilter::eDeviceType>(c.type);
        std::unique_ptr<USBDevice> device(f.createDevice());
        EXPECT_EQ(device != nullptr, c.made) << c.type;
        if (device) {
            EXPECT_EQ(device->type(), c.kind);
        }
    }
    // The driver's row builds an FX2 device.
    EXPECT_NE(dynamic_cast<FX2Device*>(std::unique_ptr<USBDevice>(zentrelRow().createDevice()).get()), nullptr);
}

TEST(DeviceFilterTest, InterfaceClassesOfMarkersAndGuidTexts) {
    struct Case {
        const char* text;
        bool ok;
        std::uint32_t data1;
    } cases[] = {
        {"usb-guid-magic", true, 0xA5DCBF10},
        {"hid-guid-magic", true, 0x4D1E55B2},
        {"{F7C134DF-3B50-47d8-BBAC-269099DCCC7C}", true, 0xF7C134DF},
        {"usb-guid-magic ", false, 0},  // a longer text is no marker, and no GUID
        {"usb-guid-magi", false, 0},
        {"not a guid", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        USBDeviceFilter f(USBDeviceFilter::USB, c.text, nullptr, 0, 0);
        GUID g{};
        EXPECT_EQ(f.getInterfaceGuid(g), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(g.Data1, c.data1) << c.text;
        }
    }
}

TEST(DeviceFilterTest, TheZentrelRowNamesTheDriversInterface) {
    const USBDeviceFilter& row = zentrelRow();
    EXPECT_EQ(row.type, USBDeviceFilter::FX2);
    EXPECT_EQ(row.platformClassName, "de_movra_driver_QVUSBAudioDevice");
    EXPECT_EQ(row.vendorId, ZT1_USB_VENDOR_ID);
    EXPECT_EQ(row.productId, ZT1_USB_PRODUCT_ID);
    GUID g{};
    ASSERT_TRUE(row.getInterfaceGuid(g));
    EXPECT_EQ(std::memcmp(&g, &GUID_DEVINTERFACE_ZT1, sizeof g), 0);
    USBDeviceFilter copy;
    copy = row;
    // Self-assignment must keep the text.
    copy = copy;
    EXPECT_EQ(copy.interfaceGuid, row.interfaceGuid);
}

class DiscoveryTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        // Each report is logged with + or - and the lower-cased path carried by the handle.
        factory.setCallbacks([this](const USBDeviceOSHandle& h, const USBDeviceFilter&) { log.push_back(u"+" + h.path); },
                             [this](const USBDeviceOSHandle& h, const USBDeviceFilter&) { log.push_back(u"-" + h.path); });
    }
    // The factory leaves the notification list before the fixture detaches devices and stops the
    // library.
    void beforeTeardown() override { factory.stop(); }
    USBDeviceFactory factory;
    std::vector<std::u16string> log;
};

TEST_P(DiscoveryTest, ReportsPresentInterfacesThenArrivalsAndRemovals) {
    const int first = attach();
    ASSERT_TRUE(factory.start(zentrelRow(), true));
    ASSERT_EQ(listedPaths().size(), 1u);
    const std::u16string path1 = listedPaths()[0];
    EXPECT_EQ(log, std::vector<std::u16string>{u"+" + path1});

    // A second start lists again but registers for notifications once.
    ASSERT_TRUE(factory.start(zentrelRow(), true));
    log.clear();
    const int second = attach();
    std::u16string path2;
    for (auto& p : listedPaths())
        if (p != path1) path2 = p;
    detach(first);
    detach(second);
    // Each removal is reported because both paths were reported on arrival.
    EXPECT_EQ(log, (std::vector<std::u16string>{u"+" + path2, u"-" + path1, u"-" + path2}));

    // After stop nothing is reported.
    log.clear();
    // stop clears the known paths and removes the listener, so the next attach reaches no
    // callback.
    factory.stop();
    attach();
    EXPECT_TRUE(log.empty());
}

TEST_P(DiscoveryTest, PathsInAnyLetterCaseAreOneDevice) {
    attach();
    ASSERT_TRUE(factory.start(zentrelRow(), true));
    const std::u16string path = listedPaths()[0];
    log.clear();
    platform::Guid g;
    std::memcpy(&g, &GUID_DEVINTERFACE_ZT1, sizeof g);
    // The upper-case spelling folds to the known key, and the handle carries that lower-cased key.
    platform::testing::deviceInterfaceChange(false, g, upper(path));
    EXPECT_EQ(log, std::vector<std::u16string>{u"-" + path});
    // Known no longer: a second removal reports nothing.
    platform::testing::deviceInterfaceChange(false, g, path);
    EXPECT_EQ(log.size(), 1u);
}

TEST_P(DiscoveryTest, AnInterfaceThatDoesNotOpenIsRememberedButNotReported) {
    ASSERT_TRUE(factory.start(zentrelRow(), true));
    platform::Guid g;
    std::memcpy(&g, &GUID_DEVINTERFACE_ZT1, sizeof g);
    const std::u16string gone = u"\\\\?\\usb#vid_2f5c&pid_0217#gone#{f7c134df-3b50-47d8-bbac-269099dccc7c}";
    // This path fails to open: its arrival is recorded as not reported, and its removal erases it
    // without a callback.
    platform::testing::deviceInterfaceChange(true, g, gone);
    platform::testing::deviceInterfaceChange(false, g, gone);
    EXPECT_TRUE(log.empty());
}

TEST_P(DiscoveryTest, MarkerFiltersCompareIds) {
    // The USB class of every device is not served here; a filter for it lists nothing.
    USBDeviceFilter usb(USBDeviceFilter::USB, "usb-guid-magic", nullptr, ZT1_USB_VENDOR_ID, 0x1100);
    attach();
    // start succeeds because the class list opens, even though no interface is reported.
    EXPECT_TRUE(factory.start(usb, true));
    EXPECT_TRUE(log.empty());
    // Arrivals of the class are checked by their ids; product 0x1100 also takes 0x1101.
    GUID usbClass{};
    usb.getInterfaceGuid(usbClass);
    platform::Guid g;
    std::memcpy(&g, &usbClass, sizeof g);
    struct Case {
        const char16_t* path;
        bool reported;
    } cases[] = {
        {u"\\\\?\\usb#vid_2f5c&pid_1101#a#{a5dcbf10-6530-11d2-901f-00c04fb951ed}", true},
        {u"\\\\?\\usb#vid_2f5c&pid_1100#b#{a5dcbf10-6530-11d2-901f-00c04fb951ed}", true},
        {u"\\\\?\\usb#vid_2f5c&pid_1102#c#{a5dcbf10-6530-11d2-901f-00c04fb951ed}", false},
        {u"\\\\?\\usb#vid_1234&pid_1100#d#{a5dcbf10-6530-11d2-901f-00c04fb951ed}", false},
    };
    for (const Case& c : cases) {
        log.clear();
        platform::testing::deviceInterfaceChange(true, g, c.path);
        EXPECT_EQ(log.size(), c.reported ? 1u : 0u) << std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path));
    }
}

TEST_P(DiscoveryTest, AFilterWithoutAGuidListsNothing) {
    attach();
    // getInterfaceGuid fails, so enumerate returns before it lists anything or registers a
    // listener.
    EXPECT_FALSE(factory.start(USBDeviceFilter(USBDeviceFilter::FX2, "no guid", nullptr, 0, 0), true));
    EXPECT_FALSE(factory.isStarted());
    EXPECT_TRUE(log.empty());
}

ZT_TEST_DRIVER_PLACES(DiscoveryTest);

}  // namespace
