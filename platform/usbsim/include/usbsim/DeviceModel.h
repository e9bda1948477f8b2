#pragma once
// A device on the virtual bus: its descriptors, its answers to control and bulk transfers, and
// the packets it sends on its IN endpoints.
#include "platform/Clock.h"
#include "platform/kernel/UsbPort.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace usbsim {

class Bus;

// A control request as a log names it: "SET_CONFIGURATION (00 09 0001 0000 0000)", the setup
// packet's fields in hexadecimal after the standard request's name, or after "vendor request"
// or "class request".
std::string controlRequestName(const platform::kernel::UsbSetupPacket& setup);

class DeviceModel : public std::enable_shared_from_this<DeviceModel> {
public:
    virtual ~DeviceModel() = default;

    virtual USB_DEVICE_DESCRIPTOR deviceDescriptor() = 0;
    virtual std::vector<std::uint8_t> configurationDescriptor() = 0;
    virtual std::u16string instanceId() = 0;

    struct ControlResult {
        USBD_STATUS status = USBD_STATUS_SUCCESS;
        std::uint32_t length = 0;  // bytes transferred
        bool answered = true;      // false: the transfer never ends unless cancelled
    };
    // A control transfer; data holds setup.wLength bytes (to send, or to fill for IN).
    virtual ControlResult control(const platform::kernel::UsbSetupPacket& setup, std::uint8_t* data) = 0;
    // A transfer on a bulk OUT endpoint.
    virtual USBD_STATUS bulkOut(std::uint8_t endpoint, const std::uint8_t* data, std::uint32_t length) = 0;
    // An isochronous transfer when its last micro-frame has passed: fill the packets of an IN
    // transfer (lengths and statuses), take the data of an OUT one.
    virtual void isochronous(platform::kernel::UsbTransfer& transfer);

    // Whether the device takes part in the bus at the moment.
    bool attached() const { return bus_ != nullptr; }

protected:
    // Queues a packet on an IN endpoint; it completes the oldest read waiting there.
    void sendIn(std::uint8_t endpoint, std::vector<std::uint8_t> packet);
    // The device leaves the bus (as on a reset of its controller) and comes back after a while,
    // enumerating with whatever descriptors it has by then.
    void reenumerate(platform::Ticks away);
    // Runs fn at `due` on the clock if the device is still there then: an answer scheduled
    // before its last owner dropped it (an unplug cycle, the host ending) goes with it.
    void scheduleWhileAlive(platform::Ticks due, std::function<void()> fn);

private:
    friend class Bus;

// A control request as a log names it: "SET_CONFIGURATION (00 09 0001 0000 0000)", the setup
// packet's fields in hexadecimal after the standard request's name, or after "vendor request"
// or "class request".
std::string controlRequestName(const platform::kernel::UsbSetupPacket& setup);
    Bus* bus_ = nullptr;
};

}  // namespace usbsim
