#pragma once
// A message box on the display: a modal window of the dialog class "#32770", titled with the
// caption, that draws its text and buttons itself and answers clicks and keys as Win32's does.
#include <windows.h>


#include <string>
#include <vector>

namespace platform::user32 {

struct tMessageBoxSpec {
    HWND owner = nullptr;  // as given to MessageBoxW
    UINT type = 0;
    std::u16string text;
    std::u16string caption;
    std::vector<int> buttons;  // IDOK ... in their order on the box
    int defaultButton = IDOK;
};

// Shows the box and runs its modal loop: with an owner (MB_APPLMODAL, MB_SYSTEMMODAL) the owner
// is disabled, with MB_TASKMODAL and no owner every top-level window of the thread; they are
// enabled again before the box goes. The button pressed, or 0 when the box could not be made.
int runMessageBoxWindow(const tMessageBoxSpec& spec);

// The display the boxes are shown on went away: each running box ends its loop on its own
// thread, answering 0, as nobody can answer it any more. Any thread may call it.
void endMessageBoxesOfLostDisplay();

}  // namespace platform::user32
