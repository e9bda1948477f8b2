/*
 * An XMOS device whose thread keeps reading batches of packets from the driver. It splits each
 * batch into packets for the callbacks set by setCallbacks: packets of type 0xBD go to the payload
 * callback, and other packets go to the packet callback. stopThread ends the read loop through the
 * stop flag and the abort event.
 */
#include "QV/Halbus2/XMOSDevice.h"

#include "QV/GP/StopWatch.h"
#include "USBDeviceOSImpl.h"

#include "zt1usb.h"

namespace QV::Halbus2 {
namespace {

constexpr std::size_t kHeaderSize = 12;
constexpr std::uint8_t kTypeBD = 0xBD;
constexpr DWORD kPacketBufferSize = 1024;

}  // namespace

class XMOSDevice::OSImpl : public USBDevice::OSImpl {
public:
    explicit OSImpl(XMOSDevice* owner) : USBDevice::OSImpl(owner) {}
    // The thread is stopped first so that run no longer calls the callbacks as they are cleared.
    ~OSImpl() override {
        stopThread();
        onPacket = nullptr;
        onBD = nullptr;
    }

    void run() override {
        std::uint8_t buffer[kPacketBufferSize];
        while (!stopRequested()) {
            DWORD bytes = 0;
            // It waits without a timeout; only the abort event ends a pending read.
            const DWORD answer = deviceIoControl(IOCTL_USB_READ_PACKETS, nullptr, 0, buffer, sizeof buffer, &bytes,
                                                 INFINITE, abortEvent());
            if (answer == 0 && (onPacket || onBD))
                walk(buffer, bytes);
            else if (answer == ERROR_BAD_COMMAND || answer == ERROR_OPERATION_ABORTED)
                GP::sleep(500);
        }
        // Pending reads are cancelled once the loop ends, and finished_ then tells stopThread it
        // is done.
        deviceIoControl(IOCTL_USB_CANCEL_EVENT_READS, nullptr, 0, nullptr, 0, nullptr, 0, nullptr);
        finished_.set();
    }

    // Packets of a 12-byte header (type at 8, payload length at 10-11) and their payload; a
    // packet that claims more than is left is cut to what is left.
    void walk(const std::uint8_t* bytes, std::size_t length) {
        std::size_t at = 0;
        while (length - at >= kHeaderSize) {
            const std::uint8_t* packet = bytes + at;
            // Little-endian length: claimed 100 with 18 bytes left gives size 18 and a payload of
            // 6.
            const std::size_t payload = static_cast<std::size_t>(packet[10] | packet[11] << 8);
            const std::size_t size = std::min(payload + kHeaderSize, length - at);
            if (packet[8] == kTypeBD && onBD)
                onBD(packet + kHeaderSize, size - kHeaderSize);  // never past the bytes read
            else if (onPacket)
                onPacket(packet);
            else
                return;
            at += size;
        }
    }

    PacketCallback onPacket;
    PayloadCallback onBD;
};

XMOSDevice::XMOSDevice() : USBDevice(new OSImpl(this), USBDeviceFilter::XMOS) {}

XMOSDevice::~XMOSDevice() = default;

void XMOSDevice::setCallbacks(PacketCallback onPacket, PayloadCallback onBD) {
    // The cast holds because the constructor gives USBDevice an XMOSDevice::OSImpl.
    auto* impl = static_cast<OSImpl*>(this->impl());
    impl->onPacket = std::move(onPacket);
    impl->onBD = std::move(onBD);
}

}  // namespace QV::Halbus2
