/*
 * Checks that host records survive encoding and reading. Records passed through encode and fed to
 * a Reader come back as the same variant alternatives with the same fields. Malformed headers or
 * payloads leave the reader with no record and failed() set. A record still missing its last byte
 * yields nothing, and is not an error, until that byte arrives. The helpers build raw headers by
 * hand so each malformed case can set one field to a value encode would never produce.
 */
#include "platform/HostRecords.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace platform::wire;

namespace {

// Lays out a 12-byte header by memcpy, so each field is in the host's byte order: magic in bytes
// 0–3, version in 4–5, type in 6–7 and payload length in 8–11.
std::vector<std::uint8_t> header(std::uint32_t magic, std::uint16_t version, std::uint16_t type, std::uint32_t length) {
    std::vector<std::uint8_t> h(12);
    std::memcpy(h.data(), &magic, 4);
    std::memcpy(h.data() + 4, &version, 2);
    std::memcpy(h.data() + 6, &type, 2);
    std::memcpy(h.data() + 8, &length, 4);
    return h;
}

// Appends the payload after the header; the header's length field is not updated, so each case
// states the length it wants the reader to see.
std::vector<std::uint8_t> withPayload(std::vector<std::uint8_t> h, std::initializer_list<std::uint8_t> payload) {
    h.insert(h.end(), payload);
    return h;
}

}  // namespace

TEST(HostWireTest, EveryKindOfRecordRoundTripsThroughASplitStream) {
    Control control;
    control.id = 0x1122334455667788ull;
    control.code = 0x80892804;
    control.outputLength = 12;
    control.input = {1, 2, 3};
    InterfaceList list;
    list.interfaces = {{platform::Guid{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}}, u"\\\\?\\usb#a"}, {{}, u"b"}};
    Completed done;
    done.id = 7;
    done.status = 0xC0000120;
    done.bytesReturned = 2;
    done.output = {9, 8};
    Command command;
    command.text = "unplug 1";
    Open open;
    open.interface = {{}, u"\\\\?\\usb#a"};
    open.access = 0x80000000;

    const ResolveMemory askMemory{3, 0x7F0000010000ull, 3112};
    const MemoryResolved memory{3, 0, 0x123};

    std::vector<std::uint8_t> stream;
    // Each record is copied into the HostRecord variant, and their encodings are joined back to
    // back into one stream in this order.
    for (const HostRecord& m : std::vector<HostRecord>{control, list, done, command, open, askMemory, memory}) {
        auto r = encode(m);
        stream.insert(stream.end(), r.begin(), r.end());
    }
    Reader<HostRecord> reader;
    std::vector<HostRecord> got;
    // A record can be split at any byte, so the reader must keep partial input between feed calls;
    // next() is drained after every byte so nothing is left queued.
    for (std::uint8_t byte : stream) {  // one byte at a time: every record is split
        reader.feed(&byte, 1);
        while (auto m = reader.next()) got.push_back(*m);
    }
    // Records come back in the order sent, so index 5 must be ResolveMemory and 6 MemoryResolved;
    // a different alternative would make std::get throw and fail the test.
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(std::get<ResolveMemory>(got[5]).address, askMemory.address);
    EXPECT_EQ(std::get<ResolveMemory>(got[5]).length, 3112u);
    EXPECT_EQ(std::get<MemoryResolved>(got[6]).offset, 0x123u);
    EXPECT_FALSE(reader.failed());
    EXPECT_EQ(std::get<Control>(got[0]).id, control.id);
    EXPECT_EQ(std::get<Control>(got[0]).code, control.code);
    EXPECT_EQ(std::get<Control>(got[0]).outputLength, 12u);
    EXPECT_EQ(std::get<Control>(got[0]).input, control.input);
    ASSERT_EQ(std::get<InterfaceList>(got[1]).interfaces.size(), 2u);
    EXPECT_EQ(std::get<InterfaceList>(got[1]).interfaces[0].path, u"\\\\?\\usb#a");
    EXPECT_TRUE(std::get<InterfaceList>(got[1]).interfaces[0].classGuid == list.interfaces[0].classGuid);
    EXPECT_EQ(std::get<Completed>(got[2]).status, 0xC0000120u);
    EXPECT_EQ(std::get<Completed>(got[2]).output, done.output);
    EXPECT_EQ(std::get<Command>(got[3]).text, "unplug 1");
    EXPECT_EQ(std::get<Open>(got[4]).interface.path, u"\\\\?\\usb#a");
    EXPECT_EQ(std::get<Open>(got[4]).access, 0x80000000u);
}

// Each of these poisons the reader: the connection it came from is closed.
TEST(HostWireTest, MalformedRecordsAreRefused) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    // Each case is a single buffer with exactly one fault in an otherwise well-formed header or
    // payload, named by what so a failure tells which check let it through.
    const std::vector<Case> cases = {
        {"bad magic", header(0x12345678, kVersion, 1, 0)},
        {"other version", header(kMagic, 2, 1, 0)},
        {"unknown type", header(kMagic, kVersion, 0x7FFF, 0)},
        {"type zero", header(kMagic, kVersion, 0, 0)},
        {"length beyond the limit", header(kMagic, kVersion, 7, kMaxPayload + 65)},
        {"payload longer than its contents", withPayload(header(kMagic, kVersion, 9, 9), {1, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"payload shorter than a field", withPayload(header(kMagic, kVersion, 6, 2), {0, 0})},
        {"input blob longer than the payload",
         withPayload(header(kMagic, kVersion, 7, 20), {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0, 0, 0})},
        {"output bytes beyond bytes returned",
         withPayload(header(kMagic, kVersion, 8, 17), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 5})},
        {"interface count beyond the payload", withPayload(header(kMagic, kVersion, 2, 4), {0xFF, 0xFF, 0xFF, 0x7F})},
        {"path longer than the payload",
         withPayload(header(kMagic, kVersion, 5, 20), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0, 0})},
    };
    // A fresh reader per case keeps one case's failure from deciding the next.
    for (const auto& c : cases) {
        Reader<HostRecord> reader;
        reader.feed(c.bytes.data(), c.bytes.size());
        EXPECT_FALSE(reader.next()) << c.what;
        EXPECT_TRUE(reader.failed()) << c.what;
    }
}

TEST(HostWireTest, AnIncompleteRecordWaitsForTheRest) {
    Cancel cancel;
    cancel.id = 3;
    auto record = encode(cancel);
    Reader<HostRecord> reader;
    // All but the last byte: next() must return nothing while failed() stays false, since a short
    // buffer only means more is coming.
    reader.feed(record.data(), record.size() - 1);
    EXPECT_FALSE(reader.next());
    EXPECT_FALSE(reader.failed());
    // The final byte completes the record, and the next call to next() returns it.
    reader.feed(record.data() + record.size() - 1, 1);
    auto m = reader.next();
    ASSERT_TRUE(m);
    EXPECT_EQ(std::get<Cancel>(*m).id, 3u);
}
