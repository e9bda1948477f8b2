/*
 * Describes which devices to look for and which device object to build for them. The interface
 * class comes either from one of two marker texts or from a GUID text parsed by COM.
 */
#include "QV/Halbus2/USBDeviceFilter.h"

#include "QV/GP/TextConversion.h"
#include "QV/Halbus2/FX2Device.h"
#include "QV/Halbus2/HIDDevice.h"
#include "QV/Halbus2/USBDevice.h"
#include "QV/Halbus2/XMOSDevice.h"

#include <objbase.h>
#include <windows.h>
#include <hidsdi.h>

#include <cstring>
#include <mutex>

namespace QV::Halbus2 {
namespace {

constexpr char kUsbMarker[] = "usb-guid-magic";
constexpr char kHidMarker[] = "hid-guid-magic";
// The length of each marker text.
constexpr std::size_t kMarkerLength = 14;

// The system's interface class of all USB devices.
constexpr GUID kUsbDeviceInterface = {0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};

bool isMarker(const std::string& text, const char* marker) {
    // The size is compared first, so longer or shorter texts are no marker.
    return text.size() == kMarkerLength && std::memcmp(text.data(), marker, kMarkerLength) == 0;
}

// Asked of the HID library once per process.
const GUID& hidInterface() {
    static GUID guid;
    static std::once_flag once;
    // call_once keeps concurrent first calls from racing.
    std::call_once(once, [] { HidD_GetHidGuid(&guid); });
    return guid;
}

}  // namespace

// Null texts become empty strings.
USBDeviceFilter::USBDeviceFilter(eDeviceType t, const char* guid, const char* className, std::uint16_t vendor,
                                 std::uint16_t product)
    : type(t),
      interfaceGuid(guid ? guid : ""),
      platformClassName(className ? className : ""),
      vendorId(vendor),
      productId(product) {}

USBDevice* USBDeviceFilter::createDevice() const {
    switch (type) {
    case USB: return new USBDevice;
    case FX2: return new FX2Device;
    case HID: return new HIDDevice;
    case XMOS: return new XMOSDevice;
    }
    // Reached for a type value outside the four kinds.
    return nullptr;
}

bool USBDeviceFilter::getInterfaceGuid(GUID& guid) const {
    if (isMarker(interfaceGuid, kUsbMarker)) {
        guid = kUsbDeviceInterface;
        return true;
    }
    if (isMarker(interfaceGuid, kHidMarker)) {
        guid = hidInterface();
        return true;
    }
    const GP::String wide = GP::widen(interfaceGuid);
    // Parses a braced GUID text; a text that is not a GUID gives false.
    return SUCCEEDED(CLSIDFromString(wide.c_str(), &guid));
}

}  // namespace QV::Halbus2
