#pragma once
// The fields of a record on the wire, and how each kind of field is written and read. A record
// type describes its fields once, in order, with a member
//
//     template <class F> auto fields(F&& f) { return f(id, status, data); }
//
// and that one list drives both directions: Put writes the fields, Take reads them back. A
// record that holds more than its fields say may add `bool valid() const`, checked after reading.
//
// Fields are little-endian: u32 and u64 as they are, byte blobs and texts as a u32 length and
// their bytes, wide texts as a u32 count of UTF-16 units and the units, a list as a u32 count and
// its entries, a struct with fields() as its fields in line.
#include "platform/DeviceTransport.h"
#include "platform/Guid.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace platform::wire {

// Large enough for any request buffer the system sends; a longer record is malformed.
constexpr std::uint32_t kMaxPayload = 16u << 20;
constexpr std::uint32_t kMaxPathChars = 32767;
// Wide texts other than paths: class names, window titles, message names, tips.
constexpr std::uint32_t kMaxNameChars = 4096;
// Narrow texts: the host's control commands and their answers.
constexpr std::uint32_t kMaxTextBytes = 4096;

class Writer {
public:
    void u16(std::uint16_t v) { bytes(&v, 2); }
    void u32(std::uint32_t v) { bytes(&v, 4); }
    void u64(std::uint64_t v) { bytes(&v, 8); }
    void bytes(const void* p, std::size_t n) {
        const auto* b = static_cast<const std::uint8_t*>(p);
        out.insert(out.end(), b, b + n);
    }
    void units(const std::u16string& text) {
        u32(static_cast<std::uint32_t>(text.size()));
        for (char16_t c : text) u16(static_cast<std::uint16_t>(c));
    }
    std::vector<std::uint8_t> out;
};

// Every read is checked against what remains of the payload.
class Cursor {
public:
    Cursor(const std::uint8_t* p, std::size_t n) : p_(p), n_(n) {}
    bool u16(std::uint16_t& v) { return bytes(&v, 2); }
    bool u32(std::uint32_t& v) { return bytes(&v, 4); }
    bool u64(std::uint64_t& v) { return bytes(&v, 8); }
    bool bytes(void* out, std::size_t n) {
        if (n > n_) return false;
        std::memcpy(out, p_, n);
        p_ += n;
        n_ -= n;
        return true;
    }
    // A length-prefixed run of bytes of at most limit.
    template <class Container>
    bool run(Container& v, std::uint32_t limit) {
        std::uint32_t n = 0;
        if (!u32(n) || n > limit || n > n_) return false;
        v.assign(p_, p_ + n);
        p_ += n;
        n_ -= n;
        return true;
    }
    bool units(std::u16string& text, std::uint32_t limit) {
        std::uint32_t chars = 0;
        if (!u32(chars) || chars > limit || chars * 2ull > n_) return false;
        text.resize(chars);
        for (char16_t& c : text) {
            std::uint16_t v = 0;
            u16(v);
            c = static_cast<char16_t>(v);
        }
        return true;
    }
    std::size_t remaining() const { return n_; }

private:
    const std::uint8_t* p_;
    std::size_t n_;
};

// A list that always holds exactly one entry on the wire, read and written as that entry.
template <class T>
struct OneInList {
    T& entry;
};
template <class T>
OneInList<T> oneInList(T& entry) {
    return {entry};
}

// Writes each field it is given.
struct Put {
    Writer& w;
    template <class... T>
    void operator()(const T&... v) const {
        (put(w, v), ...);
    }
};

// Reads each field it is given, in order, until one does not fit.
struct Take {
    Cursor& c;
    template <class... T>
    bool operator()(T&&... v) const {
        return (take(c, std::forward<T>(v)) && ...);
    }
};

template <class T, class = void>
struct HasFields : std::false_type {};
template <class T>
struct HasFields<T, std::void_t<decltype(std::declval<T&>().fields(std::declval<Take>()))>> : std::true_type {};

template <class T, class = void>
struct HasValid : std::false_type {};
template <class T>
struct HasValid<T, std::void_t<decltype(std::declval<const T&>().valid())>> : std::true_type {};

template <class T>
bool validated(const T& v) {
    if constexpr (HasValid<T>::value)
        return v.valid();
    else
        return true;
}

inline void put(Writer& w, std::uint32_t v) { w.u32(v); }
inline void put(Writer& w, std::uint64_t v) { w.u64(v); }
inline void put(Writer& w, const std::vector<std::uint8_t>& v) {
    w.u32(static_cast<std::uint32_t>(v.size()));
    w.bytes(v.data(), v.size());
}
inline void put(Writer& w, const std::string& v) {
    w.u32(static_cast<std::uint32_t>(v.size()));
    w.bytes(v.data(), v.size());
}
inline void put(Writer& w, const std::u16string& v) { w.units(v); }
inline void put(Writer& w, const DeviceInterfaceInfo& v) {
    w.bytes(&v.classGuid, sizeof(Guid));
    w.units(v.path);
}

inline bool take(Cursor& c, std::uint32_t& v) { return c.u32(v); }
inline bool take(Cursor& c, std::uint64_t& v) { return c.u64(v); }
inline bool take(Cursor& c, std::vector<std::uint8_t>& v) { return c.run(v, kMaxPayload); }
inline bool take(Cursor& c, std::string& v) { return c.run(v, kMaxTextBytes); }
inline bool take(Cursor& c, std::u16string& v) { return c.units(v, kMaxNameChars); }
inline bool take(Cursor& c, DeviceInterfaceInfo& v) {
    return c.bytes(&v.classGuid, sizeof(Guid)) && c.units(v.path, kMaxPathChars);
}

// Put only reads the fields; fields() is not const so that one member serves Take as well.
template <class T>
std::enable_if_t<HasFields<T>::value> put(Writer& w, const T& v) {
    const_cast<T&>(v).fields(Put{w});
}
template <class T>
std::enable_if_t<HasFields<T>::value, bool> take(Cursor& c, T& v) {
    return v.fields(Take{c}) && validated(v);
}

// The fewest bytes an entry of type T takes: a default one has every length and count zero.
template <class T>
std::size_t leastSize() {
    Writer w;
    put(w, T{});
    return w.out.size();
}

template <class T>
void put(Writer& w, const std::vector<T>& v) {
    w.u32(static_cast<std::uint32_t>(v.size()));
    for (const T& e : v) put(w, e);
}
// A count cannot promise more entries than the rest of the payload can hold.
template <class T>
bool take(Cursor& c, std::vector<T>& v) {
    std::uint32_t count = 0;
    if (!c.u32(count) || count > c.remaining() / leastSize<T>()) return false;
    v.resize(count);
    for (T& e : v)
        if (!take(c, e)) return false;
    return true;
}

template <class T>
void put(Writer& w, const OneInList<T>& v) {
    w.u32(1);
    put(w, v.entry);
}
template <class T>
bool take(Cursor& c, OneInList<T>&& v) {
    std::uint32_t count = 0;
    return c.u32(count) && count == 1 && take(c, v.entry);
}

}  // namespace platform::wire
