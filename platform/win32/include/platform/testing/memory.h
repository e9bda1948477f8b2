#pragma once
// Test controls of global memory: failing allocations and counting the blocks still held.
#include <cstddef>

namespace platform::testing {

// The next `count` GlobalAlloc calls fail with ERROR_NOT_ENOUGH_MEMORY (0: none fails).
void failGlobalAllocs(int count);
// Blocks allocated by GlobalAlloc and not yet freed, process-wide.
std::size_t liveGlobalBlocks();

}  // namespace platform::testing
