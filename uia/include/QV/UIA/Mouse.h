#pragma once
// Mouse constants that the users of mouse events share.
#include <cstdint>

namespace QV::UIA {

// The wheel delta of one notch.
std::int32_t getWheelDelta();

}  // namespace QV::UIA
