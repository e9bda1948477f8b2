// Identity of a device from its USB descriptors or its interface path. The descriptor requests
// are completed by the driver in its dispatch, so they are sent without OVERLAPPED.
#include "QV/Halbus2/USBDeviceInfo.h"

#include <windows.h>

#include "zt1usb.h"

#include <cstring>

namespace QV::Halbus2 {
namespace {

// A USB device descriptor is 18 bytes; a shorter reply counts as failure.
constexpr DWORD kDeviceDescriptorSize = 18;
// The length byte of a string descriptor is at most 255, so the length taken from reply[0] never
// reaches past this zeroed buffer.
constexpr DWORD kStringBufferSize = 258;

bool requestDescriptor(HANDLE device, std::uint8_t type, std::uint8_t index, void* output, DWORD outputSize,
                       DWORD& bytes) {
    // The block carries the descriptor type and index; type 1 asks for the device descriptor and
    // type 3 for a string descriptor.
    DescriptorRequestBlock request{0, type, index, 0};
    bytes = 0;
    return DeviceIoControl(device, IOCTL_USB_GET_DESCRIPTOR, &request, sizeof request, output, outputSize, &bytes,
                           nullptr) != FALSE;
}

std::uint16_t word(const std::uint8_t* bytes) { return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8); }

// Four characters from `at` as a hexadecimal number: '0'..'9' count 0..9 and every other
// character its code minus 87, so 'a'..'f' count 10..15; a zero character ends it early.
std::uint16_t hexField(const GP::String& path, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const char16_t c = path[i];
        if (c == 0) break;
        const int digit = (c >= u'0' && c <= u'9') ? c - u'0' : c - 87;
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return static_cast<std::uint16_t>(value);
}

std::uint16_t pathField(const GP::String& path, const char16_t* marker) {
    const std::size_t p = path.find(marker);
    // The marker is five characters and the value four after it, so p + 8 must still be inside the
    // path; e.g. "#vid_" found at 10 needs a size above 18.
    if (p == GP::String::npos || p + 8 >= path.size()) return 0;
    return hexField(path, p + 5);
}

}  // namespace

bool readStringDescriptor(HANDLE device, std::uint8_t index, GP::String& text) {
    text.clear();
    std::uint8_t reply[kStringBufferSize] = {};
    DWORD bytes = 0;
    if (!requestDescriptor(device, 3, index, reply, sizeof reply, bytes) || bytes < 4) return false;
    std::size_t length = reply[0] & ~1u;  // an odd length counts one byte less
    // The text is UTF-16LE from offset 2, ended by the stated length or the first zero unit.
    for (std::size_t at = 2; at < length; at += 2) {
        const char16_t unit = static_cast<char16_t>(reply[at] | reply[at + 1] << 8);
        if (unit == 0) break;
        text += unit;
    }
    return true;
}

bool readDescriptorIdentity(HANDLE device, USBDeviceInfo& info, bool withStrings) {
    if (device == INVALID_HANDLE_VALUE) return false;
    std::uint8_t descriptor[kDeviceDescriptorSize] = {};
    DWORD bytes = 0;
    if (!requestDescriptor(device, 1, 0, descriptor, sizeof descriptor, bytes) || bytes < kDeviceDescriptorSize)
        return false;
    // Offsets of the USB device descriptor: idVendor at 8, idProduct at 10, bcdDevice at 12, and
    // the string indices of manufacturer, product and serial number at 14, 15 and 16.
    info.vendorId = word(descriptor + 8);
    info.productId = word(descriptor + 10);
    info.release = word(descriptor + 12);
    if (withStrings) {
        struct Field {
            std::uint8_t index;
            GP::String& text;
        } fields[] = {{descriptor[15], info.product}, {descriptor[14], info.manufacturer},
                      {descriptor[16], info.serialNumber}};
        for (Field& f : fields) {
            f.text.clear();
            // Index 0 means the device has no such string, so the text stays empty; a failed
            // string read does not fail the identity.
            if (f.index != 0) readStringDescriptor(device, f.index, f.text);
        }
    }
    return true;
}

bool readPathIdentity(const GP::String& path, USBDeviceInfo& info, bool withStrings) {
    // The handle serves only the descriptor requests and is closed before returning, whatever they
    // answer.
    HANDLE device = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (device == INVALID_HANDLE_VALUE) return false;
    const bool read = readDescriptorIdentity(device, info, withStrings);
    CloseHandle(device);
    return read;
}

bool parsePathIdentity(const GP::String& path, USBDeviceInfo& info) {
    info.vendorId = pathField(path, u"#vid_");
    info.productId = pathField(path, u"&pid_");
    info.release = pathField(path, u"&rev_");
    return true;
}

bool readUSBPathIdentity(const GP::String& path, USBDeviceInfo& info, bool withStrings) {
    if (readPathIdentity(path, info, withStrings)) return true;
    // The path's ids are written even when strings were asked for, but the answer is then still
    // false, since no strings could be read.
    parsePathIdentity(path, info);
    return !withStrings;
}

}  // namespace QV::Halbus2
