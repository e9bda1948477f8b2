#pragma once
#include "user32/UserState.h"

namespace platform::user32 {

// Turns a queued input event into the message its window gets: the window under the pointer
// (or the capture) for the mouse, the focus for keys. With remove set, the side effects of
// taking it happen too: hit test, cursor, mouse activation, double-click, key state.
bool routeInput(ThreadQueue& q, const MSG& raw, MSG& out, bool remove);

}  // namespace platform::user32
