#pragma once
// The record wire between the processes of the platform: versioned, length-prefixed binary
// records over a Unix-domain stream socket, written and read here for both ends. zt-kernel's
// records are in HostRecords.h; the desktop broker speaks the same wire on its own socket with
// records of its own.
//
// A record is a 12-byte header (magic, version, type, payload length; little-endian) and its
// payload, the fields of its type (WireFields.h). A protocol is a std::variant of its record
// types, each with its type number as kType: Reader<Protocol> takes its records from a stream,
// encode() makes the bytes of any of them.
#include "platform/WireFields.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace platform::wire {

constexpr std::uint32_t kMagic = 0x4B54575A;  // "ZWTK"
// A record type a peer does not know closes the connection as another version would, so types
// are added without a new version.
constexpr std::uint16_t kVersion = 1;
constexpr std::size_t kHeaderSize = 12;

template <class Record>
std::uint16_t typeOf() {
    return static_cast<std::uint16_t>(Record::kType);
}

// The whole record: header and fields.
template <class Record>
std::vector<std::uint8_t> encode(const Record& record) {
    Writer payload;
    put(payload, record);
    Writer w;
    w.u32(kMagic);
    w.u16(kVersion);
    w.u16(typeOf<Record>());
    w.u32(static_cast<std::uint32_t>(payload.out.size()));
    w.bytes(payload.out.data(), payload.out.size());
    return std::move(w.out);
}
template <class... Records>
std::vector<std::uint8_t> encode(const std::variant<Records...>& record) {
    return std::visit([](const auto& r) { return encode(r); }, record);
}

// True when type is the number of a record of Protocol.
template <class Protocol>
struct Knows;
template <class... Records>
struct Knows<std::variant<Records...>> {
    static bool type(std::uint16_t type) { return ((type == typeOf<Records>()) || ...); }
};

namespace detail {
template <class Record, class Protocol>
bool decodeAs(const std::uint8_t* payload, std::size_t length, std::optional<Protocol>& out) {
    Record record;
    Cursor c(payload, length);
    if (!take(c, record) || c.remaining() != 0) return false;
    out.emplace(std::move(record));
    return true;
}
template <class Protocol>
struct Decoder;
template <class... Records>
struct Decoder<std::variant<Records...>> {
    static std::optional<std::variant<Records...>> decode(std::uint16_t type, const std::uint8_t* payload,
                                                          std::size_t length) {
        std::optional<std::variant<Records...>> out;
        ((type == typeOf<Records>() && decodeAs<Records>(payload, length, out)) || ...);
        return out;
    }
};
}  // namespace detail

// One payload of a Protocol's record; nothing when the type is not one of its records or the
// payload does not hold exactly its fields.
template <class Protocol>
std::optional<Protocol> decodePayload(std::uint16_t type, const std::uint8_t* payload, std::size_t length) {
    return detail::Decoder<Protocol>::decode(type, payload, length);
}

// One whole record as it came in; its payload lives in the reader until the next feed or next.
struct Frame {
    std::uint16_t type = 0;
    const std::uint8_t* payload = nullptr;
    std::size_t length = 0;
};

// Reassembles records from the bytes of a stream. A header that is malformed (bad magic or
// version, a type the protocol does not know, a length beyond the limit) poisons the reader, and
// so does whoever finds a payload malformed: the connection it came from must be closed.
class FrameReader {
public:
    using KnownType = bool (*)(std::uint16_t);
    explicit FrameReader(KnownType known) : known_(known) {}
    void feed(const std::uint8_t* bytes, std::size_t length);
    // The next complete record, if any; nothing once failed().
    std::optional<Frame> next();
    void poison() { failed_ = true; }
    bool failed() const { return failed_; }
    KnownType knownTypes() const { return known_; }

private:
    KnownType known_;
    std::vector<std::uint8_t> buffer_;
    std::size_t start_ = 0;
    bool failed_ = false;
};

// The records of one Protocol from a stream; a malformed record poisons the reader.
template <class Protocol>
class Reader {
public:
    void feed(const std::uint8_t* bytes, std::size_t length) { frames_.feed(bytes, length); }
    // The next complete record, if any; nothing once failed().
    std::optional<Protocol> next() {
        auto frame = frames_.next();
        if (!frame) return std::nullopt;
        auto record = decodePayload<Protocol>(frame->type, frame->payload, frame->length);
        if (!record) frames_.poison();
        return record;
    }
    bool failed() const { return frames_.failed(); }

private:
    FrameReader frames_{&Knows<Protocol>::type};
};

}  // namespace platform::wire
