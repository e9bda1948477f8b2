#include "usbsim/usbsim.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace platform;
using platform::kernel::UsbSetupPacket;
using usbsim::Zentrel;

namespace {

class ZentrelTest : public ::testing::Test {
protected:
    void SetUp() override {
        Clock::setMode(ClockMode::Stepped);
        Zentrel::tConfig c;
        c.vendorId = 0x1234;
        c.productId = 0x0042;
        c.serial = u"ABC";
        zentrel = std::make_shared<Zentrel>(c);
        bus = std::make_unique<usbsim::Bus>();
        bus->attach(zentrel);
    }
    void TearDown() override {
        bus.reset();
        Clock::setMode(ClockMode::Real);
    }

    std::vector<std::uint8_t> getDescriptor(std::uint8_t type, std::uint8_t index, std::uint16_t language) {
        UsbSetupPacket s;
        s.bmRequestType = 0x80;
        s.bRequest = USB_REQUEST_GET_DESCRIPTOR;
        s.wValue = static_cast<std::uint16_t>(type << 8 | index);
        s.wIndex = language;
        s.wLength = 255;
        std::vector<std::uint8_t> data(255);
        auto r = zentrel->control(s, data.data());
        data.resize(USBD_SUCCESS(r.status) ? r.length : 0);
        return data;
    }

    USBD_STATUS load(std::uint16_t address, std::vector<std::uint8_t> data) {
        UsbSetupPacket s;
        s.bmRequestType = 0x40;
        s.bRequest = 0xA0;
        s.wValue = address;
        s.wLength = static_cast<std::uint16_t>(data.size());
        return zentrel->control(s, data.data()).status;
    }

    void selectSetting(std::uint8_t alternate) { selectSetting(*zentrel, alternate); }
    static void selectSetting(Zentrel& device, std::uint8_t alternate) {
        UsbSetupPacket s;
        s.bRequest = USB_REQUEST_SET_CONFIGURATION;
        s.wValue = 1;
        device.control(s, nullptr);
        s.bmRequestType = 0x01;
        s.bRequest = USB_REQUEST_SET_INTERFACE;
        s.wValue = alternate;
        device.control(s, nullptr);
    }

    std::shared_ptr<Zentrel> zentrel;
    std::unique_ptr<usbsim::Bus> bus;
};

std::vector<std::uint8_t> utf16(const std::u16string& text) {
    std::vector<std::uint8_t> bytes;
    for (char16_t c : text) {
        bytes.push_back(static_cast<std::uint8_t>(c));
        bytes.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return bytes;
}

}  // namespace

TEST_F(ZentrelTest, AnswersStringsAskedWithLanguageZero) {
    std::vector<std::uint8_t> serial = {8, 3};
    for (auto b : utf16(u"ABC")) serial.push_back(b);
    EXPECT_EQ(getDescriptor(USB_STRING_DESCRIPTOR_TYPE, 3, 0), serial);
    EXPECT_EQ(getDescriptor(USB_STRING_DESCRIPTOR_TYPE, 3, 0x0409), serial);
    EXPECT_EQ(getDescriptor(USB_DEVICE_DESCRIPTOR_TYPE, 0, 0).size(), 18u);
    EXPECT_EQ(getDescriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0).size(), 55u);
    EXPECT_TRUE(getDescriptor(USB_STRING_DESCRIPTOR_TYPE, 9, 0).empty());
}

TEST_F(ZentrelTest, ReleasingTheCpuAfterALoadReEnumeratesWithTheIdentityInRam) {
    // The image's descriptor table: a device descriptor of release 0x18, then strings 0 to 3.
    std::vector<std::uint8_t> table = {18, 1, 0, 2, 0xFF, 0, 0, 64, 0x34, 0x12, 0x42, 0, 0x18, 0, 1, 2, 3, 1};
    for (auto s : {std::u16string(u"\x0409"), std::u16string(u"Quorvane"), std::u16string(u"Zentrel"),
                   std::u16string(u"XYZ\0\0\0", 6)}) {
        table.push_back(static_cast<std::uint8_t>(2 + 2 * s.size()));
        table.push_back(3);
        for (auto b : utf16(s)) table.push_back(b);
    }
    EXPECT_EQ(load(usbsim::zentrel::kCpuControl, {1}), USBD_STATUS_SUCCESS);
    for (std::size_t at = 0; at < table.size(); at += 16)
        load(static_cast<std::uint16_t>(usbsim::zentrel::kDescriptorTable + at),
             std::vector<std::uint8_t>(table.begin() + static_cast<long>(at),
                                       table.begin() + static_cast<long>(std::min(at + 16, table.size()))));
    load(usbsim::zentrel::kCpuControl, {1});
    load(usbsim::zentrel::kCpuControl, {0});
    EXPECT_EQ(bus->enumerations(*zentrel), 1);
    Clock::advance(10 * kTicksPerMillisecond);
    EXPECT_FALSE(zentrel->attached()) << "off the bus while it restarts";
    Clock::advance(100 * kTicksPerMillisecond);
    EXPECT_TRUE(zentrel->attached());
    EXPECT_EQ(bus->enumerations(*zentrel), 2);
    EXPECT_EQ(zentrel->deviceDescriptor().bcdDevice, 0x18);
    EXPECT_EQ(zentrel->serial(), u"XYZ");
}

TEST_F(ZentrelTest, CommandsAreAnsweredOnTheControlInPipeAfterTheReplyDelay) {
    std::vector<std::vector<std::uint8_t>> packets;
    auto read = [&] {
        auto t = std::make_shared<platform::kernel::UsbTransfer>();
        t->kind = platform::kernel::UsbTransfer::eKind::Bulk;
        t->endpoint = 0x81;
        static std::uint8_t buffer[512];
        t->buffer = buffer;
        t->length = sizeof buffer;
        bus->port(*zentrel)->submit(t, [&packets, t] { packets.emplace_back(buffer, buffer + t->actualLength); });
    };
    std::uint8_t features = 1;
    EXPECT_EQ(zentrel->bulkOut(0x01, &features, 1), USBD_STATUS_STALL_PID) << "only alternate setting 1 has the pipes";
    selectSetting(1);
    read();
    EXPECT_EQ(zentrel->bulkOut(0x01, &features, 1), USBD_STATUS_SUCCESS);
    Clock::advance(kTicksPerMillisecond);
    EXPECT_TRUE(packets.empty());
    Clock::advance(2 * kTicksPerMillisecond);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].size(), 15u);
    EXPECT_EQ(packets[0][0], 1);

    struct Case {
        std::vector<std::uint8_t> message;
        std::vector<std::uint8_t> reply;
    } cases[] = {
        {{9, 1, 2, 112, 0, 1}, {9, 1}},    // start at 48 kHz
        {{9, 7, 2, 112, 0, 1}, {9, 0}},    // no such rate
        {{9, 255, 0, 0, 0, 1}, {9, 1}},    // stop
        {{13, 5}, {13, 5}},                // a command with reply echoes by default
    };
    for (const Case& c : cases) {
        packets.clear();
        read();
        zentrel->bulkOut(0x01, c.message.data(), static_cast<std::uint32_t>(c.message.size()));
        Clock::advance(5 * kTicksPerMillisecond);
        EXPECT_EQ(packets, (std::vector<std::vector<std::uint8_t>>{c.reply}));
    }
    zentrel->faults().silentCodes = {1};
    packets.clear();
    read();
    zentrel->bulkOut(0x01, &features, 1);
    Clock::advance(kTicksPerSecond);
    EXPECT_TRUE(packets.empty());
}

// A device that runs for weeks keeps a bounded history of what it was sent: the latest.
TEST_F(ZentrelTest, TheCommandsAndMidiSentAreKeptToTheLatestOnly) {
    selectSetting(1);
    const std::size_t sent = Zentrel::kKeptMessages + 3;
    for (std::size_t i = 0; i < sent; ++i) {
        const std::vector<std::uint8_t> midi{7, 0, 1, static_cast<std::uint8_t>(i)};
        zentrel->bulkOut(0x01, midi.data(), static_cast<std::uint32_t>(midi.size()));
    }
    for (const auto* history : {&zentrel->messages(), &zentrel->midiOut()}) {
        ASSERT_EQ(history->size(), Zentrel::kKeptMessages);
        EXPECT_EQ(history->front()[3], static_cast<std::uint8_t>(sent - Zentrel::kKeptMessages));
        EXPECT_EQ(history->back()[3], static_cast<std::uint8_t>(sent - 1));
    }
}

// A reply still on its way when the last owner drops the device (a test's unplug cycle, the host
// ending) is dropped with it: it must not reach a device that is gone (under AddressSanitizer a
// use after free, else undefined).
TEST_F(ZentrelTest, AReplyPendingWhenTheDeviceIsDroppedGoesWithIt) {
    auto alone = std::make_shared<Zentrel>(Zentrel::tConfig{});
    selectSetting(*alone, 1);
    std::uint8_t features = 1;
    ASSERT_EQ(alone->bulkOut(0x01, &features, 1), USBD_STATUS_SUCCESS);
    alone.reset();
    Clock::advance(5 * kTicksPerMillisecond);
}

// A host controller asks again for a control transfer the device NAKs: it completes once the
// device answers, and the NAKs are told once.
TEST_F(ZentrelTest, ANakedControlTransferCompletesOnceTheDeviceAnswers) {
    int told = 0;
    zentrel->setNakObserver([&told](const UsbSetupPacket&) { ++told; });
    zentrel->faults().controlNaks = true;
    auto t = std::make_shared<platform::kernel::UsbTransfer>();
    std::uint8_t status[2] = {0xFF, 0xFF};
    t->setup.bmRequestType = 0x80;
    t->setup.bRequest = USB_REQUEST_GET_STATUS;
    t->setup.wLength = 2;
    t->buffer = status;
    t->length = 2;
    bool done = false;
    bus->port(*zentrel)->submit(t, [&done] { done = true; });
    Clock::advance(50 * kTicksPerMillisecond);
    EXPECT_FALSE(done);
    EXPECT_EQ(told, 1);
    zentrel->faults().controlNaks = false;
    Clock::advance(2 * kTicksPerMillisecond);
    ASSERT_TRUE(done);
    EXPECT_EQ(t->status, USBD_STATUS_SUCCESS);
    EXPECT_EQ(t->actualLength, 2u);
    EXPECT_EQ(status[0], 0);
    EXPECT_EQ(told, 1);
}
