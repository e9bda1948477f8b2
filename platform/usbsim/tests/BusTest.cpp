#include "usbsim/usbsim.h"

#include <gtest/gtest.h>

using namespace platform;
using platform::kernel::UsbTransfer;

namespace {

// A device that answers every control transfer and takes every bulk write.
class PlainDevice : public usbsim::DeviceModel {
public:
    USB_DEVICE_DESCRIPTOR deviceDescriptor() override {
        USB_DEVICE_DESCRIPTOR d{};
        d.bLength = 18;
        d.bDescriptorType = USB_DEVICE_DESCRIPTOR_TYPE;
        return d;
    }
    std::vector<std::uint8_t> configurationDescriptor() override { return {9, 2, 9, 0, 0, 1, 0, 0x80, 50}; }
    std::u16string instanceId() override { return u"1"; }
    ControlResult control(const platform::kernel::UsbSetupPacket&, std::uint8_t*) override { return {}; }
    USBD_STATUS bulkOut(std::uint8_t, const std::uint8_t*, std::uint32_t) override { return USBD_STATUS_SUCCESS; }
    using DeviceModel::sendIn;
};

class BusTest : public ::testing::Test {
protected:
    void SetUp() override {
        Clock::setMode(ClockMode::Stepped);
        bus = std::make_unique<usbsim::Bus>();
        device = std::make_shared<PlainDevice>();
        bus->attach(device);
        port = bus->port(*device);
    }
    void TearDown() override {
        bus.reset();
        Clock::setMode(ClockMode::Real);
    }

    struct Submitted {
        std::shared_ptr<UsbTransfer> transfer = std::make_shared<UsbTransfer>();
        Ticks endedAt = 0;
    };
    std::shared_ptr<Submitted> submit(UsbTransfer t) {
        auto s = std::make_shared<Submitted>();
        *s->transfer = std::move(t);
        port->submit(s->transfer, [s] { s->endedAt = Clock::now(); });
        return s;
    }
    static UsbTransfer isochronousIn(std::uint32_t startFrame, int packets) {
        UsbTransfer t;
        t.kind = UsbTransfer::eKind::Isochronous;
        t.endpoint = 0x82;
        t.startFrame = startFrame;
        t.packets.resize(static_cast<std::size_t>(packets));
        return t;
    }

    std::unique_ptr<usbsim::Bus> bus;
    std::shared_ptr<PlainDevice> device;
    std::shared_ptr<platform::kernel::UsbDevicePort> port;
};

}  // namespace

TEST_F(BusTest, FramesCountMillisecondsAndTransfersEndOnMicroframeBoundaries) {
    const Ticks t0 = Clock::now();
    EXPECT_EQ(port->currentFrame(), 0u);
    Clock::advance(3 * kTicksPerMillisecond + 300);
    EXPECT_EQ(port->currentFrame(), 3u);
    UsbTransfer control;
    auto c = submit(control);
    Clock::advance(kTicksPerMillisecond);
    EXPECT_EQ(c->transfer->status, USBD_STATUS_SUCCESS);
    EXPECT_EQ(c->endedAt, t0 + 3 * kTicksPerMillisecond + usbsim::kMicroframe * 1);
}

TEST_F(BusTest, IsochronousTransfersRunInTheirFramesAndALateStartFrameFails) {
    const Ticks t0 = Clock::now();
    auto good = submit(isochronousIn(5, 16));  // frames 5 and 6
    auto late = submit(isochronousIn(0, 8));
    Clock::advance(10 * kTicksPerMillisecond);
    EXPECT_EQ(good->transfer->status, USBD_STATUS_SUCCESS);
    EXPECT_EQ(good->endedAt, t0 + 7 * kTicksPerMillisecond);
    EXPECT_EQ(late->transfer->status, USBD_STATUS_BAD_START_FRAME);
    EXPECT_EQ(late->transfer->packets[0].status, USBD_STATUS_BAD_START_FRAME);
}

TEST_F(BusTest, ReadsWaitForDataAndEndCancelledOrGone) {
    UsbTransfer read;
    read.kind = UsbTransfer::eKind::Bulk;
    read.endpoint = 0x81;
    std::uint8_t buffer[4];
    read.buffer = buffer;
    read.length = 4;
    auto a = submit(read), b = submit(read), c = submit(read);
    device->sendIn(0x81, {1, 2, 3});
    port->abort(b->transfer);
    Clock::advance(kTicksPerMillisecond);
    EXPECT_EQ(a->transfer->status, USBD_STATUS_SUCCESS);
    EXPECT_EQ(a->transfer->actualLength, 3u);
    EXPECT_EQ(b->transfer->status, USBD_STATUS_CANCELED);
    EXPECT_EQ(c->transfer->status, USBD_STATUS_PENDING);
    bus->detach(device);
    Clock::advance(0);
    EXPECT_EQ(c->transfer->status, USBD_STATUS_DEVICE_GONE);
}
