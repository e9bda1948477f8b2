// The Diagnostics page in the running panel against the driver with simulated Zentrels: values
// and sections with and without a device, drop-outs and USB errors made by the device and its
// clients, the resets that clear them, the latency test and its graph read back as pixels.
#include "PanelHost.h"

#include "QV/DRV/GUI/DiagnosticsTab.h"
#include "QV/DRV/GUI/InfoBar.h"
#include "QV/DRV/GUI/LatencyDisplay.h"

#include "zt1usb.h"

#include <cstring>
#include <string>
#include <vector>

using QV::DRV::GUI::DiagnosticsTab;
using QV::DRV::GUI::InfoBar;
using QV::DRV::GUI::InfoMessageTable;
using QV::DRV::GUI::LatencyDisplay;

namespace {

// The eight Diagnostics values that must read "-" without a device.
const char16_t* const kValueIds[] = {u"readOnlyIOErrors",       u"readOnlyUnderruns",  u"readOnlyNumClients",
                                     u"readOnlyUSBConnErrors",  u"readOnlyCurrentLatency", u"readOnlyMaxLatency",
                                     u"readOnlyVDriver",        u"readOnlyVFirmware"};

// std::to_string yields ASCII digits, which are copied one by one into the String, e.g. 42 gives
// "42".
QV::GP::String decimal(std::uint32_t v) {
    const std::string s = std::to_string(v);
    return {s.begin(), s.end()};
}

// Fixture for the Diagnostics tab with readers for the tab, its graph and the info bar.
class DiagnosticsTest : public cpltest::PanelTest {
protected:
    DiagnosticsTab& tab() const { return *screen->getDiagnosticsTab(); }
    LatencyDisplay& graph() const { return *tab().getLatencyDisplay(); }
    // What the info bar shows.
    std::pair<std::int32_t, std::int32_t> shown() const {
        // The bar's (kind, code); tests build the expected pair with kind cast to std::int32_t so
        // that both pair types match.
        return {screen->getInfoBar()->getKind(), screen->getInfoBar()->getCode()};
    }
    // Cycles until the health state is reached, at most `limit`.
    bool cyclesUntil(DiagnosticsTab::eHealthState state, int limit = 8) {
        // Checked before each cycle, so a state already reached costs no cycle; at most limit
        // cycles, default 8, and a final check covers a state the last cycle reached.
        for (int i = 0; i < limit && tab().getHealthState() != state; ++i) cycle();
        return tab().getHealthState() == state;
    }
    void openWithDevice() {
        // Plugs before opening on the diagnostics tab and runs one cycle so the values are filled;
        // the id is kept for unplug.
        zentrel = plug();
        openPanel(u"diagnostics");
        cycle();
    }
    int zentrel = 0;
};

TEST_F(DiagnosticsTest, WithoutADeviceEveryValueIsADashAndTheMeasuringSectionsTakeNoClicks) {
    openPanel(u"diagnostics");
    cycle();
    for (const char16_t* id : kValueIds) EXPECT_EQ(textOf(id), u"-");
    for (const char16_t* id : {u"barErrorDetection", u"barConnectionMonitor", u"barSystemPerformance",
                               u"labelHeadlineInformation", u"barInformationRow1", u"barInformationRow2"})
        EXPECT_FALSE(find(id).isEnabled());
    EXPECT_TRUE(find(u"barInformation").isEnabled());
    EXPECT_TRUE(find(u"ControlPanelButton").isEnabled()) << "the guide stays available";
    EXPECT_FALSE(graph().isEnabled());
    EXPECT_EQ(*graph().getParent()->getAttribute("background"), u"a");
    // Without a device the bar shows error code 1, the graph is disabled with background "a" and
    // Start does nothing.
    EXPECT_EQ(shown(), std::make_pair(std::int32_t{InfoBar::Error}, 1));
    click(find(u"buttonStartTest"));
    tick();
    EXPECT_EQ(textOf(u"buttonStartTest"), u"Start");
    EXPECT_FALSE(tab().isTestRunning());
    // The guide's button works without a device; no driver is installed here.
    platform::testing::resetMessageBoxes();
    click(find(u"ControlPanelButton"));
    ASSERT_EQ(platform::testing::messageBoxes().size(), 1u);
    EXPECT_EQ(platform::testing::messageBoxes()[0].text, u"Troubleshoot.pdf could not be found.");

    // Plugged in: the values come, the sections open.
    zentrel = plug();
    cycle();
    EXPECT_EQ(shown(), std::make_pair(std::int32_t{InfoBar::Ok}, 0));
    EXPECT_EQ(textOf(u"readOnlyVFirmware"), u"24");
    EXPECT_EQ(textOf(u"readOnlyVDriver"), u"3.1.0");
    EXPECT_EQ(textOf(u"readOnlyUnderruns"), u"0");
    EXPECT_EQ(textOf(u"readOnlyNumClients"), u"0");
    EXPECT_TRUE(find(u"barSystemPerformance").isEnabled());
    EXPECT_TRUE(graph().isEnabled());

    // Unplugging brings back the dashes and closes the sections again.
    unplug(zentrel);
    cycle();
    for (const char16_t* id : kValueIds) EXPECT_EQ(textOf(id), u"-");
    EXPECT_FALSE(find(u"barErrorDetection").isEnabled());
}

// Neither opening the panel nor another program's settings change resets the driver's counters,
// and counters the driver started over are no drop-outs.
TEST_F(DiagnosticsTest, TheDriversCountersAreResetOnlyByTheUser) {
    // 25 ticks of a silent client before the panel opens must give more than 10 underruns; the
    // panel then shows that number and no health state.
    zentrel = plug();
    ASSERT_TRUE(side->startSilentClient());
    tick(25);
    side->stopClients();
    const std::uint32_t before = side->counters().bufferUnderruns;
    ASSERT_GT(before, 10u);

    openPanel(u"diagnostics");
    for (int i = 0; i < 6; ++i) cycle();
    EXPECT_EQ(watch->sentWith(IOCTL_AUDIO_RESET_COUNTERS), 0);
    EXPECT_EQ(watch->sentWith(IOCTL_DPC_LATENCY_RESET), 0);
    EXPECT_EQ(side->counters().bufferUnderruns, before);
    EXPECT_EQ(textOf(u"readOnlyUnderruns"), decimal(before));
    EXPECT_EQ(tab().getHealthState(), DiagnosticsTab::None) << "what happened before the panel looked";

    // The other program's rate change makes the driver count from 0 again; the lower value is a
    // new baseline, not a huge change, so no drop-out is reported.
    ASSERT_TRUE(side->setSampleRateElsewhere(44100));
    for (int i = 0; i < 6; ++i) cycle();
    EXPECT_EQ(textOf(u"readOnlyUnderruns"), u"0");
    EXPECT_EQ(tab().getHealthState(), DiagnosticsTab::None) << "a counter started over is no wrapped change";
    EXPECT_EQ(shown(), std::make_pair(std::int32_t{InfoBar::Ok}, 0));
    EXPECT_EQ(watch->sentWith(IOCTL_AUDIO_RESET_COUNTERS), 0);
}

TEST_F(DiagnosticsTest, UnderrunsOfAClientThatStopsAnsweringStayReportedUntilTheirReset) {
    // A silent client leads to (Error, 7).
    openWithDevice();
    ASSERT_TRUE(side->startSilentClient());
    ASSERT_TRUE(cyclesUntil(DiagnosticsTab::BufferUnderruns));
    EXPECT_EQ(shown(), std::make_pair(std::int32_t{InfoBar::Error}, 7));
    side->stopClients();
    // Seven quiet cycles, more than the five changes a counter keeps, still leave BufferUnderruns:
    // only the matching reset clears it.
    for (int i = 0; i < 7; ++i) cycle();
    EXPECT_EQ(tab().getHealthState(), DiagnosticsTab::BufferUnderruns) << "quiet updates do not clear it";
    EXPECT_EQ(textOf(u"readOnlyUnderruns"), decimal(side->counters().bufferUnderruns));

    // The connection monitor's reset is not the matching one.
    click(find(u"buttonResetMonitor"));
    tick();
    EXPECT_EQ(tab().getHealthState(), DiagnosticsTab::BufferUnderruns);
    // resetCount() right before the click, so exactly one reset request per click can be checked.
    watch->resetCount();
    click(find(u"buttonResetDetection"));
    tick();
    EXPECT_EQ(watch->sentWith(IOCTL_AUDIO_RESET_COUNTERS), 1) << "one reset per click";
    EXPECT_EQ(tab().getHealthState(), DiagnosticsTab::None);
    EXPECT_EQ(shown(), std::make_pair(std::int32_t{InfoBar::Ok}, 0));
    EXPECT_EQ(side->counters().bufferUnderruns, 0u);
    EXPECT_EQ(textOf(u"readOnlyUnderruns"), u"0");
    // Six more cycles stay at None, since the driver's counter begins again from 0.
    for (int i = 0; i < 6; ++i) cycle();
    EXPECT_EQ(tab().getHealthState(), DiagnosticsTab::None);
}

TEST_F(DiagnosticsTest, LostPacketsAreUSBErrorsClearedByTheDropOutReset) {
    openWithDevice();
    ASSERT_TRUE(side->startAnsweringClient());
    cycle();
    // 200 lost input packets give USBIOErrors with the same (Error, 7) as underruns, while the
    // underrun count stays 0.
    side->loseInputPackets(zentrel, 200);
    ASSERT_TRUE(cyclesUntil(DiagnosticsTab::USBIOErrors));
    EXPECT_EQ(shown(), std::make_pair(std::int32_t{InfoBar::Error}, 7));
    EXPECT_EQ(textOf(u"readOnlyUnderruns"), u"0");
    EXPECT_NE(textOf(u"readOnlyIOErrors"), u"0");
    EXPECT_EQ(textOf(u"readOnlyNumClients"), u"1");

    // The drop-out reset also clears the input USB errors.
    click(find(u"buttonResetDetection"));
    tick();
    EXPECT_EQ(tab().getHealthState(), DiagnosticsTab::None);
    EXPECT_EQ(shown(), std::make_pair(std::int32_t{InfoBar::Ok}, 0));
    EXPECT_EQ(side->counters().inputUSBErrors, 0u);
    side->stopClients();
}

// The graph's pixels: one bar per update, newest at the right, heights and colours from the
// readings at the level of the USB buffer.
void expectBars(const platform::testing::tPixels& pixels, const LatencyDisplay& display,
                const std::vector<std::int64_t>& readings) {
    // The graph must lie wholly inside the captured window, or pixels.at would be read out of
    // range.
    const auto at = display.getAbsolutePosition();
    const auto size = display.getSize();
    ASSERT_TRUE(at.x >= 0 && at.y >= 0 && at.x + size.width <= pixels.width && at.y + size.height <= pixels.height)
        << "the graph lies inside the window";
    // Full scale is 1500 times the level; readings are clamped to it and scaled to the height, at
    // least 1 pixel.
    const std::int64_t full = 1500 * display.getLevel();
    std::vector<std::uint32_t> expected(static_cast<std::size_t>(size.width) * size.height, 0);
    // Bars are 4 pixels wide at a 5-pixel pitch from the right: the newest covers width-4 to
    // width-1, the one before width-9 to width-6; older readings that do not fit are skipped.
    std::int32_t x = size.width - 4;
    for (auto it = readings.rbegin(); it != readings.rend() && x >= 0; ++it, x -= 5) {
        const std::int64_t v = std::min(*it, full);
        const std::int32_t h = std::max<std::int32_t>(1, static_cast<std::int32_t>(v * size.height / full));
        // With level 1 and height 60: 2000 clamps to 1500 and gives 60 red pixels, 700 gives 28
        // amber, 0 gives 1 green.
        const std::uint32_t colour = v > 1000 * display.getLevel()  ? LatencyDisplay::kRedColour
                                     : v > 500 * display.getLevel() ? LatencyDisplay::kAmberColour
                                                                    : LatencyDisplay::kGreenColour;
        for (std::int32_t dx = 0; dx < 4; ++dx)
            for (std::int32_t y = size.height - h; y < size.height; ++y) expected[y * size.width + x + dx] = colour;
    }
    int wrong = 0;
    for (std::int32_t y = 0; y < size.height; ++y)
        for (std::int32_t x2 = 0; x2 < size.width; ++x2) {
            const std::uint32_t want = expected[y * size.width + x2];
            // OR-ing 0xFF000000 ignores the alpha byte of the captured pixel.
            const std::uint32_t got = pixels.at(at.x + x2, at.y + y) | 0xFF000000;
            const bool isBar = got == LatencyDisplay::kRedColour || got == LatencyDisplay::kAmberColour ||
                               got == LatencyDisplay::kGreenColour;
            // Where a bar is expected the colour must match exactly; elsewhere any colour but the
            // three bar colours is allowed.
            if (want ? got != want : isBar) ++wrong;
        }
    EXPECT_EQ(wrong, 0) << "pixels of the graph that differ";
}

TEST_F(DiagnosticsTest, TheLatencyTestDrawsABarPerUpdateAndReportsHighLatencyUntilItsReset) {
    openWithDevice();
    click(find(u"buttonStartTest"));
    tick();
    // Start turns the button to Stop; two cycles with timers on time give Ok with the test's
    // message (Ok, 11).
    EXPECT_EQ(textOf(u"buttonStartTest"), u"Stop");
    ASSERT_TRUE(tab().isTestRunning());

    // The driver's timers on time: no latency, the computer is fine.
    cycle();
    cycle();
    EXPECT_EQ(tab().getHealthState(), DiagnosticsTab::Ok);
    EXPECT_EQ(shown(), std::make_pair(std::int32_t{InfoBar::Ok}, 11));
    EXPECT_EQ(textOf(u"readOnlyCurrentLatency"), u"0\u00B5s");

    // Late timers: 1 ms is as much as the 1 ms USB buffer allows, 2 ms is more.
    side->delayTimers(1);
    for (int i = 0; i < 3; ++i) cycle();
    EXPECT_EQ(tab().getHealthState(), DiagnosticsTab::Ok);
    side->delayTimers(2);
    // A delay of 2 ms gives HighLatency, message (Error, 12) and a maximum of 2000 µs.
    ASSERT_TRUE(cyclesUntil(DiagnosticsTab::HighLatency));
    EXPECT_EQ(shown(), std::make_pair(std::int32_t{InfoBar::Error}, 12));
    EXPECT_EQ(textOf(u"readOnlyMaxLatency"), u"2000\u00B5s");
    side->delayTimers(0);
    cycle();
    const auto& values = graph().getValues();
    const std::vector<std::int64_t> readings(values.begin(), values.end());
    ASSERT_GE(readings.size(), 6u);
    EXPECT_EQ(readings.front(), 0);
    EXPECT_EQ(*std::max_element(readings.begin(), readings.end()), 2000);
    // One tick before capturing, so the last update is painted.
    tick();
    expectBars(pixels(), graph(), readings);

    // Stopping keeps the alarm; the test's reset clears it, the graph and both latencies.
    click(find(u"buttonStartTest"));
    tick();
    EXPECT_EQ(tab().getHealthState(), DiagnosticsTab::HighLatency);
    // The second click starts the test again, so the reset is checked on a running test.
    click(find(u"buttonStartTest"));
    tick();
    click(find(u"buttonResetTest"));
    tick();
    EXPECT_EQ(tab().getHealthState(), DiagnosticsTab::None);
    EXPECT_EQ(shown(), std::make_pair(std::int32_t{InfoBar::Ok}, 0));
    EXPECT_TRUE(tab().isTestRunning()) << "a reset does not stop the test";
    EXPECT_EQ(textOf(u"readOnlyMaxLatency"), u"-");
    EXPECT_EQ(textOf(u"readOnlyCurrentLatency"), u"-");
    EXPECT_TRUE(graph().getValues().empty());
    expectBars(pixels(), graph(), {});

    // Stopped in state Ok, the message goes back to (Ok, 0).
    cycle();
    EXPECT_EQ(tab().getHealthState(), DiagnosticsTab::Ok);
    click(find(u"buttonStartTest"));
    tick();
    // Stopping in Ok returns the state to None.
    EXPECT_EQ(tab().getHealthState(), DiagnosticsTab::None);
    EXPECT_EQ(shown(), std::make_pair(std::int32_t{InfoBar::Ok}, 0));
}

// An error stays on the info bar while lesser messages come; its reset clears it at once.
TEST_F(DiagnosticsTest, ADropOutMessageBlocksLesserMessagesUntilItsReset) {
    openWithDevice();
    ASSERT_TRUE(side->startSilentClient());
    ASSERT_TRUE(cyclesUntil(DiagnosticsTab::BufferUnderruns));
    side->stopClients();
    click(find(u"btnAudioSettings"));  // that page greets with (Ok, 0)
    cycle();
    // Once shown, the error stays through the Audio Settings page's greeting.
    EXPECT_EQ(shown(), std::make_pair(std::int32_t{InfoBar::Error}, 7));
    click(find(u"btnDiagnostics"));
    click(find(u"buttonStartTest"));
    cycle();
    EXPECT_EQ(shown(), std::make_pair(std::int32_t{InfoBar::Error}, 7)) << "the test finds nothing worse to say";
    click(find(u"buttonResetDetection"));
    // The reset acts at once, without a cycle: the running test's Ok and its (Ok, 11), held back
    // so far, appear.
    EXPECT_EQ(tab().getHealthState(), DiagnosticsTab::Ok);
    EXPECT_EQ(shown(), std::make_pair(std::int32_t{InfoBar::Ok}, 11)) << "the latency test's verdict, now heard";
}

TEST_F(DiagnosticsTest, HealthMessagesShowOnlyWithTheTabShown) {
    zentrel = plug();
    openPanel(u"settings");
    cycle();
    ASSERT_TRUE(side->startSilentClient());
    ASSERT_TRUE(cyclesUntil(DiagnosticsTab::BufferUnderruns));
    side->stopClients();
    // Underruns reached while Audio Settings shows leave the bar at (Ok, 0); the error appears one
    // tick after switching to Diagnostics.
    EXPECT_EQ(shown(), std::make_pair(std::int32_t{InfoBar::Ok}, 0));
    click(find(u"btnDiagnostics"));
    tick();
    EXPECT_EQ(shown(), std::make_pair(std::int32_t{InfoBar::Error}, 7));
}

}  // namespace

namespace {

// From a 4 ms USB buffer on, the messages stop advising a larger one; the graph scales with it.
TEST_F(DiagnosticsTest, AtTheLargestUSBBufferTheMessagesGiveNoAdviceAndTheGraphScales) {
    openWithDevice();
    // With the USB buffer set to 4 ms the graph's background turns "d", where it was "a" without a
    // device.
    ASSERT_TRUE(device->setBufferSettings(BufferSettingsBlock{5, 192, 4}));
    cycle();
    EXPECT_EQ(*graph().getParent()->getAttribute("background"), u"d");
    click(find(u"buttonStartTest"));
    side->delayTimers(4);
    for (int i = 0; i < 3; ++i) cycle();
    EXPECT_EQ(tab().getHealthState(), DiagnosticsTab::Ok) << "4000 us fit a 4 ms buffer";
    side->delayTimers(5);
    ASSERT_TRUE(cyclesUntil(DiagnosticsTab::HighLatency));
    // At this buffer high latency is code 13 and underruns code 8, where the 1 ms buffer gave 12
    // and 7.
    EXPECT_EQ(shown(), std::make_pair(std::int32_t{InfoBar::Error}, 13));
    side->delayTimers(0);
    click(find(u"buttonResetTest"));
    // The test was still running, so this click stops it.
    click(find(u"buttonStartTest"));
    EXPECT_FALSE(tab().isTestRunning());

    ASSERT_TRUE(side->startSilentClient());
    ASSERT_TRUE(cyclesUntil(DiagnosticsTab::BufferUnderruns));
    EXPECT_EQ(shown(), std::make_pair(std::int32_t{InfoBar::Error}, 8));
    side->stopClients();
}

}  // namespace

namespace {

TEST_F(DiagnosticsTest, LooksAsItsReferenceWithoutADevice) {
    openPanel(u"diagnostics");
    cycle();
    expectMatchesReference("diagnostics-no-device");
}

TEST_F(DiagnosticsTest, LooksAsItsReferenceWithADeviceAndARunningTest) {
    openWithDevice();
    click(find(u"buttonStartTest"));
    // Eight updates with these delays give the reference picture its bars.
    for (int late : {0, 0, 1, 0, 2, 1, 0, 0}) {
        side->delayTimers(late);
        cycle();
    }
    side->delayTimers(0);
    expectMatchesReference("diagnostics-device");
}

}  // namespace

namespace {

template <class Record>
std::vector<std::uint8_t> bytesOf(const Record& record) {
    // Raw bytes of any record, for watch->answer to return as a driver reply.
    std::vector<std::uint8_t> b(sizeof record);
    std::memcpy(b.data(), &record, sizeof record);
    return b;
}

// USB data errors put the driver into its panic state, so the driver's status is answered here.
TEST_F(DiagnosticsTest, DataErrorsAreClearedByTheConnectionMonitorsReset) {
    openWithDevice();
    for (std::uint32_t errors : {0u, 4u, 8u, 12u}) {
        // The sixth field carries the data errors: 0, 4, 8, 12 over four cycles give USBDataErrors
        // with (Error, 10) and 12 shown.
        watch->answer(IOCTL_AUDIO_GET_STATUS, bytesOf(DriverStatusBlock{0, 1, 1, 0, 0, errors, 0}));
        cycle();
    }
    EXPECT_EQ(tab().getHealthState(), DiagnosticsTab::USBDataErrors);
    EXPECT_EQ(shown(), std::make_pair(std::int32_t{InfoBar::Error}, 10));
    EXPECT_EQ(textOf(u"readOnlyUSBConnErrors"), u"12");

    click(find(u"buttonResetDetection"));
    EXPECT_EQ(tab().getHealthState(), DiagnosticsTab::USBDataErrors) << "not the matching reset";
    // The zero-error status is answered before the monitor's reset, since the value reads 0 right
    // after the click without a cycle.
    watch->answer(IOCTL_AUDIO_GET_STATUS, bytesOf(DriverStatusBlock{0, 1, 1, 0, 0, 0, 0}));
    click(find(u"buttonResetMonitor"));
    EXPECT_EQ(tab().getHealthState(), DiagnosticsTab::None);
    EXPECT_EQ(shown(), std::make_pair(std::int32_t{InfoBar::Ok}, 0));
    EXPECT_EQ(textOf(u"readOnlyUSBConnErrors"), u"0");
    // The empty answer ends the replacement for the tests that follow.
    watch->answer(IOCTL_AUDIO_GET_STATUS, {});
}

TEST_F(DiagnosticsTest, ATestTheDriverNoLongerRunsIsStopped) {
    openWithDevice();
    click(find(u"buttonStartTest"));
    cycle();
    const std::size_t bars = graph().getValues().size();

    LatencyTestBlock block{};
    block.version = 1;
    block.running = 1;
    block.count = 0;
    // A running reply with count 0 leaves the test running and the graph unchanged.
    watch->answer(IOCTL_DPC_LATENCY_READ, bytesOf(block));
    cycle();
    EXPECT_TRUE(tab().isTestRunning());
    EXPECT_EQ(graph().getValues().size(), bars) << "a reply without values changes nothing";

    block.running = 0;
    watch->answer(IOCTL_DPC_LATENCY_READ, bytesOf(block));
    watch->resetCount();
    // A reply with running 0 stops the tab's test: Start comes back, the current latency reads "-"
    // and one stop request is sent.
    cycle();
    EXPECT_FALSE(tab().isTestRunning());
    EXPECT_EQ(textOf(u"buttonStartTest"), u"Start");
    EXPECT_EQ(textOf(u"readOnlyCurrentLatency"), u"-");
    EXPECT_EQ(watch->sentWith(IOCTL_DPC_LATENCY_STOP), 1) << "the stop is sent all the same";
    watch->answer(IOCTL_DPC_LATENCY_READ, {});
}

}  // namespace
