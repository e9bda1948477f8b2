/*
 * Parses raw driver replies held in byte buffers: UTF-16 string descriptors, batched event records
 * with a 64-bit stamp each, and packet streams with 12-byte headers. Each walker checks the bytes
 * left before each read, so a short or cut-off reply ends the walk early.
 */
#include "QV/Halbus2/DeviceData.h"

#include <algorithm>
#include <cstring>

namespace QV::Halbus2::DETAIL {
namespace {
constexpr std::size_t kPacketHeaderSize = 12;
constexpr std::uint8_t kTypeBD = 0xBD;
constexpr std::size_t kRecordHeaderSize = 12;
}  // namespace

bool parseStringDescriptor(const std::uint8_t* reply, std::size_t bytes, GP::String& text) {
    text.clear();
    if (bytes < 4) return false;
    // Both the stated length and the byte count are rounded down to even, so each pair read at
    // `at` and `at + 1` stays inside the reply; e.g. a stated 9 with 20 bytes read gives 8, three
    // units from offset 2.
    const std::size_t length = std::min<std::size_t>(reply[0] & ~1u, bytes & ~std::size_t(1));
    for (std::size_t at = 2; at < length; at += 2) {
        const char16_t unit = static_cast<char16_t>(reply[at] | reply[at + 1] << 8);
        if (unit == 0) break;
        text += unit;
    }
    return true;
}

void forEachEventRecord(const std::uint8_t* reply, std::size_t bytes, const EventVisitor& visit) {
    if (bytes < 4) return;
    std::uint32_t count;
    std::memcpy(&count, reply, 4);
    std::size_t at = 4;
    // The count in the reply is followed only while a whole 12-byte header of length and stamp
    // still fits in what is left.
    for (std::uint32_t i = 0; i < count && bytes - at >= kRecordHeaderSize; ++i) {
        std::uint32_t length;
        std::int64_t stamp;
        std::memcpy(&length, reply + at, 4);
        std::memcpy(&stamp, reply + at + 4, 8);
        at += kRecordHeaderSize;
        if (length > bytes - at) return;
        visit(reply + at, length, stamp);
        at += length;
    }
}

void walkPackets(const std::uint8_t* bytes, std::size_t length, const PacketVisitor& onPacket,
                 const PayloadVisitor& onBD) {
    std::size_t at = 0;
    while (length - at >= kPacketHeaderSize) {
        const std::uint8_t* packet = bytes + at;
        // Bytes 10 and 11 hold the little-endian payload length and byte 8 the type; a packet
        // claiming more than is left is cut to the rest, e.g. payload 100 with 40 bytes left gives
        // size 40.
        const std::size_t payload = static_cast<std::size_t>(packet[10] | packet[11] << 8);
        const std::size_t size = std::min(payload + kPacketHeaderSize, length - at);
        if (packet[8] == kTypeBD && onBD)
            onBD(packet + kPacketHeaderSize, size - kPacketHeaderSize);  // never past the bytes read
        else if (onPacket)
            onPacket(packet, size);
        else
            return;
        at += size;
    }
}

}  // namespace QV::Halbus2::DETAIL
