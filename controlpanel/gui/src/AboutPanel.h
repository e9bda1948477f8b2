#pragma once
// The About panel: a button over the whole screen that goes on a click or on Esc. While shown it
// holds the keyboard focus, so that Esc reaches it whatever had the focus before, and the user's
// next click reaches what it is on.
#include "QV/Tessel/Button.h"

namespace QV::DRV::GUI::DETAIL {

class AboutPanel : public Tessel::Button {
public:
    AboutPanel();
    // Shows the panel and gives it the keyboard focus.
    void open();
    // Hides the panel; whether it was shown.
    bool close();
    bool onKey(int event, const UIA::KeyEventData& data) override;
};

}  // namespace QV::DRV::GUI::DETAIL
