#pragma once
// Where the Zentrel's firmware and its microcontroller keep what both sides must agree on: the
// firmware-load vendor request, the CPU control register, and the descriptor table that the
// running firmware enumerates with.
#include <cstdint>

namespace usbsim::zentrel {

constexpr std::uint8_t kFirmwareLoadRequest = 0xA0;  // vendor request: write RAM at wValue
constexpr std::uint16_t kCpuControl = 0xE600;         // CPUCS: 1 holds the CPU in reset, 0 runs it
constexpr std::uint32_t kRamSize = 0x10000;

// The descriptor table of the firmware: the 18-byte device descriptor, followed directly by the
// string descriptors 0 (languages), 1 (maker), 2 (product) and 3 (serial number).
constexpr std::uint16_t kDescriptorTable = 0x1E00;

// The serial number placeholder inside string descriptor 3 of the image, replaced by the host
// before the download: 16 UTF-16 characters.
constexpr char16_t kSerialPlaceholder[] = u"SN-XXXXXXXXXXXXX";
constexpr std::uint32_t kSerialCharacters = 16;

}  // namespace usbsim::zentrel
