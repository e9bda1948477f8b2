#include "QV/Halbus2/XMOSDevice.h"

#include "QV/GP/StopWatch.h"
#include "QV/Halbus2/DeviceData.h"
#include "USBDeviceOSImpl.h"

#include "zt1usb.h"

namespace QV::Halbus2 {
namespace {

constexpr DWORD kPacketBufferSize = 1024;

}  // namespace

class XMOSDevice::OSImpl : public USBDevice::OSImpl {
public:
    explicit OSImpl(XMOSDevice* owner) : USBDevice::OSImpl(owner) {}
    ~OSImpl() override {
        stopThread();
        onPacket = nullptr;
        onBD = nullptr;
    }

    void run() override {
        std::uint8_t buffer[kPacketBufferSize];
        while (!stopRequested()) {
            DWORD bytes = 0;
            const DWORD answer = deviceIoControl(IOCTL_USB_READ_PACKETS, nullptr, 0, buffer, sizeof buffer, &bytes,
                                                 INFINITE, abortEvent());
            if (answer == 0 && (onPacket || onBD))
                walk(buffer, bytes);
            else if (answer == ERROR_BAD_COMMAND || answer == ERROR_OPERATION_ABORTED)
                GP::sleep(500);
        }
        deviceIoControl(IOCTL_USB_CANCEL_EVENT_READS, nullptr, 0, nullptr, 0, nullptr, 0, nullptr);
        finished_.set();
    }

    void walk(const std::uint8_t* bytes, std::size_t length) {
        DETAIL::PacketVisitor packet;
        if (onPacket) packet = [this](const std::uint8_t* p, std::size_t) { onPacket(p); };
        DETAIL::walkPackets(bytes, length, packet, onBD);
    }

    PacketCallback onPacket;
    PayloadCallback onBD;
};

XMOSDevice::XMOSDevice() : USBDevice(new OSImpl(this), USBDeviceFilter::XMOS) {}

XMOSDevice::~XMOSDevice() = default;

void XMOSDevice::setCallbacks(PacketCallback onPacket, PayloadCallback onBD) {
    auto* impl = static_cast<OSImpl*>(this->impl());
    impl->onPacket = std::move(onPacket);
    impl->onBD = std::move(onBD);
}

}  // namespace QV::Halbus2
