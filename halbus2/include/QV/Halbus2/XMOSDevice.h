#pragma once
// A device whose driver delivers batches of packets; its read loop hands them to callbacks.
#include "QV/Halbus2/USBDevice.h"

#include <cstdint>
#include <functional>

namespace QV::Halbus2 {

class XMOSDevice : public USBDevice {
public:
    class OSImpl;
    using PacketCallback = std::function<void(const std::uint8_t* packet)>;
    using PayloadCallback = std::function<void(const std::uint8_t* payload, std::size_t length)>;

    XMOSDevice();
    ~XMOSDevice() override;

    void setCallbacks(PacketCallback onPacket, PayloadCallback onBD);
};

}  // namespace QV::Halbus2
