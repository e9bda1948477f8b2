#pragma once
// The change log kept beside a hive image, so that a write costs what it changes rather than
// what the hive holds. The file is "ZTHLOG01" followed by records, each the 32-bit size of its
// body, the FNV-1a checksum of that size and the body, then the body: the kind of change, the
// key path, and for values the name (and for a set, the type and the data). The checksum covers
// the size as well as the body, so each record verifies on its own, without the ones before it.
//
// A record cut short at the end is a writer killed while appending: it is not applied, and the
// hive stays as it was before that change. A record that fails to verify but is followed by
// records that do is damage: replay goes on at the next offset from which a whole record
// verifies (the damaged record's own size cannot be trusted, as the damage may be in it), so
// only the damaged changes are lost.
//
// Every change is absolute (this key exists, this value is that, this value is gone), so
// replaying a log over an image that already holds its changes changes nothing: a fold that
// replaced the image but was stopped before it emptied the log loses nothing and doubles nothing.
#include "HiveFormat.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::DETAIL {

struct RegistryChange {
    enum class Kind : std::uint32_t { CreateKey = 1, SetValue = 2, DeleteValue = 3 };
    Kind kind = Kind::CreateKey;
    std::u16string path;  // normalized, in the case the caller wrote it
    std::u16string name;
    RegistryValue value;
};

constexpr std::size_t kLogHeaderSize = 8;
std::vector<std::uint8_t> logHeader();
bool isLogHeader(const std::uint8_t* data, std::size_t size);

std::vector<std::uint8_t> encodeChange(const RegistryChange& change);
// The change whose record starts at data, and the record's size; nothing when the bytes do not
// hold a whole, intact record.
std::optional<RegistryChange> decodeChange(const std::uint8_t* data, std::size_t size, std::size_t& recordSize);

// Applies a change as its write did: a key with its missing parents, a value (keeping the case
// of an existing value's name), or a value's removal.
void applyChange(const RegistryChange& change, Hive& hive);

// The offset of the first whole, intact record after `from`, if any.
std::optional<std::size_t> nextIntactRecord(const std::uint8_t* data, std::size_t size, std::size_t from);

// What a replay found, in offsets from the start of the records.
struct LogReplay {
    std::size_t end = 0;      // the end of the last whole, intact record
    std::size_t applied = 0;  // records applied
    std::vector<std::size_t> damaged;  // where each damaged stretch followed by intact records starts
};

// Applies the whole, intact records in data (which follow the header) in order, passing over
// damaged stretches; what lies after the last intact record is a record cut short.
LogReplay replayChanges(const std::uint8_t* data, std::size_t size, Hive& hive);

}  // namespace platform::DETAIL
