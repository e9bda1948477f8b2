#pragma once
// A HID device: identity from its HID attributes, input reports through a read loop.
#include "QV/GP/String.h"
#include "QV/Halbus2/USBDevice.h"

#include <cstdint>
#include <functional>

namespace QV::Halbus2 {

// An input report as the loop hands it on: its length, then the bytes (report id first).
struct tHIDReport {
    std::uint32_t length;
    std::uint8_t bytes[1];
};

class HIDDevice : public USBDevice {
public:
    class OSImpl;
    using ReportCallback = std::function<void(const tHIDReport& report, std::uint64_t ns)>;

    HIDDevice();
    ~HIDDevice() override;

    ReportCallback onReport;
};

bool readHIDIdentity(HANDLE device, USBDeviceInfo& info, bool withStrings);
bool readHIDPathIdentity(const GP::String& path, USBDeviceInfo& info, bool withStrings);

}  // namespace QV::Halbus2
