#include "RecordSeal.h"

namespace platform::DETAIL {

namespace {

constexpr std::uint64_t kPrime = (std::uint64_t(1) << 61) - 1;
constexpr std::uint64_t kBase = 0x0a5a5f1d3c7b9e21;  // below kPrime
constexpr std::size_t kStride = 16;

std::uint64_t reduced(std::uint64_t v) {
    v = (v & kPrime) + (v >> 61);
    return v >= kPrime ? v - kPrime : v;
}

std::uint64_t times(std::uint64_t a, std::uint64_t b) {
    const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
    return reduced(static_cast<std::uint64_t>(p & kPrime) + static_cast<std::uint64_t>(p >> 61));
}

std::uint64_t power(std::uint64_t base, std::uint64_t n) {
    std::uint64_t result = 1;
    for (; n != 0; n >>= 1, base = times(base, base))
        if (n & 1) result = times(result, base);
    return result;
}

// byte * B^k for each place k of a word of 8 bytes, so that a word costs one step that depends
// on the hash before it rather than eight.
struct Places {
    std::uint64_t digit[8][256];
    std::uint64_t word;  // B^8
};

const Places& places() {
    static const Places table = [] {
        Places p{};
        std::uint64_t place = 1;
        for (int k = 0; k < 8; ++k, place = times(place, kBase))
            for (int b = 0; b < 256; ++b) p.digit[k][b] = times(place, std::uint64_t(b));
        p.word = place;
        return p;
    }();
    return table;
}

std::uint64_t extended(std::uint64_t h, const std::uint8_t* data, std::size_t n) {
    const Places& p = places();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const std::uint8_t* d = data + i;
        const std::uint64_t high = p.digit[7][d[0]] + p.digit[6][d[1]] + p.digit[5][d[2]] + p.digit[4][d[3]];
        const std::uint64_t low = p.digit[3][d[4]] + p.digit[2][d[5]] + p.digit[1][d[6]] + d[7];
        h = reduced(reduced(times(h, p.word) + reduced(high)) + reduced(low));
    }
    for (; i < n; ++i) h = reduced(times(h, kBase) + data[i]);
    return h;
}

}  // namespace

// The salt stands before the bytes as one more digit: salt * B^n + sum of byte_i * B^(n-1-i).
std::uint64_t sealOf(std::uint64_t salt, const std::uint8_t* data, std::size_t n) {
    return extended(reduced(salt), data, n);
}

SealIndex::SealIndex(const std::uint8_t* data, std::size_t size) : data_(data) {
    marks_.reserve(size / kStride + 1);
    std::uint64_t h = 0;
    for (std::size_t at = 0; at <= size; at += kStride) {
        marks_.push_back(h);
        if (at + kStride <= size) h = extended(h, data + at, kStride);
    }
}

std::uint64_t SealIndex::runningHash(std::size_t at) const {
    const std::size_t mark = at / kStride;
    return extended(marks_[mark], data_ + mark * kStride, at - mark * kStride);
}

// With H(x) the running hash of the bytes before x, H(at + n) = H(at) * B^n + (the bytes' own
// hash), so the seal is (salt - H(at)) * B^n + H(at + n).
std::uint64_t SealIndex::sealOf(std::uint64_t salt, std::size_t at, std::size_t n) const {
    const std::uint64_t lead = reduced(reduced(salt) + kPrime - runningHash(at));
    return reduced(times(lead, power(kBase, n)) + runningHash(at + n));
}

}  // namespace platform::DETAIL
