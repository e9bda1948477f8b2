#pragma once
// The one rule of which top-level window stays above which, for the stand-in's z-order and for
// the display alike: a window stays above its owner, and a task-modal box above the windows it
// disabled. Both the window record and the presenter's view of it carry the two fields.
#include <windef.h>

#include <algorithm>

namespace platform::user32 {

template <class tWindow>
bool staysAbove(const tWindow& window, HWND below) {
    return window.owner == below ||
           std::find(window.keptAbove.begin(), window.keptAbove.end(), below) != window.keptAbove.end();
}

}  // namespace platform::user32
