// The maker's device models. The searches by interface class and vendor come first; the
// Zentrel is the eighth row. Rows of models this system does not know are left out.
#include "QV/Halbus2/USBDeviceFilter.h"

#include "zt1usb.h"

namespace QV::Halbus2 {
namespace {

const USBDeviceFilter kUsbDevices(USBDeviceFilter::USB, "usb-guid-magic", "IOUSBDevice", 0, 0);
const USBDeviceFilter kHidDevices(USBDeviceFilter::HID, "hid-guid-magic", "IOHIDDevice", 0, 0);
const USBDeviceFilter kMakerUsbDevices(USBDeviceFilter::USB, "usb-guid-magic", "IOUSBDevice", ZT1_USB_VENDOR_ID, 0);
const USBDeviceFilter kMakerHidDevices(USBDeviceFilter::HID, "hid-guid-magic", "IOHIDDevice", ZT1_USB_VENDOR_ID, 0);
const USBDeviceFilter kZentrel(USBDeviceFilter::FX2, "{F7C134DF-3B50-47d8-BBAC-269099DCCC7C}",
                               "de_movra_driver_QVUSBAudioDevice", ZT1_USB_VENDOR_ID, ZT1_USB_PRODUCT_ID);

}  // namespace

const DeviceModel DeviceModelTable[] = {
    {"USB", "USB Devices", &kUsbDevices, 0},
    {"HID", "HID Devices", &kHidDevices, 0},
    {"QVUSB", "QV USB Devices", &kMakerUsbDevices, 0},
    {"QVHID", "QV HID Devices", &kMakerHidDevices, 0},
    {"ZT1", "Zentrel", &kZentrel, 0},
};
const std::size_t DeviceModelCount = sizeof DeviceModelTable / sizeof DeviceModelTable[0];

}  // namespace QV::Halbus2
