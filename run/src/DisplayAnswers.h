#pragma once
// Whether the display the user gave answers, before the run starts anything for it.
#include <string>

namespace run {

// Whether an X server answers on display and takes this user's key.
bool displayAnswers(const std::string& display);

}  // namespace run
