#include "RegistryLog.h"

#include "platform/Text.h"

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

void applyChange(const RegistryChange& change, Hive& hive) {
    switch (change.kind) {
    case RegistryChange::Kind::CreateKey:
        for (std::size_t end = 0; end != std::u16string::npos && !change.path.empty();) {
            end = change.path.find(u'\\', end + 1);
            std::u16string part = change.path.substr(0, end);
            auto [it, inserted] = hive.try_emplace(upperCased(part));
            if (inserted) it->second.path = part;
        }
        break;
    case RegistryChange::Kind::SetValue: {
        auto [k, newKey] = hive.try_emplace(upperCased(change.path));
        if (newKey) k->second.path = change.path;
        auto [v, inserted] = k->second.values.try_emplace(upperCased(change.name));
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

std::size_t replayChanges(const std::uint8_t* data, std::size_t size, Hive& hive) {
    std::size_t used = 0;
    std::size_t recordSize = 0;
    while (auto change = decodeChange(data + used, size - used, recordSize)) {
        applyChange(*change, hive);
        used += recordSize;
    }
    return used;
}

}  // namespace platform::DETAIL
