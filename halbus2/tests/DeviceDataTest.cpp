// Batches of events and packets as a device's driver delivers them; lengths that claim more
// than was received are cut.
#include "QV/Halbus2/DeviceData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace QV::Halbus2::DETAIL;
using Bytes = std::vector<std::uint8_t>;

namespace {

void put32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put64(Bytes& b, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
Bytes packet(std::uint8_t type, std::uint16_t claimed, std::size_t payload) {
    Bytes p(12, 0);
    p[8] = type;
    p[10] = static_cast<std::uint8_t>(claimed);
    p[11] = static_cast<std::uint8_t>(claimed >> 8);
    p.insert(p.end(), payload, 0xAA);
    return p;
}

TEST(DeviceDataTest, EventRecordsAsFarAsTheBytesReach) {
    Bytes batch;
    put32(batch, 3);
    put32(batch, 2);
    put64(batch, 1000);
    batch.insert(batch.end(), {3, 7});
    put32(batch, 1);
    put64(batch, 2000);
    batch.push_back(4);
    put32(batch, 50);  // claims more than follows
    put64(batch, 3000);
    batch.push_back(6);
    std::vector<std::pair<std::size_t, std::int64_t>> seen;
    forEachEventRecord(batch.data(), batch.size(), [&](const std::uint8_t*, std::size_t n, std::int64_t stamp) {
        seen.emplace_back(n, stamp);
    });
    EXPECT_EQ(seen, (std::vector<std::pair<std::size_t, std::int64_t>>{{2, 1000}, {1, 2000}}));
    forEachEventRecord(batch.data(), 3, [&](const std::uint8_t*, std::size_t, std::int64_t) { ADD_FAILURE(); });
}

TEST(DeviceDataTest, PacketsAreCutToTheBytesLeft) {
    Bytes batch = packet(0x01, 4, 4);
    Bytes second = packet(0xBD, 100, 6);  // claims 100 payload bytes, 6 follow
    batch.insert(batch.end(), second.begin(), second.end());
    std::vector<std::size_t> packets, payloads;
    walkPackets(batch.data(), batch.size(), [&](const std::uint8_t*, std::size_t n) { packets.push_back(n); },
                [&](const std::uint8_t*, std::size_t n) { payloads.push_back(n); });
    EXPECT_EQ(packets, std::vector<std::size_t>{16});
    EXPECT_EQ(payloads, std::vector<std::size_t>{6});
    // Without the payload visitor the 0xBD packet goes to the packet visitor, cut as well.
    packets.clear();
    walkPackets(batch.data(), batch.size(), [&](const std::uint8_t*, std::size_t n) { packets.push_back(n); }, nullptr);
    EXPECT_EQ(packets, (std::vector<std::size_t>{16, 18}));
    // Without a packet visitor the walk ends at the first other packet.
    payloads.clear();
    Bytes reversed = second;
    reversed.resize(18);
    reversed[10] = 6;
    reversed[11] = 0;
    Bytes plain = packet(0x01, 0, 0);
    reversed.insert(reversed.end(), plain.begin(), plain.end());
    reversed.insert(reversed.end(), second.begin(), second.begin() + 18);
    walkPackets(reversed.data(), reversed.size(), nullptr, [&](const std::uint8_t*, std::size_t n) { payloads.push_back(n); });
    EXPECT_EQ(payloads, std::vector<std::size_t>{6});
}

}  // namespace
