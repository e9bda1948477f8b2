// The firmware download: the image the driver carries goes into the FX2's RAM by the
// firmware-load vendor request while its CPU is held in reset.
#include "USBDevice.h"

#include "../src/Lib.h"

#include <cstring>

namespace QV::Movra {
namespace {

constexpr UCHAR kFirmwareLoad = 0xA0;
constexpr USHORT kCpuControl = 0xE600;
// The carried header holds the vendor id, product id, image version and image length, each as a
// little-endian 32-bit value. The image follows the header.
constexpr ULONG kHeaderSize = 16;
// These bytes at the start of the image come before the first load record and are not sent.
constexpr ULONG kLoadHeaderSize = 8;
// The largest number of bytes one firmware-load request carries.
constexpr ULONG kChunk = 16;
constexpr ULONG kPlaceholderBytes = 32;
constexpr UCHAR kPlaceholder[kPlaceholderBytes] = {'S', 0, 'N', 0, '-', 0, 'X', 0, 'X', 0, 'X', 0, 'X', 0, 'X', 0,
                                                   'X', 0, 'X', 0, 'X', 0, 'X', 0, 'X', 0, 'X', 0, 'X', 0, 'X', 0};

ULONG le32(const UCHAR* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<ULONG>(p[3]) << 24); }
USHORT be16(const UCHAR* p) { return static_cast<USHORT>((p[0] << 8) | p[1]); }

// Writes the device's serial number over the placeholder: each byte of the 16-byte field
// becomes one character, its byte value unsigned.
void patchSerialNumber(UCHAR* image, ULONG length, const char* serial) {
    // Only the first match is patched, and serial is read for 16 bytes.
    for (ULONG at = 0; at + 2 * kPlaceholderBytes <= length; ++at) {
        if (std::memcmp(image + at, kPlaceholder, kPlaceholderBytes) != 0) continue;
        for (ULONG i = 0; i < kPlaceholderBytes / 2; ++i) {
            image[at + 2 * i] = static_cast<UCHAR>(serial[i]);
            image[at + 2 * i + 1] = 0;
        }
        return;
    }
}

}  // namespace

const UCHAR* USBDevice::getFirmwareImage() { return nullptr; }

// Sends a host-to-device vendor request whose wValue is the target address. A short transfer
// counts as a failure.
NTSTATUS USBDevice::writeFirmwareChunk(USHORT address, const UCHAR* data, ULONG length) {
    ControlTransferBlock block = {};
    block.direction = 0;
    block.requestType = 2;
    block.recipient = 0;
    block.bRequest = kFirmwareLoad;
    block.wValue = address;
    block.wIndex = 0;
    block.wLength = static_cast<USHORT>(length);
    ULONG transferred = 0;
    NTSTATUS status = sendControlTransfer(block, const_cast<UCHAR*>(data), &transferred);
    if (!NT_SUCCESS(status)) return status;
    return transferred == length ? STATUS_SUCCESS : STATUS_DEVICE_DATA_ERROR;
}

NTSTATUS USBDevice::uploadFirmware() {
    // Cleared first, so a failed or skipped download leaves it at 0.
    firmwareDownloaded_ = 0;
    const UCHAR* header = getFirmwareImage();
    // No carried image means there is nothing to download, which counts as success.
    if (!header) return STATUS_SUCCESS;
    // An image for another vendor or product is refused. An image that is not newer than the
    // device's bcdDevice is not sent.
    if (le32(header) != deviceDescriptor_.idVendor || le32(header + 4) != deviceDescriptor_.idProduct)
        return STATUS_INVALID_PARAMETER;
    if (le32(header + 8) <= deviceDescriptor_.bcdDevice) return STATUS_SUCCESS;
    const ULONG length = le32(header + 12);
    if (length < kLoadHeaderSize) return STATUS_INVALID_PARAMETER;

    // Each download patches its own copy: the carried image stays as it was for the next unit.
    auto* image = static_cast<UCHAR*>(DRV::allocate(length));
    if (!image) return STATUS_INSUFFICIENT_RESOURCES;
    std::memcpy(image, header + kHeaderSize, length);
    patchSerialNumber(image, length, serialNumber_);

    static const UCHAR hold[1] = {1}, run[1] = {0};
    NTSTATUS status = writeFirmwareChunk(kCpuControl, hold, 1);
    ULONG at = kLoadHeaderSize;
    // Each record is a big-endian length, a big-endian load address, then the bytes. The walk
    // needs at least 14 bytes left, and it stops at a length with the top bit set or one that runs
    // past the image.
    while (NT_SUCCESS(status) && length >= 13 && at < length - 13) {
        const USHORT recordLength = be16(image + at);
        const USHORT address = be16(image + at + 2);
        if ((recordLength & 0x8000) || at + 4 + recordLength > length) break;
        // Each record goes in 16-byte pieces: 40 bytes at address A become writes of 16, 16 and 8
        // bytes at A, A+16 and A+32.
        for (ULONG offset = 0; NT_SUCCESS(status) && offset < recordLength; offset += kChunk) {
            const ULONG n = recordLength - offset < kChunk ? recordLength - offset : kChunk;
            status = writeFirmwareChunk(static_cast<USHORT>(address + offset), image + at + 4 + offset, n);
        }
        at += 4 + recordLength;
    }
    // The CPU is held once more and then released to run the loaded code.
    if (NT_SUCCESS(status)) status = writeFirmwareChunk(kCpuControl, hold, 1);
    if (NT_SUCCESS(status)) status = writeFirmwareChunk(kCpuControl, run, 1);
    DRV::release(image);
    if (!NT_SUCCESS(status)) {
        report("QV::Movra::USBDevice::uploadFirmware: writeFirmwareChunk() failed with status %X (%s)!\n", status,
                    DRV::getStatusName(status));
        return status;
    }
    // Set only after a full download. ioDeviceControl refuses every request while it is set.
    firmwareDownloaded_ = 1;
    return STATUS_SUCCESS;
}

}  // namespace QV::Movra
