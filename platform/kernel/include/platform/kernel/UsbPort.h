#pragma once
// The boundary between the kernel's USB stack and a bus: what a device on a bus offers the
// framework's USB target. The virtual bus (usbsim) implements it.
#include "usb.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::kernel {

struct UsbSetupPacket {
    std::uint8_t bmRequestType = 0;
    std::uint8_t bRequest = 0;
    std::uint16_t wValue = 0;
    std::uint16_t wIndex = 0;
    std::uint16_t wLength = 0;
};

struct UsbIsoPacket {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;  // on completion of an IN transfer: the bytes received
    USBD_STATUS status = USBD_STATUS_SUCCESS;
};

// One transfer on the bus. The buffer stays the submitter's until the transfer completes.
struct UsbTransfer {
    enum class eKind { Control, Bulk, Isochronous };
    eKind kind = eKind::Control;
    std::uint8_t endpoint = 0;  // with the direction bit; 0 for the default control pipe
    UsbSetupPacket setup;       // control transfers
    std::uint8_t* buffer = nullptr;
    std::uint32_t length = 0;
    std::uint32_t startFrame = 0;  // isochronous
    bool startAsap = false;
    std::vector<UsbIsoPacket> packets;
    // Results.
    USBD_STATUS status = USBD_STATUS_PENDING;
    std::uint32_t actualLength = 0;

    bool isIn() const {
        return kind == eKind::Control ? (setup.bmRequestType & 0x80) != 0 : (endpoint & 0x80) != 0;
    }
};

class UsbDevicePort {
public:
    virtual ~UsbDevicePort() = default;

    // As read at enumeration.
    virtual USB_DEVICE_DESCRIPTOR deviceDescriptor() = 0;
    virtual std::vector<std::uint8_t> configurationDescriptor() = 0;
    // Instance part of the device's identifiers (its serial number when it has one).
    virtual std::u16string instanceId() = 0;

    // Starts a transfer. done runs once, at dispatch level and never before submit returns,
    // with the transfer's status and lengths filled in.
    virtual void submit(std::shared_ptr<UsbTransfer> transfer, std::function<void()> done) = 0;
    // Asks to end a pending transfer early with USBD_STATUS_CANCELED.
    virtual void abort(const std::shared_ptr<UsbTransfer>& transfer) = 0;
    // The 1 ms frame counter of the host controller.
    virtual std::uint32_t currentFrame() = 0;
};

}  // namespace platform::kernel
