#pragma once
// The virtual USB bus: a high-speed host controller on the process clock (1 ms frames of eight
// 125 us micro-frames) with the devices attached to it. Attaching reports a device to the
// kernel's Plug and Play manager; detaching is a surprise removal.
#include "platform/Clock.h"
#include "platform/kernel/Kernel.h"
#include "usbsim/DeviceModel.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace usbsim {

constexpr platform::Ticks kMicroframe = 1250;
constexpr platform::Ticks kFrame = 10000;

class Bus {
public:
    Bus();
    ~Bus();
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    void attach(std::shared_ptr<DeviceModel> device);
    void detach(const std::shared_ptr<DeviceModel>& device);

    // The host controller's 32-bit frame counter.
    std::uint32_t currentFrame() const;
    // The clock time at which a frame begins.
    platform::Ticks frameStart(std::uint32_t frame) const;

    // The Plug and Play id of the device's present attachment, 0 while it is not attached.
    platform::kernel::DeviceId deviceId(const DeviceModel& device) const;
    // The USB stack's side of the device's present attachment (null while not attached).
    std::shared_ptr<platform::kernel::UsbDevicePort> port(const DeviceModel& device) const;
    // The host controller finds the next `count` isochronous transfers on the endpoint too late
    // to schedule: they end with USBD_STATUS_BAD_START_FRAME.
    void lateStartFrames(const DeviceModel& device, std::uint8_t endpoint, int count);
    // How often the device has enumerated on this bus.
    int enumerations(const DeviceModel& device) const;

private:
    friend class DeviceModel;
    class Port;
    void sendIn(DeviceModel& device, std::uint8_t endpoint, std::vector<std::uint8_t> packet);
    void reenumerate(DeviceModel& device, platform::Ticks away);
    void connect(const std::shared_ptr<DeviceModel>& device);
    void disconnect(DeviceModel& device);

    platform::Ticks start_;
    // Guards the attachments: the test's thread attaches and detaches while the clock's thread
    // delivers device packets. Never held while Plug and Play runs.
    mutable std::recursive_mutex mutex_;
    struct Attachment {
        std::shared_ptr<DeviceModel> device;
        std::shared_ptr<Port> port;
        platform::kernel::DeviceId id = 0;
        int enumerations = 0;
    };
    std::map<const DeviceModel*, Attachment> attached_;
};

}  // namespace usbsim
