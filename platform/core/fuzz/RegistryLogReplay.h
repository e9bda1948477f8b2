#pragma once
// What must hold for any bytes read as a hive's change log, shared by the fuzz target and the
// test that replays its corpus: replay applies whole, intact records only and never reads
// outside what it was given; each record it took encodes back to the same bytes; the hive it
// leaves writes out and reads back.
#include "RegistryLog.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::DETAIL {

inline bool replaysSoundly(const std::uint8_t* data, std::size_t size, Hive& hive) {
    if (!isLogHeader(data, size)) return true;
    data += kLogHeaderSize;
    size -= kLogHeaderSize;
    const std::size_t used = replayChanges(data, size, hive);
    if (used > size) return false;
    std::size_t recordSize = 0;
    for (std::size_t at = 0; at < used; at += recordSize) {
        auto change = decodeChange(data + at, used - at, recordSize);
        if (!change || encodeChange(*change) != std::vector<std::uint8_t>(data + at, data + at + recordSize))
            return false;
    }
    Hive again;
    return parseHive(serializeHive(hive), again).empty() && again.size() == hive.size();
}

}  // namespace platform::DETAIL
