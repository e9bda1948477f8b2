#pragma once
// Readers of what a device sends: string descriptors, batches of time-stamped events and
// batches of packets. Every length in the data is checked against the bytes received.
#include "QV/GP/String.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace QV::Halbus2::DETAIL {

// A string descriptor reply: the UTF-16 units from byte 2 up to its length byte (an odd length
// counts one less), ending at a zero unit. False for fewer than 4 bytes.
bool parseStringDescriptor(const std::uint8_t* reply, std::size_t bytes, GP::String& text);

// A batch of events: a 32-bit count, then records of {32-bit length n, 64-bit stamp, n bytes},
// as far as the bytes reach.
using EventVisitor = std::function<void(const std::uint8_t* event, std::size_t length, std::int64_t stamp)>;
void forEachEventRecord(const std::uint8_t* reply, std::size_t bytes, const EventVisitor& visit);

// A batch of packets, each a 12-byte header (type at 8, payload length at 10-11) and its payload,
// cut to the bytes left. Packets of type 0xBD go to onBD when it is set (with the payload), the
// others to onPacket (with the whole packet); without onPacket the walk ends there.
using PacketVisitor = std::function<void(const std::uint8_t* packet, std::size_t size)>;
using PayloadVisitor = std::function<void(const std::uint8_t* payload, std::size_t length)>;
void walkPackets(const std::uint8_t* bytes, std::size_t length, const PacketVisitor& onPacket,
                 const PayloadVisitor& onBD);

}  // namespace QV::Halbus2::DETAIL
