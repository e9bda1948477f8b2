#pragma once
// The control panel's screen built in this process, as the panel tests build it (PanelHost): the
// program's sheet, pictures and fonts, the driver loaded here with or without a Zentrel. The
// end-to-end tests ask it where a widget is and how the window looks in a state, so they need no
// coordinates or pictures of their own for what the layout code decides.
#include "PanelHost.h"

#include <windows.h>

#include <string>

namespace e2e {

class PanelProbe : public cpltest::PanelTest {
public:
    // The screen on that page ("" for the first), after one poll, with one Zentrel or none.
    PanelProbe(const char16_t* tab, bool withDevice);
    ~PanelProbe() override;
    void TestBody() override {}

    // A widget's rectangle in the window's client area.
    RECT rectOf(const char16_t* id) const;
    // Opens the drop-down with that id and answers the rectangle of its row with that text;
    // an empty rectangle when there is none.
    RECT rowOf(const char16_t* dropDown, const char16_t* rowText);
    // Shows About over the screen as the Help menu's command does.
    void showAbout();
    // One poll whose request the driver does not answer.
    void stall();
    platform::testing::tPixels window() const { return pixels(); }
};

struct tInfoBar;  // PanelProcessTest.h

// The info bar as the first page shows it after one poll: "Interface connected." with a
// Zentrel, "No Zentrel found. ..." without.
tInfoBar infoBarOf(bool withDevice);
// The info bar after a poll that the driver did not answer: "No streaming possible. ...".
tInfoBar infoBarOfADriverThatDoesNotAnswer();

}  // namespace e2e
