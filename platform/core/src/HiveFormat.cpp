/*
 * Encodes and decodes the hive image: an eight-byte name, then (for the current form) the log tie
 * as two 64-bit numbers, then each key with its values, closed by a 32-bit FNV-1a sum of all the
 * bytes before it. All numbers are little-endian, and text is a length followed by UTF-16 code
 * units. parseHive checks the name and the sum before it reads any key. The other readers handle
 * images that fail that check: they try each known name over the first eight bytes, take the tie
 * from a name at most one byte off, or tell a newer form from a damaged current one.
 */
#include "HiveFormat.h"

#include "platform/Text.h"

#include <cstring>

namespace platform::DETAIL {

namespace {
constexpr char magic[8] = {'Z', 'T', 'H', 'I', 'V', 'E', '0', '2'};
constexpr char earlierMagic[8] = {'Z', 'T', 'H', 'I', 'V', 'E', '0', '1'};

void writeU64(ByteWriter& w, std::uint64_t v) {
    // The low half is written first, so the 64-bit value is little-endian like u32.
    w.u32(static_cast<std::uint32_t>(v));
    w.u32(static_cast<std::uint32_t>(v >> 32));
}

bool readU64(ByteReader& r, std::uint64_t& v) {
    std::uint32_t low = 0, high = 0;
    if (!r.u32(low) || !r.u32(high)) return false;
    v = low | std::uint64_t(high) << 32;
    return true;
}
}

std::uint32_t fnv1a(const std::uint8_t* data, std::size_t n, std::uint32_t h) {
    // Each byte is XORed in before multiplying by the FNV prime. h carries a running sum, so one
    // call can continue another.
    for (std::size_t i = 0; i < n; ++i) h = (h ^ data[i]) * 16777619u;
    return h;
}

void ByteWriter::u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void ByteWriter::text(const std::u16string& s) {
    u32(static_cast<std::uint32_t>(s.size()));
    for (char16_t u : s) {
        bytes.push_back(static_cast<std::uint8_t>(u));
        bytes.push_back(static_cast<std::uint8_t>(u >> 8));
    }
}

bool ByteReader::u32(std::uint32_t& v) {
    // Comparing the remainder rather than pos_ + 4 keeps the test from overflowing.
    if (size_ - pos_ < 4) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t(data_[pos_ + i]) << (8 * i);
    pos_ += 4;
    return true;
}

bool ByteReader::text(std::u16string& s) {
    std::uint32_t n;
    // Halving the remainder instead of doubling n keeps a length near 2^32 from overflowing; with
    // 5 bytes left, n = 3 fails because 5 / 2 = 2.
    if (!u32(n) || (size_ - pos_) / 2 < n) return false;
    s.resize(n);
    for (std::uint32_t i = 0; i < n; ++i) s[i] = char16_t(data_[pos_ + 2 * i] | (data_[pos_ + 2 * i + 1] << 8));
    pos_ += 2 * std::size_t(n);
    return true;
}

bool ByteReader::bytes(std::vector<std::uint8_t>& out, std::uint32_t n) {
    if (size_ - pos_ < n) return false;
    out.assign(data_ + pos_, data_ + pos_ + n);
    pos_ += n;
    return true;
}

std::vector<std::uint8_t> serializeHive(const Hive& hive, const LogTie& tie) {
    ByteWriter w;
    w.bytes.assign(magic, magic + sizeof magic);
    writeU64(w, tie.log);
    writeU64(w, tie.folded);
    w.u32(static_cast<std::uint32_t>(hive.size()));
    for (const auto& [upper, key] : hive) {
        w.text(key.path);
        w.u32(static_cast<std::uint32_t>(key.values.size()));
        for (const auto& [upperName, named] : key.values) {
            w.text(named.name);
            w.u32(named.value.type);
            w.u32(static_cast<std::uint32_t>(named.value.data.size()));
            w.raw(named.value.data);
        }
    }
    // The sum covers the name, the tie and every key, but not itself.
    w.u32(fnv1a(w.bytes.data(), w.bytes.size()));
    return std::move(w.bytes);
}

int formNumber(const std::uint8_t* name, const char* prefix) {
    // name must have at least eight readable bytes; "ZTHIVE02" gives 2, and a non-digit in either
    // of the last two places gives -1.
    if (std::memcmp(name, prefix, 6) != 0) return -1;
    auto digit = [](std::uint8_t c) { return c >= '0' && c <= '9' ? c - '0' : -1; };
    if (digit(name[6]) < 0 || digit(name[7]) < 0) return -1;
    return 10 * digit(name[6]) + digit(name[7]);
}

bool sameSaltButOneByte(std::uint64_t a, std::uint64_t b) {
    int apart = 0;
    // Equal salts count as zero bytes apart, so they pass too.
    for (int i = 0; i < 8; ++i) apart += std::uint8_t(a >> (8 * i)) != std::uint8_t(b >> (8 * i));
    return apart <= 1;
}

std::string parseHive(const std::vector<std::uint8_t>& bytes, Hive& hive, LogTie& tie) {
    // Sixteen bytes is the smallest earlier-form image: name, key count and sum. A current-form
    // image that short in body fails later as truncated.
    if (bytes.size() < sizeof magic + 8) return "not a hive file";
    const bool earlier = std::memcmp(bytes.data(), earlierMagic, sizeof magic) == 0;
    if (!earlier && std::memcmp(bytes.data(), magic, sizeof magic) != 0) return "not a hive file";
    std::size_t body = bytes.size() - 4;
    ByteReader sum(bytes.data() + body, 4);
    std::uint32_t stored = 0;
    sum.u32(stored);
    // A sum mismatch is reported before any key is read, so a damaged image adds nothing to hive.
    if (stored != fnv1a(bytes.data(), body)) return "checksum mismatch";
    ByteReader r(bytes.data() + sizeof magic, body - sizeof magic);
    tie = LogTie{};
    if (!earlier && (!readU64(r, tie.log) || !readU64(r, tie.folded))) return "truncated";
    // The earlier form holds no tie, so tie stays empty and named being false marks that.
    tie.named = !earlier;
    std::uint32_t keys;
    if (!r.u32(keys)) return "truncated";
    for (std::uint32_t k = 0; k < keys; ++k) {
        HiveKey key;
        std::uint32_t count;
        if (!r.text(key.path) || !r.u32(count)) return "truncated key";
        for (std::uint32_t v = 0; v < count; ++v) {
            HiveKey::Named named;
            std::uint32_t size;
            if (!r.text(named.name) || !r.u32(named.value.type) || !r.u32(size) || !r.bytes(named.value.data, size))
                return "truncated value";
            // Entries are stored under their upper-cased name or path, so a later one differing
            // only in case replaces the earlier one. hive is not cleared first, and after a
            // failure it keeps what was read so far.
            key.values[upperCased(named.name)] = std::move(named);
        }
        hive[upperCased(key.path)] = std::move(key);
    }
    return r.atEnd() ? std::string() : "trailing bytes";
}

std::string parseHiveRenamed(const std::vector<std::uint8_t>& bytes, Hive& hive, LogTie& tie) {
    if (bytes.size() < sizeof magic) return "not a hive file";
    std::string fault;
    // Writing each known name over the first eight bytes lets an image whose only damage is its
    // name still verify; the current name is tried first.
    for (const char* name : {magic, earlierMagic}) {
        std::vector<std::uint8_t> named = bytes;
        std::memcpy(named.data(), name, sizeof magic);
        hive.clear();
        fault = parseHive(named, hive, tie);
        if (fault.empty()) return fault;
    }
    // On failure the fault is the one from the earlier name, and hive and tie are emptied so
    // nothing half-read is left.
    hive.clear();
    tie = LogTie{};
    return fault;
}

LogTie tieOfDamagedImage(const std::vector<std::uint8_t>& bytes) {
    constexpr std::size_t kTieEnd = sizeof magic + 16;
    if (bytes.size() < kTieEnd) return LogTie{};
    int apart = 0;
    for (std::size_t i = 0; i < sizeof magic; ++i) apart += bytes[i] != std::uint8_t(magic[i]);
    // The sum is not checked here: once the name is at most one byte off the current one, the two
    // numbers are taken as they stand.
    if (apart > 1) return LogTie{};
    ByteReader r(bytes.data() + sizeof magic, 16);
    LogTie tie{true, 0, 0};
    readU64(r, tie.log);
    readU64(r, tie.folded);
    return tie;
}

std::string newerHiveForm(const std::vector<std::uint8_t>& bytes) {
    constexpr int kCurrentForm = 2;
    if (bytes.size() < sizeof magic || formNumber(bytes.data(), "ZTHIVE") <= kCurrentForm) return {};
    // One damaged byte can make the name of a form this build reads look newer: such an image
    // still verifies under that name.
    Hive hive;
    LogTie tie;
    // If either known name verifies, this is current-form damage rather than a newer form, and
    // nothing is returned; for example, "ZTHIVE03" made by one flipped byte of "ZTHIVE02".
    if (parseHiveRenamed(bytes, hive, tie).empty()) return {};
    // The name's eight bytes are returned as text for the caller to report.
    return std::string(bytes.begin(), bytes.begin() + sizeof magic);
}

}  // namespace platform::DETAIL
