// Drop-down lists and About as a user meets them on the display: what should close an open list
// closes it (About from the Help menu, the device going), and Esc closes About so that the next
// click reaches what it is on. Where things are and how they look comes from the probe.
#include "PanelProbe.h"
#include "PanelProcessTest.h"

#include <X11/keysym.h>

namespace e2e {
namespace {

using namespace std::chrono_literals;

// The places and looks one test needs, from the screen built in this process.
struct tPlaces {
    RECT dropDown{};     // Sample Rate
    RECT row{};          // its row "96000" while the list is open
    RECT aboutBand{};    // the top of the About box: picture and title only
    RECT aboutButton{};
    RECT diagnosticsTab{};
    Pixels aboutLook;    // aboutBand while About shows
    Pixels openRow;      // row while the list is open
    RECT infoBar{};
    Pixels connected;    // the info bar once the panel has found the device
};

tPlaces placesOf() {
    tPlaces p;
    PanelProbe probe(u"", true);
    p.dropDown = probe.rectOf(u"menuSampleRate");
    p.aboutButton = probe.rectOf(u"btnAbout");
    p.diagnosticsTab = probe.rectOf(u"btnDiagnostics");
    p.infoBar = probe.rectOf(u"barInfo");
    p.connected = crop(probe.window(), p.infoBar);
    p.row = probe.rowOf(u"menuSampleRate", u"96000");
    p.openRow = crop(probe.window(), p.row);
    probe.showAbout();
    const RECT bar = probe.rectOf(u"AboutBar");
    const RECT labels = probe.rectOf(u"AboutLabelBar");
    p.aboutBand = RECT{bar.left, bar.top, bar.right, bar.top + (labels.top - bar.top) / 2};
    p.aboutLook = crop(probe.window(), p.aboutBand);
    return p;
}

class PopUpTest : public PanelProcessTest {
protected:
    // zt-kernel, then a panel whose window shows the device (its drop-downs take clicks from
    // then on); 0 when either did not come.
    ::Window startShownPanel(const tPlaces& p) {
        if (!startKernel() || startPanel() <= 0) return 0;
        ::Window w = 0;
        if (!waitUntil([&] { return (w = panelWindow()) != 0; })) return 0;
        return waitUntil([&] { return showing(w, p.infoBar, p.connected); }) ? w : 0;
    }
    void clickAt(::Window w, const RECT& r) const {
        const RECT c = centreOf(r);
        click(w, c.left, c.top);
    }
    bool showing(::Window w, const RECT& r, const Pixels& look) const {
        return crop(grab(w), r).pixels == look.pixels;
    }
};

// Help > About while the Sample Rate list is open: About comes without the list, and the click
// where the list's row was only closes About.
TEST_F(PopUpTest, AboutFromTheHelpMenuClosesAnOpenListAndItsRowTakesNoClick) {
    const tPlaces p = placesOf();
    ASSERT_LT(p.row.left, p.row.right) << "the probe's list has no row 96000";
    const ::Window panel = startShownPanel(p);
    ASSERT_NE(panel, 0u);
    const std::uint32_t rate = driverSampleRate();
    ASSERT_NE(rate, 96000u);
    clickAt(panel, p.dropDown);
    ASSERT_TRUE(waitUntil([&] { return showing(panel, p.row, p.openRow); })) << "the list did not open";

    typeChord(panel, {XK_Alt_L, XK_h});
    ASSERT_NE(shownWindow("ZtPopupMenu"), 0u) << "the Help menu did not open";
    typeChord(panel, {XK_a});  // &About
    ASSERT_TRUE(waitUntil([&] { return showing(panel, p.aboutBand, p.aboutLook); })) << "About did not come";
    EXPECT_FALSE(showing(panel, p.row, p.openRow)) << "the list is drawn over About";

    clickAt(panel, p.row);
    EXPECT_TRUE(waitUntil([&] { return !showing(panel, p.aboutBand, p.aboutLook); })) << "the click did not close About";
    EXPECT_EQ(driverSampleRate(), rate) << "the click reached the list behind About";
}

// Home, Down, Down 12 ms apart, as a quick typist or a key held down sends them, then Return: the
// third rate is chosen, every key counted though the window ticks only every 40 ms (the list opens
// on the rate in use, so Home first).
TEST_F(PopUpTest, KeysTwelveMillisecondsApartEachCountInAnOpenList) {
    const tPlaces p = placesOf();
    const ::Window panel = startShownPanel(p);
    ASSERT_NE(panel, 0u);
    ASSERT_NE(driverSampleRate(), 88200u);
    clickAt(panel, p.dropDown);
    ASSERT_TRUE(waitUntil([&] { return showing(panel, p.row, p.openRow); })) << "the list did not open";
    typeKeys(panel, {XK_Home, XK_Down, XK_Down, XK_Return}, 12ms);
    EXPECT_TRUE(waitUntil([&] { return driverSampleRate() == 88200u; }, 5s))
        << "chose " << driverSampleRate() << " Hz, not the third rate";
}

// The device goes while the list is open and the pointer rests on the drop-down: the list goes and
// the drop-down looks exactly as in a panel that never had the device.
TEST_F(PopUpTest, TheDeviceGoingClosesAnOpenListAndGreysItsDropDownLikeTheOthers) {
    tPlaces p = placesOf();
    Pixels absentDropDown;
    {
        PanelProbe probe(u"", false);
        absentDropDown = crop(probe.window(), probe.rectOf(u"menuSampleRate"));
    }
    const ::Window panel = startShownPanel(p);
    ASSERT_NE(panel, 0u);
    clickAt(panel, p.dropDown);
    ASSERT_TRUE(waitUntil([&] { return showing(panel, p.row, p.openRow); })) << "the list did not open";
    ASSERT_EQ(host::testing::ZtKernelProcess::run({"ctl", "unplug"}), 0);
    EXPECT_TRUE(waitUntil([&] { return showing(panel, p.dropDown, absentDropDown); }))
        << "the drop-down does not look like one without a device";
    EXPECT_FALSE(showing(panel, p.row, p.openRow)) << "the list is still open";
}

// About, Esc, then a click on the Diagnostics tab: the page switches (the window grows to it).
TEST_F(PopUpTest, EscClosesAboutAndTheNextClickSwitchesTheTab) {
    const tPlaces p = placesOf();
    const ::Window panel = startShownPanel(p);
    ASSERT_NE(panel, 0u);
    auto heightOf = [&](::Window x) {
        XWindowAttributes a{};
        return XGetWindowAttributes(display, x, &a) ? a.height : -1;
    };
    const int settingsHeight = heightOf(panel);
    clickAt(panel, p.aboutButton);
    ASSERT_TRUE(waitUntil([&] { return showing(panel, p.aboutBand, p.aboutLook); })) << "About did not come";
    typeChord(panel, {XK_Escape});
    clickAt(panel, p.diagnosticsTab);
    EXPECT_TRUE(waitUntil([&] { return heightOf(panel) != settingsHeight; })) << "the tab did not switch";
    EXPECT_FALSE(showing(panel, p.aboutBand, p.aboutLook)) << "About is still shown";
}

}  // namespace
}  // namespace e2e
