#pragma once
// What must hold for any bytes read as a hive's change log, shared by the fuzz target and the
// test that replays its corpus: replay applies whole, intact records only and never reads
// outside what it was given; it passes over damaged stretches only to records that verify, and
// each record it took encodes back to the same bytes; the hive it leaves writes out and reads back.
#include "RegistryLog.h"

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <vector>

namespace platform::DETAIL {

inline bool replaysSoundly(const std::uint8_t* data, std::size_t size, Hive& hive) {
    if (!isLogHeader(data, size)) return true;
    data += kLogHeaderSize;
    size -= kLogHeaderSize;
    const LogReplay replay = replayChanges(data, size, hive);
    if (replay.end > size) return false;
    // Walked again as replay took it: a damaged stretch where replay said, and records that
    // encode back to their bytes.
    std::size_t at = 0, damaged = 0, applied = 0, recordSize = 0;
    while (at < replay.end) {
        if (auto change = decodeChange(data + at, size - at, recordSize)) {
            if (encodeChange(*change) != std::vector<std::uint8_t>(data + at, data + at + recordSize)) return false;
            ++applied;
            at += recordSize;
            continue;
        }
        auto next = nextIntactRecord(data, size, at);
        if (damaged == replay.damaged.size() || replay.damaged[damaged] != at || !next || *next <= at) return false;
        ++damaged;
        at = *next;
    }
    // At most one more: damage after the last intact record.
    if (applied != replay.applied || replay.damaged.size() - damaged > 1) return false;
    if (damaged < replay.damaged.size() && replay.damaged.back() < replay.end) return false;
    Hive again;
    return parseHive(serializeHive(hive), again).empty() && again.size() == hive.size();
}

// A log whose records all carry a true size and checksum, made from arbitrary bytes (each
// record body is one byte giving its length, then that many bytes), so that the fuzzer reaches
// the decoding of record bodies rather than stopping at the checksum.
inline std::vector<std::uint8_t> sealedLog(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> log = logHeader();
    for (std::size_t at = 0; at < size;) {
        const std::size_t n = std::min<std::size_t>(data[at], size - at - 1);
        const std::uint8_t* body = data + at + 1;
        std::uint8_t head[8] = {std::uint8_t(n), std::uint8_t(n >> 8), 0, 0};
        const std::uint32_t sum = fnv1a(body, n, fnv1a(head, 4));
        for (int i = 0; i < 4; ++i) head[4 + i] = std::uint8_t(sum >> (8 * i));
        log.insert(log.end(), head, head + 8);
        log.insert(log.end(), body, body + n);
        at += 1 + n;
    }
    return log;
}

}  // namespace platform::DETAIL
