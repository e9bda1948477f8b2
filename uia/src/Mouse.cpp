/*
 * Exposes the Windows WHEEL_DELTA value, the wheel rotation of one notch, as a 32-bit integer.
 */
#include "QV/UIA/Mouse.h"

#include <windows.h>

namespace QV::UIA {

std::int32_t getWheelDelta() { return WHEEL_DELTA; }

}  // namespace QV::UIA
