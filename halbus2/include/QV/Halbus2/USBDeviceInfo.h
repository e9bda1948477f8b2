#pragma once
// A device's identity, and how it is read: from the USB descriptors through an opened handle,
// or from the ids written into a device interface path.
#include "QV/GP/String.h"

#include <windef.h>

#include <cstdint>

namespace QV::Halbus2 {

struct USBDeviceInfo {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t release = 0;  // bcdDevice
    GP::String manufacturer;
    GP::String product;
    GP::String serialNumber;
};

// The device descriptor (and, withStrings, the product, manufacturer and serial strings)
// through the driver's descriptor request.
bool readDescriptorIdentity(HANDLE device, USBDeviceInfo& info, bool withStrings);
bool readStringDescriptor(HANDLE device, std::uint8_t index, GP::String& text);
// Opens the path for the descriptors, and closes it again.
bool readPathIdentity(const GP::String& path, USBDeviceInfo& info, bool withStrings);
// The ids after "#vid_", "&pid_" and "&rev_" in a (lower-case) path; a missing one is 0.
bool parsePathIdentity(const GP::String& path, USBDeviceInfo& info);
// readPathIdentity, else the ids in the path when no strings are asked for.
bool readUSBPathIdentity(const GP::String& path, USBDeviceInfo& info, bool withStrings);

}  // namespace QV::Halbus2
