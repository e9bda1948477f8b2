#include "RegistryLog.h"

#include "RecordSeal.h"
#include "platform/Text.h"

#include <algorithm>
#include <utility>
#include <cstring>
#include <random>

namespace platform::DETAIL {

namespace {

constexpr char kMagic[8] = {'Z', 'T', 'H', 'L', 'O', 'G', '0', '3'};
constexpr char kSecondMagic[8] = {'Z', 'T', 'H', 'L', 'O', 'G', '0', '2'};
constexpr char kEarlierMagic[8] = {'Z', 'T', 'H', 'L', 'O', 'G', '0', '1'};
// The header of the current form: the name, the salt, its copy, the seal of the name and salt.
constexpr std::size_t kSaltAt = 8, kSaltCopyAt = 16, kHeaderSealAt = 24;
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
    case RegistryChange::Kind::SetValues: {
        std::uint32_t count = 0;
        if (!r.u32(count)) return std::nullopt;
        for (std::uint32_t i = 0; i < count; ++i) {
            RegistryNamedValue named;
            std::uint32_t n = 0;
            if (!r.text(named.name) || !r.u32(named.value.type) || !r.u32(n) || !r.bytes(named.value.data, n))
                return std::nullopt;
            change.values.push_back(std::move(named));
        }
        break;
    }
    default:
        return std::nullopt;
    }
    if (!r.atEnd()) return std::nullopt;
    return change;
}

// Past a named value at `at` (name, type, size, data) when its lengths fit in length.
std::optional<std::uint64_t> pastNamedValue(const std::uint8_t* body, std::size_t length, std::uint64_t at) {
    if (at + 4 > length) return std::nullopt;
    at += 4 + 2 * std::uint64_t(readU32(body + at));  // past the name
    if (at + 8 > length) return std::nullopt;
    return at + 8 + readU32(body + at + 4);  // past the type and the data
}

// Whether the lengths in a body add up to its size, in a few steps per value whatever its size:
// the body then decodes.
bool bodyFits(const std::uint8_t* body, std::size_t length) {
    if (length < 8) return false;
    const std::uint32_t kind = readU32(body);
    std::uint64_t at = 8 + 2 * std::uint64_t(readU32(body + 4));  // past the path
    if (kind == 1) return at == length;
    if (kind == 4) {
        if (at + 4 > length) return false;
        const std::uint32_t count = readU32(body + at);
        at += 4;
        if (count > (length - at) / 12) return false;  // each value takes 12 bytes at least
        for (std::uint32_t i = 0; i < count; ++i) {
            const auto past = pastNamedValue(body, length, at);
            if (!past || *past > length) return false;
            at = *past;
        }
        return at == length;
    }
    if (kind != 2 && kind != 3) return false;
    if (at + 4 > length) return false;
    if (kind == 3) return at + 4 + 2 * std::uint64_t(readU32(body + at)) == length;
    const auto past = pastNamedValue(body, length, at);
    return past && *past == length;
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

namespace {

std::uint64_t headerSeal(std::uint64_t salt) {
    ByteWriter w;
    w.bytes.assign(kMagic, kMagic + sizeof kMagic);
    writeU64(w, salt);
    return sealOf(0, w.bytes.data(), w.bytes.size());
}

// The offset of the one byte in which two stretches of n bytes differ; nothing when they differ
// in none or in more.
std::optional<std::size_t> oneByteApart(const std::uint8_t* a, const char* b, std::size_t n) {
    std::optional<std::size_t> at;
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] == std::uint8_t(b[i])) continue;
        if (at) return std::nullopt;
        at = i;
    }
    return at;
}

// The offset of the first byte in which the 8 bytes at data differ from v.
std::size_t firstDifference(const std::uint8_t* data, std::uint64_t v) {
    std::size_t i = 0;
    while (i < 7 && data[i] == std::uint8_t(v >> (8 * i))) ++i;
    return i;
}

// A header of the current form with at most one damaged byte: the salt, and the damaged byte.
std::optional<LogHeader> readCurrentHeader(const std::uint8_t* data, std::optional<std::uint64_t> expectedSalt) {
    const bool named = std::memcmp(data, kMagic, 8) == 0;
    const std::uint64_t salt = readU64(data + kSaltAt), copy = readU64(data + kSaltCopyAt);
    const std::uint64_t seal = readU64(data + kHeaderSealAt);
    LogHeader header{LogForm{3, salt}, {}};
    if (!named) {
        // A name one byte off is this form's only when nothing else of the header is damaged.
        const auto at = oneByteApart(data, kMagic, 8);
        if (!at || salt != copy || seal != headerSeal(salt)) return std::nullopt;
        header.damaged.push_back(*at);
    } else if (salt == copy) {
        if (seal != headerSeal(salt)) header.damaged.push_back(kHeaderSealAt + firstDifference(data + kHeaderSealAt, headerSeal(salt)));
    } else {
        // One copy is damaged: the one the seal (or, when the seal is damaged too, the image) agrees with
        // gives the salt.
        const bool first = seal == headerSeal(salt) || (seal != headerSeal(copy) && expectedSalt == salt);
        const bool second = !first && (seal == headerSeal(copy) || expectedSalt == copy);
        if (!first && !second) return std::nullopt;
        header.form.salt = first ? salt : copy;
        header.damaged.push_back(first ? kSaltCopyAt + firstDifference(data + kSaltCopyAt, salt)
                                       : kSaltAt + firstDifference(data + kSaltAt, copy));
        if (seal != headerSeal(header.form.salt)) header.damaged.push_back(kHeaderSealAt);
    }
    return header;
}

}  // namespace

std::vector<std::uint8_t> logHeader(std::uint64_t salt) {
    ByteWriter w;
    w.bytes.assign(kMagic, kMagic + sizeof kMagic);
    writeU64(w, salt);
    writeU64(w, salt);
    writeU64(w, headerSeal(salt));
    return std::move(w.bytes);
}

std::optional<LogHeader> readLogHeader(const std::uint8_t* data, std::size_t size,
                                       std::optional<std::uint64_t> expectedSalt) {
    // A header of the current form whose name was damaged into an earlier one's is still told by
    // its sealed salt, which no earlier log holds there.
    if (size >= kLogHeaderSize && std::memcmp(data, kMagic, 8) != 0) {
        if (auto header = readCurrentHeader(data, expectedSalt)) return header;
    }
    if (size >= 8 && std::memcmp(data, kEarlierMagic, 8) == 0) return LogHeader{LogForm{1, 0}, {}};
    if (size >= 16 && std::memcmp(data, kSecondMagic, 8) == 0) return LogHeader{LogForm{2, readU64(data + 8)}, {}};
    if (size >= kLogHeaderSize) return readCurrentHeader(data, expectedSalt);
    return std::nullopt;
}

std::string newerLogForm(const std::uint8_t* data, std::size_t size) {
    constexpr int kCurrentForm = 3;
    if (size < 8 || formNumber(data, "ZTHLOG") <= kCurrentForm) return {};
    // One damaged byte can make the name of an earlier form look newer: such a log's first record
    // still verifies as a record of that form.
    const LogForm earlier[] = {LogForm{1, 0}, LogForm{2, size >= 16 ? readU64(data + 8) : 0}};
    for (const LogForm& form : earlier)
        if (size > form.headerSize() && decodeRecord(data + form.headerSize(), size - form.headerSize(), form))
            return {};
    return std::string(data, data + 8);
}

bool isHeaderCutShort(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return true;  // emptied: no bytes to compare, and data may be null
    if (size < 8)
        return std::memcmp(data, kMagic, size) == 0 || std::memcmp(data, kSecondMagic, size) == 0 ||
               std::memcmp(data, kEarlierMagic, size) == 0;
    return (size < kLogHeaderSize && std::memcmp(data, kMagic, 8) == 0) ||
           (size < 16 && std::memcmp(data, kSecondMagic, 8) == 0);
}

std::vector<std::uint8_t> encodeChange(const RegistryChange& change, std::uint64_t salt, std::uint32_t sequence) {
    ByteWriter record;
    record.u32(0);  // the body's size, once known
    record.u32(sequence);
    record.u32(static_cast<std::uint32_t>(change.kind));
    record.text(change.path);
    auto writeValue = [&record](const RegistryValue& value) {
        record.u32(value.type);
        record.u32(static_cast<std::uint32_t>(value.data.size()));
        record.raw(value.data);
    };
    if (change.kind == RegistryChange::Kind::SetValues) {
        record.u32(static_cast<std::uint32_t>(change.values.size()));
        for (const RegistryNamedValue& named : change.values) {
            record.text(named.name);
            writeValue(named.value);
        }
    } else if (change.kind != RegistryChange::Kind::CreateKey) {
        record.text(change.name);
        if (change.kind == RegistryChange::Kind::SetValue) writeValue(change.value);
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

void setValueOf(HiveKey& key, const std::u16string& name, const RegistryValue& value) {
    auto [v, inserted] = key.values.try_emplace(upperCased(name));
    if (inserted) v->second.name = name;  // an existing value keeps its name's case
    v->second.value = value;
}

}  // namespace

void applyChange(const RegistryChange& change, Hive& hive) {
    switch (change.kind) {
    case RegistryChange::Kind::CreateKey:
        if (!change.path.empty()) makeKey(change.path, hive);
        break;
    case RegistryChange::Kind::SetValue:
        // Its key's parents too: the key may be lost (to damage, or a log deleted) and set again.
        setValueOf(makeKey(change.path, hive), change.name, change.value);
        break;
    case RegistryChange::Kind::SetValues: {
        HiveKey& key = makeKey(change.path, hive);
        for (const RegistryNamedValue& named : change.values) setValueOf(key, named.name, named.value);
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

// Reads a body's lengths from the bytes that are there, against the size its record gives it.
class BodyPrefix {
public:
    BodyPrefix(const std::uint8_t* body, std::size_t present, std::uint64_t length)
        : body_(body), present_(std::min<std::uint64_t>(present, length)), length_(length) {}

    // Whether these bytes may begin a body of that size: its kind is one there is, and every
    // length read keeps within the size, the whole ending exactly at it when all of it is there.
    bool mayBegin() {
        std::uint32_t kind = 0, count = 0;
        if (!u32(kind)) return !bad_;
        if (kind < 1 || kind > 4) return false;
        if (!text()) return !bad_;
        if (kind == 3 && !text()) return !bad_;
        if (kind == 2 && !namedValue()) return !bad_;
        if (kind == 4) {
            if (!u32(count)) return !bad_;
            if (count > (length_ - at_) / 12) return false;  // each value takes 12 bytes at least
            for (std::uint32_t i = 0; i < count; ++i)
                if (!namedValue()) return !bad_;
        }
        return at_ == length_;
    }

private:
    // Each step answers false when it reaches past the size (damage) or past the bytes there
    // are (a record cut short: nothing more can be read).
    bool skip(std::uint64_t n) {
        at_ += n;
        bad_ = at_ > length_;
        return !bad_ && at_ <= present_;
    }
    bool u32(std::uint32_t& v) {
        if (at_ + 4 <= present_) v = readU32(body_ + at_);
        return skip(4);
    }
    bool text() {
        std::uint32_t n = 0;
        return u32(n) && skip(2 * std::uint64_t(n));
    }
    bool namedValue() {
        std::uint32_t type = 0, n = 0;
        return text() && u32(type) && u32(n) && skip(n);
    }

    const std::uint8_t* body_;
    std::uint64_t present_, length_;
    std::uint64_t at_ = 0;
    bool bad_ = false;
};

// What a writer killed while appending leaves after the last intact record: the start of the
// record that was to come next, cut short by the end of the file, or zeros (space a crash left
// unwritten). The bytes there must be able to begin that record: a size reaching past the end, the
// next number, a body whose lengths fit that size, and as much of the seal as there is. A size
// damaged to reach past the end leaves a whole record behind it whose lengths end before that
// size: damage, as is any record that fits what is there but does not verify.
bool isTornAppend(const std::uint8_t* data, std::size_t size, const LogForm& form, std::uint32_t next) {
    if (std::all_of(data, data + size, [](std::uint8_t b) { return b == 0; })) return true;
    const std::size_t head = form.version == 1 ? kEarlierRecordHead : kRecordHead;
    const std::size_t tail = form.version == 1 ? 0 : kRecordTail;
    if (size < 4) return true;  // part of the size: nothing to check it against
    const std::uint64_t length = readU32(data);
    if (head + length + tail <= size) return false;  // all of it is there
    if (size < head) return true;
    if (form.version != 1 && readU32(data + 4) != next) return false;
    if (!BodyPrefix(data + head, size - head, length).mayBegin()) return false;
    if (size <= head + length) return true;
    // The body is whole and part of the seal follows it.
    const std::uint64_t seal = sealOf(form.salt, data, head + length);
    for (std::size_t i = head + length; i < size; ++i)
        if (data[i] != std::uint8_t(seal >> (8 * (i - head - length)))) return false;
    return true;
}

// Whether a record of the earlier form that verifies starts anywhere after `at`: then what lies
// at `at` is no record cut short at the end but damage (a size field, say). Only offsets whose
// lengths add up are checksummed.
bool earlierRecordAfter(const std::uint8_t* data, std::size_t size, std::size_t at) {
    for (std::size_t from = at + 1; size - from > kEarlierRecordHead; ++from) {
        const std::uint32_t length = readU32(data + from);
        if (length == 0 || length > size - from - kEarlierRecordHead) continue;
        if (bodyFits(data + from + kEarlierRecordHead, length) && decodeEarlierRecord(data + from, size - from)) return true;
    }
    return false;
}

// The records of a log of the earlier form, up to the first that does not verify.
LogReplay replayEarlierChanges(const std::uint8_t* data, std::size_t size, const TakeRecord& take) {
    LogReplay replay;
    while (replay.end < size) {
        auto record = decodeEarlierRecord(data + replay.end, size - replay.end);
        if (!record) {
            if (!isTornAppend(data + replay.end, size - replay.end, LogForm{1, 0}, 0) ||
                earlierRecordAfter(data, size, replay.end))
                replay.damaged.push_back(replay.end);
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
        if (!next && isTornAppend(data + at, size - at, form, replay.sequence + 1)) break;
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
