#pragma once
// The seal of a change-log record: a polynomial hash, modulo the prime 2^61 - 1, of the record's
// bytes, seeded with its log's salt. A change of any one byte always changes it; a record sealed
// with another salt matches only by a chance of 2^-61; and once the running hashes of a stretch
// are known (SealIndex), the seal of any piece of it takes a bounded number of steps, which keeps
// the search of a damaged log for its next record linear in the log's size.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::DETAIL {

std::uint64_t sealOf(std::uint64_t salt, const std::uint8_t* data, std::size_t n);

// The running hashes of a stretch of bytes (which must outlive it), one kept every few bytes.
class SealIndex {
public:
    SealIndex(const std::uint8_t* data, std::size_t size);
    // sealOf(salt, data + at, n), for at + n within the stretch.
    std::uint64_t sealOf(std::uint64_t salt, std::size_t at, std::size_t n) const;

private:
    std::uint64_t runningHash(std::size_t at) const;  // of the bytes before at

    const std::uint8_t* data_;
    std::vector<std::uint64_t> marks_;  // the running hash at every kStride-th byte
};

}  // namespace platform::DETAIL
