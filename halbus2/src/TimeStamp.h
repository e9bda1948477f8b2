#pragma once
// Performance-counter values as nanoseconds: whole seconds times 10^9 plus the remainder scaled
// by 10^9 / frequency, both kept once per process.
#include <cstdint>

namespace QV::Halbus2::DETAIL {

std::uint64_t toNanoseconds(std::int64_t counter);
std::uint64_t nowInNanoseconds();

}  // namespace QV::Halbus2::DETAIL
