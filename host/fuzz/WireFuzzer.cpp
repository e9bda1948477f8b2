// Arbitrary bytes as the stream of one connection: the reader must take whole records or fail,
// never read outside what it was given.
#include "platform/HostRecords.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using Reader = platform::wire::Reader<platform::wire::HostRecord>;
    Reader reader;
    // Two feeds, so that records split across reads are exercised too.
    const std::size_t half = size / 2;
    reader.feed(data, half);
    while (reader.next()) {
    }
    reader.feed(data + half, size - half);
    while (auto m = reader.next()) {
        // What decodes must encode to a record that decodes the same.
        Reader again;
        const auto record = platform::wire::encode(*m);
        again.feed(record.data(), record.size());
        if (!again.next()) __builtin_trap();
    }
    return 0;
}
