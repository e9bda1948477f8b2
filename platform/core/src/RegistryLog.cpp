#include "RegistryLog.h"

#include "RecordSeal.h"
#include "platform/Text.h"

#include <algorithm>
#include <cstring>
#include <random>

namespace platform::DETAIL {

namespace {

constexpr char kMagic[8] = {'Z', 'T', 'H', 'L', 'O', 'G', '0', '2'};
constexpr char kEarlierMagic[8] = {'Z', 'T', 'H', 'L', 'O', 'G', '0', '1'};
// Size and sequence number before the body, the seal after it.
constexpr std::size_t kRecordHead = 8;
constexpr std::size_t kRecordTail = 8;
// The smallest record: a key's creation with an empty path.
constexpr std::size_t kSmallestRecord = kRecordHead + 8 + kRecordTail;
// An earlier record: size and checksum before the body.
constexpr std::size_t kEarlierRecordHead = 8;

std::uint32_t readU32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

std::uint64_t readU64(const std::uint8_t* p) { return readU32(p) | std::uint64_t(readU32(p + 4)) << 32; }

void writeU64(ByteWriter& w, std::uint64_t v) {
    w.u32(static_cast<std::uint32_t>(v));
    w.u32(static_cast<std::uint32_t>(v >> 32));
}

std::optional<RegistryChange> decodeBody(const std::uint8_t* body, std::size_t length) {
    ByteReader r(body, length);
    RegistryChange change;
    std::uint32_t kind = 0;
    if (!r.u32(kind) || !r.text(change.path)) return std::nullopt;
    change.kind = static_cast<RegistryChange::Kind>(kind);
    switch (change.kind) {
    case RegistryChange::Kind::CreateKey:
        break;
    case RegistryChange::Kind::SetValue: {
        std::uint32_t n = 0;
        if (!r.text(change.name) || !r.u32(change.value.type) || !r.u32(n) || !r.bytes(change.value.data, n))
            return std::nullopt;
        break;
    }
    case RegistryChange::Kind::DeleteValue:
        if (!r.text(change.name)) return std::nullopt;
        break;
    default:
        return std::nullopt;
    }
    if (!r.atEnd()) return std::nullopt;
    return change;
}

// Whether the lengths in a body add up to its size, in a few steps whatever its size: the body
// then decodes.
bool bodyFits(const std::uint8_t* body, std::size_t length) {
    if (length < 8) return false;
    const std::uint32_t kind = readU32(body);
    std::uint64_t at = 8 + 2 * std::uint64_t(readU32(body + 4));  // past the path
    if (kind == 1) return at == length;
    if (kind != 2 && kind != 3) return false;
    if (at + 4 > length) return false;
    at += 4 + 2 * std::uint64_t(readU32(body + at));  // past the name
    if (kind == 3) return at == length;
    if (at + 8 > length) return false;
    return at + 8 + readU32(body + at + 4) == length;  // past the type and the data
}

std::optional<LogRecord> decodeEarlierRecord(const std::uint8_t* data, std::size_t size) {
    if (size < kEarlierRecordHead) return std::nullopt;
    const std::uint32_t length = readU32(data);
    if (length == 0 || length > size - kEarlierRecordHead) return std::nullopt;
    const std::uint8_t* body = data + kEarlierRecordHead;
    if (readU32(data + 4) != fnv1a(body, length, fnv1a(data, 4))) return std::nullopt;
    auto change = decodeBody(body, length);
    if (!change) return std::nullopt;
    return LogRecord{std::move(*change), kEarlierRecordHead + length, 0};
}

// The size of the body of a record of the current form at data, when it fits in size.
std::optional<std::size_t> bodySize(const std::uint8_t* data, std::size_t size) {
    if (size < kSmallestRecord) return std::nullopt;
    const std::uint32_t length = readU32(data);
    if (length > size - kRecordHead - kRecordTail) return std::nullopt;
    return length;
}

}  // namespace

std::uint64_t newLogSalt() {
    std::random_device random;
    return std::uint64_t(random()) << 32 | random();
}

std::vector<std::uint8_t> logHeader(std::uint64_t salt) {
    ByteWriter w;
    w.bytes.assign(kMagic, kMagic + sizeof kMagic);
    writeU64(w, salt);
    return std::move(w.bytes);
}

std::optional<LogForm> readLogHeader(const std::uint8_t* data, std::size_t size) {
    if (size >= 8 && std::memcmp(data, kEarlierMagic, 8) == 0) return LogForm{1, 0};
    if (size >= kLogHeaderSize && std::memcmp(data, kMagic, 8) == 0) return LogForm{2, readU64(data + 8)};
    return std::nullopt;
}

bool isHeaderCutShort(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return true;  // emptied: no bytes to compare, and data may be null
    if (size < 8) return std::memcmp(data, kMagic, size) == 0 || std::memcmp(data, kEarlierMagic, size) == 0;
    return size < kLogHeaderSize && std::memcmp(data, kMagic, 8) == 0;
}

std::vector<std::uint8_t> encodeChange(const RegistryChange& change, std::uint64_t salt, std::uint32_t sequence) {
    ByteWriter record;
    record.u32(0);  // the body's size, once known
    record.u32(sequence);
    record.u32(static_cast<std::uint32_t>(change.kind));
    record.text(change.path);
    if (change.kind != RegistryChange::Kind::CreateKey) record.text(change.name);
    if (change.kind == RegistryChange::Kind::SetValue) {
        record.u32(change.value.type);
        record.u32(static_cast<std::uint32_t>(change.value.data.size()));
        record.raw(change.value.data);
    }
    const std::uint32_t length = static_cast<std::uint32_t>(record.bytes.size() - kRecordHead);
    for (int i = 0; i < 4; ++i) record.bytes[i] = static_cast<std::uint8_t>(length >> (8 * i));
    writeU64(record, sealOf(salt, record.bytes.data(), record.bytes.size()));
    return std::move(record.bytes);
}

std::optional<LogRecord> decodeRecord(const std::uint8_t* data, std::size_t size, const LogForm& form) {
    if (form.version == 1) return decodeEarlierRecord(data, size);
    const auto length = bodySize(data, size);
    if (!length) return std::nullopt;
    const std::size_t sealed = kRecordHead + *length;
    if (readU64(data + sealed) != sealOf(form.salt, data, sealed)) return std::nullopt;
    auto change = decodeBody(data + kRecordHead, *length);
    if (!change) return std::nullopt;
    return LogRecord{std::move(*change), sealed + kRecordTail, readU32(data + 4)};
}

namespace {

// The key and its missing parents (the root's values are kept under the empty path).
HiveKey& makeKey(const std::u16string& path, Hive& hive) {
    for (std::size_t end = 0; end != std::u16string::npos && !path.empty();) {
        end = path.find(u'\\', end + 1);
        std::u16string part = path.substr(0, end);
        auto [it, inserted] = hive.try_emplace(upperCased(part));
        if (inserted) it->second.path = part;
    }
    auto [it, inserted] = hive.try_emplace(upperCased(path));
    if (inserted) it->second.path = path;
    return it->second;
}

}  // namespace

void applyChange(const RegistryChange& change, Hive& hive) {
    switch (change.kind) {
    case RegistryChange::Kind::CreateKey:
        if (!change.path.empty()) makeKey(change.path, hive);
        break;
    case RegistryChange::Kind::SetValue: {
        // Its key's parents too: the key may be lost (to damage, or a log deleted) and set again.
        HiveKey& key = makeKey(change.path, hive);
        auto [v, inserted] = key.values.try_emplace(upperCased(change.name));
        if (inserted) v->second.name = change.name;  // an existing value keeps its name's case
        v->second.value = change.value;
        break;
    }
    case RegistryChange::Kind::DeleteValue: {
        auto k = hive.find(upperCased(change.path));
        if (k != hive.end()) k->second.values.erase(upperCased(change.name));
        break;
    }
    }
}

namespace {

// Where replay stands: the end of the last record it took, and that record's number.
struct Taken {
    std::size_t end;
    std::uint32_t sequence;
    // Whether a record numbered `next` at `at` may follow: a higher number, by no more than the
    // records that fit between (none, right after the last).
    bool mayFollow(std::uint32_t next, std::size_t at) const {
        return next > sequence && next - sequence - 1 <= (at - end) / kSmallestRecord;
    }
};

// Whether a record of the current form that may follow what was taken starts at `at`, seen in
// a few steps: its size, number and lengths first, then its seal, through the index once there
// is one (else by reading it).
bool sealedRecordAt(const std::uint8_t* data, std::size_t size, std::size_t at, const LogForm& form,
                    const Taken& taken, const SealIndex* index) {
    const auto length = bodySize(data + at, size - at);
    if (!length || !taken.mayFollow(readU32(data + at + 4), at) || !bodyFits(data + at + kRecordHead, *length))
        return false;
    const std::size_t sealed = kRecordHead + *length;
    const std::uint64_t seal = index ? index->sealOf(form.salt, at, sealed) : sealOf(form.salt, data + at, sealed);
    return readU64(data + at + sealed) == seal;
}

// What a writer killed while appending leaves after the last intact record: one record that its
// own size says reaches the end or beyond (cut short, or whole but never fully on the disk), or
// zeros (space a crash left unwritten). Anything else there is damage.
bool isTornAppend(const std::uint8_t* data, std::size_t size, std::size_t overhead) {
    if (size < overhead || readU32(data) >= size - overhead) return true;
    return std::all_of(data, data + size, [](std::uint8_t b) { return b == 0; });
}

// The records of a log of the earlier form, up to the first that does not verify.
LogReplay replayEarlierChanges(const std::uint8_t* data, std::size_t size, const TakeRecord& take) {
    LogReplay replay;
    while (replay.end < size) {
        auto record = decodeEarlierRecord(data + replay.end, size - replay.end);
        if (!record) {
            if (!isTornAppend(data + replay.end, size - replay.end, kEarlierRecordHead)) replay.damaged.push_back(replay.end);
            break;
        }
        take(replay.end, *record);
        ++replay.applied;
        replay.end += record->size;
    }
    return replay;
}

}  // namespace

// Each offset is looked at in a bounded number of steps (the seal of a record at any offset takes
// a few steps once the index is made), and each record taken is read once more to decode it.
LogReplay replayChanges(const std::uint8_t* data, std::size_t size, const LogForm& form, std::uint32_t sequence,
                        const TakeRecord& take) {
    if (form.version == 1) return replayEarlierChanges(data, size, take);
    LogReplay replay;
    replay.sequence = sequence;
    std::optional<SealIndex> index;  // made at the first damage
    std::size_t at = 0;
    while (at < size) {
        const Taken taken{replay.end, replay.sequence};
        if (sealedRecordAt(data, size, at, form, taken, index ? &*index : nullptr)) {
            const std::uint32_t length = readU32(data + at);
            // Its lengths were seen to add up, so its body decodes.
            const LogRecord record{*decodeBody(data + at + kRecordHead, length), kRecordHead + length + kRecordTail,
                                   readU32(data + at + 4)};
            take(at, record);
            ++replay.applied;
            at += record.size;
            replay.end = at;
            replay.sequence = record.sequence;
            continue;
        }
        if (!index) index.emplace(data, size);
        std::optional<std::size_t> next;
        for (std::size_t from = at + 1; !next && size - from >= kSmallestRecord; ++from)
            if (sealedRecordAt(data, size, from, form, taken, &*index)) next = from;
        if (!next && isTornAppend(data + at, size - at, kRecordHead + kRecordTail)) break;
        replay.damaged.push_back(at);
        if (!next) break;
        at = *next;
    }
    return replay;
}

LogReplay replayChanges(const std::uint8_t* data, std::size_t size, const LogForm& form, std::uint32_t sequence,
                        Hive& hive) {
    return replayChanges(data, size, form, sequence,
                         [&hive](std::size_t, const LogRecord& record) { applyChange(record.change, hive); });
}

}  // namespace platform::DETAIL
