#pragma once
// Start and stop of the UI abstraction.
#include <cstdint>

namespace QV::UIA {

// The version pair of this library; callers pass the pair they were compiled against.
constexpr std::uint32_t kVersion = 0x4010000;
constexpr std::uint32_t kBuild = 0x70002;

// Returns when the pair matches; otherwise a fatal error.
void checkVersion(std::uint32_t version, std::uint32_t build);

}  // namespace QV::UIA

// Checks the versions, builds the monitor list, then starts the key tables, the font cache, the
// window classes, the cursors and the cross-thread event window; a failed step stops the
// library again and the result is false.
bool Init_UIA(std::uint32_t version, std::uint32_t build);
void Deinit_UIA();
