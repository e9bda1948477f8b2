#pragma once
// Whether the display the user gave can show the panel, before the run starts anything for it.
#include <string>

namespace run {

// Why the panel cannot show on display: "does not answer" (no X server there, or one that does
// not take this user's key), or what its server lacks; empty when it can.
std::string displayFault(const std::string& display);

}  // namespace run
