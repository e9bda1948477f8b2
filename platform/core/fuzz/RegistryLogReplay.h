#pragma once
// What must hold for any bytes read as a hive's change log, shared by the fuzz target and the
// test that replays its corpus: replay takes whole records that verify, in the order of the file
// and never overlapping, and never reads outside what it was given; in a log of the current form
// their numbers rise, by no more than the records that fit in a gap, and each gap is told as
// damage where it starts; a log of the earlier form is taken up to its first damage and no
// further; each record taken encodes back to the same bytes; the hive it leaves writes out and
// reads back. The same bytes read as a hive image are checked too (readsImageSoundly).
#include "RecordSeal.h"
#include "RegistryLog.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::DETAIL {

inline bool replaysSoundly(const std::uint8_t* data, std::size_t size, Hive& hive) {
    const auto header = readLogHeader(data, size);
    if (!header) {
        // Bytes that are no log of a form this build reads may name a newer one, and only by its name.
        const std::string newer = newerLogForm(data, size);
        return newer.empty() || (newer.size() == 8 && newer.compare(0, 6, "ZTHLOG") == 0);
    }
    const LogForm* form = &header->form;
    data += form->headerSize();
    size -= form->headerSize();
    struct Taken {
        std::size_t at, end;
        std::uint32_t sequence;
    };
    std::vector<Taken> taken;
    bool encodesBack = true;
    const LogReplay replay = replayChanges(data, size, *form, 0, [&](std::size_t at, const LogRecord& record) {
        applyChange(record.change, hive);
        taken.push_back({at, at + record.size, record.sequence});
        if (at + record.size > size) {
            encodesBack = false;
            return;
        }
        const std::vector<std::uint8_t> bytes(data + at, data + at + record.size);
        if (form->version == 1) {
            auto again = decodeRecord(bytes.data(), bytes.size(), *form);
            encodesBack = encodesBack && again && again->size == bytes.size();
        } else {
            encodesBack = encodesBack && encodeChange(record.change, form->salt, record.sequence) == bytes;
        }
    });
    if (!encodesBack || replay.end > size || replay.applied != taken.size()) return false;
    if (replay.end != (taken.empty() ? 0 : taken.back().end)) return false;
    if (!std::is_sorted(replay.damaged.begin(), replay.damaged.end())) return false;
    std::size_t end = 0, damaged = 0;
    std::uint32_t sequence = 0;
    for (const Taken& t : taken) {
        if (form->version != 1 && (t.sequence <= sequence || t.sequence - sequence - 1 > (t.at - end) / 24)) return false;
        if (t.at != end) {
            // A gap: told where it starts, and only in a log of the current form.
            if (form->version == 1 || t.at < end || damaged == replay.damaged.size() || replay.damaged[damaged] != end)
                return false;
            ++damaged;
        }
        end = t.end;
        sequence = t.sequence;
    }
    // At most one more: damage after the last record taken, where it ends.
    if (replay.damaged.size() - damaged > 1 || (damaged < replay.damaged.size() && replay.damaged.back() != end))
        return false;
    Hive again;
    LogTie tie;
    return parseHive(serializeHive(hive, LogTie{true, form->salt, 0}), again, tie).empty() && again.size() == hive.size() &&
           tie.log == form->salt;
}

// A log of the earlier form whose records all carry a true size and checksum, made from
// arbitrary bytes (each record body is one byte giving its length, then that many bytes), so
// that the fuzzer reaches the decoding of record bodies rather than stopping at the checksum.
inline std::vector<std::uint8_t> sealedEarlierLog(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> log = {'Z', 'T', 'H', 'L', 'O', 'G', '0', '1'};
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

// A log of the current form made the same way, each record numbered on from the one before by
// its second byte modulo 4 (0: the same number again; 2 or 3: numbers skipped), sealed with a
// true seal, so that the fuzzer reaches the numbering rules too.
inline std::vector<std::uint8_t> sealedLog(const std::uint8_t* data, std::size_t size) {
    constexpr std::uint64_t salt = 0x5eed5eed5eed5eedull;
    std::vector<std::uint8_t> log = logHeader(salt);
    std::uint32_t sequence = 0;
    for (std::size_t at = 0; at + 1 < size;) {
        const std::size_t n = std::min<std::size_t>(data[at], size - at - 2);
        sequence += data[at + 1] % 4;
        const std::uint8_t* body = data + at + 2;
        std::vector<std::uint8_t> record = {std::uint8_t(n), std::uint8_t(n >> 8), 0, 0};
        for (int i = 0; i < 4; ++i) record.push_back(std::uint8_t(sequence >> (8 * i)));
        record.insert(record.end(), body, body + n);
        const std::uint64_t seal = sealOf(salt, record.data(), record.size());
        for (int i = 0; i < 8; ++i) record.push_back(std::uint8_t(seal >> (8 * i)));
        log.insert(log.end(), record.begin(), record.end());
        at += 2 + n;
    }
    return log;
}

// What must hold for any bytes read as a hive image: a newer form is named only by a name of that
// form, never for an image this build reads, nor for one whose name alone is damaged; what an
// image whose name alone is damaged is read to hold is what it holds under the name of its form,
// and a whole image reads so too; and what a damaged image is read to say of its log is what the
// image says when it is whole.
inline bool readsImageSoundly(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    Hive hive;
    LogTie tie;
    const bool whole = parseHive(bytes, hive, tie).empty();
    Hive renamed;
    LogTie renamedTie;
    const bool verifies = parseHiveRenamed(bytes, renamed, renamedTie).empty();
    const std::string newer = newerHiveForm(bytes);
    if (!newer.empty() && (verifies || newer.size() != 8 || newer.compare(0, 6, "ZTHIVE") != 0)) return false;
    if (whole && (!verifies || serializeHive(renamed, renamedTie) != serializeHive(hive, tie) || renamedTie.named != tie.named))
        return false;
    if (verifies) {
        bool same = false;
        for (const char* name : {"ZTHIVE02", "ZTHIVE01"}) {
            std::vector<std::uint8_t> named = bytes;
            std::copy(name, name + 8, named.begin());
            Hive underName;
            LogTie tieUnderName;
            same = same || (parseHive(named, underName, tieUnderName).empty() && tieUnderName.named == renamedTie.named &&
                            serializeHive(underName, tieUnderName) == serializeHive(renamed, renamedTie));
        }
        if (!same) return false;
    }
    const LogTie left = tieOfDamagedImage(bytes);
    return !whole || !tie.named || (left.named && left.log == tie.log && left.folded == tie.folded);
}

}  // namespace platform::DETAIL
