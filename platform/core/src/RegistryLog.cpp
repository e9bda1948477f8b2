#include "RegistryLog.h"

#include "platform/Text.h"

#include <algorithm>
#include <cstring>

namespace platform::DETAIL {

namespace {
constexpr char magic[kLogHeaderSize] = {'Z', 'T', 'H', 'L', 'O', 'G', '0', '1'};
constexpr std::size_t kRecordHead = 8;  // size and checksum

std::uint32_t readU32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
}  // namespace

std::vector<std::uint8_t> logHeader() { return std::vector<std::uint8_t>(magic, magic + sizeof magic); }

bool isLogHeader(const std::uint8_t* data, std::size_t size) {
    return size >= kLogHeaderSize && std::memcmp(data, magic, kLogHeaderSize) == 0;
}

std::vector<std::uint8_t> encodeChange(const RegistryChange& change) {
    ByteWriter body;
    body.u32(static_cast<std::uint32_t>(change.kind));
    body.text(change.path);
    if (change.kind != RegistryChange::Kind::CreateKey) body.text(change.name);
    if (change.kind == RegistryChange::Kind::SetValue) {
        body.u32(change.value.type);
        body.u32(static_cast<std::uint32_t>(change.value.data.size()));
        body.raw(change.value.data);
    }
    ByteWriter record;
    record.u32(static_cast<std::uint32_t>(body.bytes.size()));
    record.u32(fnv1a(body.bytes.data(), body.bytes.size(), fnv1a(record.bytes.data(), 4)));
    record.raw(body.bytes);
    return std::move(record.bytes);
}

std::optional<RegistryChange> decodeChange(const std::uint8_t* data, std::size_t size, std::size_t& recordSize) {
    if (size < kRecordHead) return std::nullopt;
    const std::uint32_t length = readU32(data);
    if (length == 0 || length > size - kRecordHead) return std::nullopt;
    const std::uint8_t* body = data + kRecordHead;
    if (readU32(data + 4) != fnv1a(body, length, fnv1a(data, 4))) return std::nullopt;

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
    recordSize = kRecordHead + length;
    return change;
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
        // Its key's parents too: the record that made them may have been lost to damage.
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

std::optional<std::size_t> nextIntactRecord(const std::uint8_t* data, std::size_t size, std::size_t from) {
    std::size_t recordSize = 0;
    for (std::size_t at = from + 1; at < size && size - at > kRecordHead; ++at) {
        // Most offsets fail on the size or the kind before any checksum is computed.
        const std::uint32_t length = readU32(data + at);
        if (length < 8 || length > size - at - kRecordHead) continue;
        const std::uint32_t kind = readU32(data + at + kRecordHead);
        if (kind < 1 || kind > 3) continue;
        if (decodeChange(data + at, size - at, recordSize)) return at;
    }
    return std::nullopt;
}

namespace {

// What a writer killed while appending leaves after the last intact record: one record that its
// own size says reaches the end or beyond (cut short, or whole but never fully on the disk), or
// zeros (space a crash left unwritten). Anything else there is damage.
bool isTornAppend(const std::uint8_t* data, std::size_t size) {
    if (size < kRecordHead || readU32(data) >= size - kRecordHead) return true;
    return std::all_of(data, data + size, [](std::uint8_t b) { return b == 0; });
}

}  // namespace

LogReplay replayChanges(const std::uint8_t* data, std::size_t size, Hive& hive) {
    LogReplay replay;
    std::size_t at = 0;
    std::size_t recordSize = 0;
    while (at < size) {
        if (auto change = decodeChange(data + at, size - at, recordSize)) {
            applyChange(*change, hive);
            ++replay.applied;
            at += recordSize;
            replay.end = at;
            continue;
        }
        auto next = nextIntactRecord(data, size, at);
        if (!next && isTornAppend(data + at, size - at)) break;
        replay.damaged.push_back(at);
        if (!next) break;
        at = *next;
    }
    return replay;
}

}  // namespace platform::DETAIL
