#pragma once
// A device filter names a kind of device to look for: the device class to create, the device
// interface class to search and the USB ids expected.
#include <windef.h>

#include <cstdint>
#include <string>

namespace QV::Halbus2 {

class USBDevice;

class USBDeviceFilter {
public:
    enum eDeviceType : std::int32_t { USB = 0, FX2 = 1, HID = 2, XMOS = 3 };

    USBDeviceFilter() = default;
    // A null text becomes an empty one.
    USBDeviceFilter(eDeviceType type, const char* interfaceGuid, const char* platformClassName,
                    std::uint16_t vendorId, std::uint16_t productId);

    // A new device object of the filter's type, owned by the caller; null for an unknown type.
    USBDevice* createDevice() const;
    // The interface class: the system's USB or HID class for the markers "usb-guid-magic" and
    // "hid-guid-magic", else the GUID text parsed; false when the text is no GUID.
    bool getInterfaceGuid(GUID& guid) const;

    eDeviceType type = USB;
    std::string interfaceGuid;      // registry form with braces, or a marker
    std::string platformClassName;  // the driver class on another system; carried only
    std::uint16_t vendorId = 0;     // 0: any vendor
    std::uint16_t productId = 0;    // 0: any product
};

// The maker's device models, one filter each; nothing in the control panel reads it.
struct DeviceModel {
    const char* shortName;
    const char* longName;
    const USBDeviceFilter* filter;
    std::uint32_t reserved;
};
extern const DeviceModel DeviceModelTable[];
extern const std::size_t DeviceModelCount;

}  // namespace QV::Halbus2
