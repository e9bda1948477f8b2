#pragma once
// The hidden window through which a second instance hands its document to the first; destroyed
// when the message loop ends.
#include <windef.h>

namespace QV::UIA::DETAIL {

HWND& handOverWindow();

}  // namespace QV::UIA::DETAIL
