// The control panel screen against the simulated Zentrel through the real driver: start without
// a device, plug it in, settings changed by another program, a driver that stops answering, an
// unplug in the middle of a poll, the tabs, the About panel and the overlays.
#include "PanelHost.h"

#include "QV/DRV/GUI/AudioSettingsTab.h"
#include "QV/DRV/GUI/DiagnosticsTab.h"
#include "QV/DRV/GUI/FWOverlays.h"
#include "QV/DRV/GUI/InfoBar.h"
#include "QV/GP/TextConversion.h"
#include "QV/Tessel/Button.h"
#include "QV/Tessel/Label.h"
#include "QV/Tessel/Switcher.h"

#include "platform/Clock.h"
#include "platform/RegistryStore.h"

#include <cstring>

#include <iostream>

namespace cpltest {
namespace {

using QV::DRV::GUI::InfoBar;

// The info-bar texts the tests compare against; message() reads them from the labelInfoMessage
// label, so a change of wording in the panel has to be made here as well.
const char16_t kNoDevice[] = u"No Zentrel found. Please make sure that the interface is plugged in.";
const char16_t kConnected[] = u"Interface connected.";
const char16_t kNoStreaming[] =
    u"No streaming possible. Please try to disconnect and reconnect the device or reboot your computer.";

// The values of the Audio Settings page, in the page's order.
const char16_t* const kAudioValues[] = {u"menuSampleRate", u"menuProcessBuffer", u"menuUSBBuffer",
                                        u"readOnlyProcessingState", u"readOnlyLatency"};

// Fixture that adds readers for the Audio Settings page and a count of counter resets sent to the
// driver, used together with plug, openPanel, cycle, tick, watch and side.
class ControlPanelTest : public PanelTest {
protected:
    // Reads the five values in kAudioValues order, so a test can compare the whole page with one
    // vector, e.g. {"48000 Hz", "192 samples", "1 ms", "Idle", "12.0 ms"}.
    std::vector<QV::GP::String> audioValues() const {
        std::vector<QV::GP::String> values;
        for (const char16_t* id : kAudioValues) values.push_back(textOf(id));
        return values;
    }
    QV::GP::String message() const { return textOf(u"labelInfoMessage"); }
    // Adds both kinds of reset request seen since the watch's last resetCount(); tests expect 0
    // whenever the user pressed no reset, so either kind makes such a test fail.
    int resets() { return watch->sentWith(IOCTL_AUDIO_RESET_COUNTERS) + watch->sentWith(IOCTL_DPC_LATENCY_RESET); }
    // A settings change as another program makes it, on a handle of its own.
    void setRateElsewhere(std::uint32_t rate) {
        // A second Device started and stopped here, so the panel learns of the new rate only
        // through its own next poll; an ASSERT_TRUE failing in this void helper returns from the
        // helper, not from the calling test.
        QV::DRV::AudioClient::Device other;
        ASSERT_TRUE(other.start([] {}));
        ASSERT_TRUE(other.setSampleRate(rate));
        other.stop();
    }
};

// Without hardware the page must show the no-device error, a dash for each of the five values and
// disabled sections; after plug() a single tick brings the connected message and the device's
// values.
TEST_F(ControlPanelTest, StartsWithoutADeviceThenShowsThePluggedInDevice) {
    openPanel();
    EXPECT_EQ(message(), kNoDevice);
    EXPECT_EQ(screen->getInfoKind(), InfoBar::Error);
    for (const auto& value : audioValues()) EXPECT_EQ(value, u"-");
    EXPECT_FALSE(find(u"barProcessing").isEnabled());
    EXPECT_FALSE(find(u"barDeviceMonitor").isEnabled());
    EXPECT_FALSE(screen->isConnected());

    plug();
    tick();
    EXPECT_EQ(message(), kConnected);
    EXPECT_TRUE(find(u"barProcessing").isEnabled());
    EXPECT_EQ(audioValues(), (std::vector<QV::GP::String>{u"48000 Hz", u"192 samples", u"1 ms", u"Idle", u"12.0 ms"}));
}

// plug() and resetCount() come before openPanel(), so a reset sent while the panel starts or
// during its first three cycles would be counted.
TEST_F(ControlPanelTest, OpeningThePanelResetsNothingInTheDriver) {
    plug();
    watch->resetCount();
    openPanel();
    EXPECT_EQ(message(), kConnected);
    EXPECT_EQ(textOf(u"menuSampleRate"), u"48000 Hz");
    for (int i = 0; i < 3; ++i) cycle();
    EXPECT_EQ(resets(), 0) << "the first poll fills the caches and is no settings change";
}

TEST_F(ControlPanelTest, ASettingChangedByAnotherProgramIsShownWithoutAReset) {
    plug();
    openPanel();
    // resetCount() after the first cycle leaves only the resets that the outside rate change could
    // cause.
    cycle();
    watch->resetCount();
    setRateElsewhere(96000);
    cycle();
    // The preset position stays 5: in the 48 kHz family that index holds 192 frames, in the 96 kHz
    // family {64, 96, 128, 192, 256, 384, ...} it holds 384.
    EXPECT_EQ(textOf(u"menuSampleRate"), u"96000 Hz");
    // The preset position stays: its size follows the family.
    EXPECT_EQ(textOf(u"menuProcessBuffer"), u"384 samples");
    EXPECT_EQ(resets(), 0);
}

TEST_F(ControlPanelTest, AFailedReadLeavesTheShownSettings) {
    plug();
    openPanel();
    cycle();
    // A reply one byte short: the read fails and the poll must not take a zeroed record.
    watch->answer(IOCTL_AUDIO_GET_BUFFER_SETTINGS, std::vector<std::uint8_t>(sizeof(BufferSettingsBlock) - 1, 0));
    cycle();
    // The values are those of the first cycle and the message stays connected: a short reply is
    // not handled like a driver that stopped answering.
    EXPECT_EQ(audioValues(), (std::vector<QV::GP::String>{u"48000 Hz", u"192 samples", u"1 ms", u"Idle", u"12.0 ms"}));
    EXPECT_EQ(message(), kConnected);
}

TEST_F(ControlPanelTest, ADriverThatStopsAnsweringCostsOneTimeOutPerCycle) {
    plug();
    openPanel();
    cycle();
    // The held latency request waits for its time-out; sent() == 1 afterwards shows that the cycle
    // asked nothing else once that request failed.
    watch->hold(IOCTL_AUDIO_GET_LATENCY);
    watch->resetCount();
    // Exact equality holds only if nothing but the ticks and one time-out took time: (20 * 40 +
    // 500) ms = 1300 ms of ticks.
    const platform::Ticks before = platform::Clock::now();
    cycle();
    // 20 ticks of 40 ms and one request time-out; nothing else was asked in that cycle.
    EXPECT_EQ(platform::Clock::now() - before, (20 * 40 + 500) * platform::kTicksPerMillisecond);
    EXPECT_EQ(watch->sent(), 1);
    EXPECT_EQ(message(), kNoStreaming);
    for (const auto& value : audioValues()) EXPECT_EQ(value, u"-");

    // With hold(0) the next cycle gets its answers again; the rate comes back and no counter reset
    // is sent on recovery.
    watch->hold(0);
    watch->resetCount();
    cycle();
    EXPECT_EQ(message(), kConnected);
    EXPECT_EQ(textOf(u"menuSampleRate"), u"48000 Hz");
    EXPECT_EQ(resets(), 0) << "a driver answering again keeps its counters";
}

TEST_F(ControlPanelTest, UnpluggedWhileAPollWaitsForItsAnswer) {
    // plug() returns the device's id, which the scheduled callback passes to side->unplug.
    const int z = plug();
    openPanel();
    cycle();
    watch->hold(IOCTL_AUDIO_GET_LATENCY);
    // The callback fires 800 + 100 = 900 ms from now, inside the 1300 ms such a cycle took in the
    // previous test, so the unplug and the device-removed failure arrive while the latency request
    // is held.
    platform::Clock::schedule(platform::Clock::now() + 20 * 40 * platform::kTicksPerMillisecond +
                                  100 * platform::kTicksPerMillisecond,
                              [this, z] {
                                  side->unplug(z);
                                  watch->failHeld(0xC00002B6 /* STATUS_DEVICE_REMOVED */);
                              });
    cycle();
    // One tick after the failed request shows no device, dashes and a disconnected screen;
    // plugging again reconnects within one tick.
    tick();
    EXPECT_EQ(message(), kNoDevice);
    EXPECT_FALSE(screen->isConnected());
    for (const auto& value : audioValues()) EXPECT_EQ(value, u"-");
    plug();
    tick();
    EXPECT_EQ(message(), kConnected);
}

// Raw bytes of a DriverStatusBlock whose fields are all zero except state, for watch->answer to
// return in place of the driver's reply.
std::vector<std::uint8_t> statusWithState(std::uint32_t state) {
    DriverStatusBlock status{};
    status.state = state;
    std::vector<std::uint8_t> bytes(sizeof status);
    std::memcpy(bytes.data(), &status, sizeof status);
    return bytes;
}

TEST_F(ControlPanelTest, ThePanicMessageStaysUntilTheDriverLeavesPanic) {
    plug();
    openPanel();
    cycle();
    // State 2 is named Panic; the next cycle shows it together with the no-streaming error.
    watch->answer(IOCTL_AUDIO_GET_STATUS, statusWithState(2));
    cycle();
    EXPECT_EQ(message(), kNoStreaming);
    EXPECT_EQ(screen->getInfoKind(), InfoBar::Error);
    EXPECT_EQ(textOf(u"readOnlyProcessingState"), u"Panic");
    // The page's (Ok, 0) after a choice is dropped while the panic shows.
    click(find(u"btnAudioSettings"));
    EXPECT_EQ(message(), kNoStreaming);
    // A state the driver has no name for is no readable value.
    watch->answer(IOCTL_AUDIO_GET_STATUS, statusWithState(7));
    cycle();
    EXPECT_EQ(textOf(u"readOnlyProcessingState"), u"-");
    // The unnamed state 7 still brings back the connected message: the error follows the panic
    // state, not whether the state has a name.
    EXPECT_EQ(message(), kConnected);
    // After an empty answer the next cycle reads Idle, the device's own state, again.
    watch->answer(IOCTL_AUDIO_GET_STATUS, {});
    cycle();
    EXPECT_EQ(textOf(u"readOnlyProcessingState"), u"Idle");
}

TEST_F(ControlPanelTest, ToolTipsShowOnTheNextCycleUnlessSwitchedOff) {
    plug();
    openPanel();
    // Moves the pointer to the centre of a widget, converted from client to screen coordinates
    // with ClientToScreen, and ticks once so the hover is seen.
    auto hover = [this](const char16_t* id) {
        const QV::GP::Rect r = find(id).getRect();
        POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ClientToScreen(hwnd(), &p);
        platform::testing::mouseMove(p.x, p.y);
        tick();
    };
    Widget& tip = find(u"labelToolTip");
    hover(u"menuSampleRate");
    cycle();
    // The tip is expected drawn only after the cycle that follows the hover.
    EXPECT_TRUE(tip.hasFlag(Widget::Drawn));
    EXPECT_EQ(textOf(u"labelToolTip"), u"Sample Rate: Sets the sampling rate affecting all audio applications.");

    // Switching tips off hides the shown tip at once without a tick; hovering another value then
    // shows nothing until tips are switched on again.
    screen->setShowTooltips(false);
    EXPECT_FALSE(tip.hasFlag(Widget::Drawn));
    hover(u"readOnlyLatency");
    cycle();
    EXPECT_FALSE(tip.hasFlag(Widget::Drawn));
    screen->setShowTooltips(true);
    hover(u"menuUSBBuffer");
    cycle();
    EXPECT_TRUE(tip.hasFlag(Widget::Drawn));
}

// The guide is found through the driver's installation folder, else a message box says why it
// did not open.
TEST_F(ControlPanelTest, TheTroubleshootingGuideOpensOrSaysWhyNot) {
    // Three cases: no InstallDir gives the not-found box and no shell call; a registered folder
    // with result 2 gives the error box; result 42, above 32 where ShellExecute reports success,
    // gives no box.
    struct Case {
        bool installDir;
        INT_PTR shellResult;
        const char16_t* box;  // null: none
    } cases[] = {
        {false, 42, u"Troubleshoot.pdf could not be found."},
        {true, 2 /* SE_ERR_FNF */, u"Error opening Troubleshoot.pdf."},
        {true, 42, nullptr},
    };
    for (const Case& c : cases) {
        if (c.installDir) {
            // As the driver's installer leaves it, in the machine's hive.
            auto& store = platform::RegistryStore::instance();
            const std::u16string key = u"Software\\Quorvane\\Zentrel Driver";
            const std::u16string dir = u"C:\\Program Files\\Zentrel";
            platform::RegistryValue value{REG_SZ, {}};
            // REG_SZ data is UTF-16 little-endian with its terminating null, so each char16_t
            // becomes low byte then high byte, e.g. 'C' (0x0043) gives 0x43, 0x00.
            for (char16_t c16 : dir + u'\0') {
                value.data.push_back(static_cast<std::uint8_t>(c16 & 0xFF));
                value.data.push_back(static_cast<std::uint8_t>(c16 >> 8));
            }
            // The key set in the second case stays for the third, so createKey and setValue must
            // also succeed on a key that already exists.
            ASSERT_TRUE(store.createKey(platform::RegistryHive::LocalMachine, key));
            ASSERT_TRUE(store.setValue(platform::RegistryHive::LocalMachine, key, u"InstallDir", value));
        }
        platform::testing::resetMessageBoxes();
        platform::testing::clearShellCalls();
        platform::testing::answerShellExecute({c.shellResult});
        QV::DRV::GUI::ControlPanel::openTroubleshootingGuide();
        const auto boxes = platform::testing::messageBoxes();
        if (c.box) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, c.box);
        } else {
            EXPECT_TRUE(boxes.empty());
        }
        const auto calls = platform::testing::shellCalls();
        if (c.installDir) {
            ASSERT_FALSE(calls.empty());
            EXPECT_EQ(calls[0].file, u"C:\\Program Files\\Zentrel\\Documentation\\Troubleshooting\\"
                                     u"Audio Interfaces Troubleshooting Guide.pdf");
        } else {
            EXPECT_TRUE(calls.empty());
        }
    }
}

TEST_F(ControlPanelTest, TabButtonsSwitchThePageAndResizeTheWindow) {
    openPanel();
    RECT audio{};
    GetClientRect(hwnd(), &audio);
    click(find(u"btnDiagnostics"));
    tick();
    EXPECT_EQ(screen->getCurrentTab(), QV::DRV::GUI::ControlPanel::Diagnostics);
    EXPECT_TRUE(find(u"btnDiagnostics").isSelected());
    EXPECT_FALSE(find(u"btnAudioSettings").isSelected());
    // The info bar moves into whichever tab is current.
    EXPECT_EQ(screen->getInfoBar()->getParent(), screen->getDiagnosticsTab());
    RECT diagnostics{};
    GetClientRect(hwnd(), &diagnostics);
    // Packing each size as right * 10000 + bottom: as long as bottom stays below 10000 the two
    // numbers differ exactly when the width or the height differs.
    EXPECT_NE(diagnostics.right * 10000 + diagnostics.bottom, audio.right * 10000 + audio.bottom);
    click(find(u"btnAudioSettings"));
    tick();
    EXPECT_EQ(screen->getInfoBar()->getParent(), screen->getAudioSettingsTab());
    RECT back{};
    GetClientRect(hwnd(), &back);
    // Going back restores the Audio Settings client size exactly.
    EXPECT_EQ(back.right, audio.right);
    EXPECT_EQ(back.bottom, audio.bottom);
}

TEST_F(ControlPanelTest, TheStartTabWordIsReadInAnyLetterCase) {
    struct Case {
        const char16_t* word;
        std::int32_t tab;
    } cases[] = {{u"DIAGNOSTICS", 1}, {u"Settings", 0}, {u"diag", 0}, {u"", 0}};
    for (const Case& c : cases) {
        openPanel(c.word);
        EXPECT_EQ(screen->getCurrentTab(), c.tab) << QV::GP::wideToUtf8(c.word);
        // Each case destroys and deletes its window and clears both pointers, so the next
        // openPanel starts with no window; screen is only cleared, not deleted.
        window->destroyWindow();
        delete window;
        window = nullptr;
        screen = nullptr;
    }
}

TEST_F(ControlPanelTest, TheAboutPanelCoversTheScreenAndAClickHidesIt) {
    plug();
    openPanel();
    click(find(u"btnAbout"));
    tick();
    QV::Tessel::Widget& about = *screen->getAboutPanel();
    EXPECT_TRUE(about.isVisible());
    // About takes the screen's full size; on the Audio Settings tab its isSmall attribute is
    // "true".
    EXPECT_EQ(about.getSize().width, screen->getSize().width);
    EXPECT_EQ(about.getSize().height, screen->getSize().height);
    EXPECT_EQ(*about.getAttribute("isSmall"), u"true");
    const QV::GP::String line1 = textOf(u"AboutVersionFirmware");
    EXPECT_EQ(line1.substr(0, 8), u"Version ");
    EXPECT_NE(line1.find(u"   Driver: "), QV::GP::String::npos);
    EXPECT_EQ(textOf(u"AboutSerial"), u"Firmware: 24   Device: ZT1-00042");
    // A click on the copyright text reaches the panel, which closes.
    click(find(u"AboutCopyright"));
    tick();
    EXPECT_FALSE(about.isVisible());
    // The overlays are floating and hidden; while one shows, About does nothing.
    screen->getUpdateOverlay()->setVisible(true);
    // The visible update overlay makes showAbout() do nothing.
    screen->showAbout();
    EXPECT_FALSE(about.isVisible());
}

// Esc closes About however it was opened (its button, or the Help menu's command while the
// pointer is elsewhere), and the click that follows reaches what it is on.
TEST_F(ControlPanelTest, EscClosesAboutAndTheNextClickReachesWhatItIsOn) {
    plug();
    openPanel();
    QV::Tessel::Widget& about = *screen->getAboutPanel();
    // Each pass returns to Audio Settings first, since the pass before it ends on Diagnostics.
    for (bool byCommand : {false, true}) {
        SCOPED_TRACE(byCommand ? "the Help menu's command" : "the About button");
        screen->selectTab(QV::DRV::GUI::ControlPanel::AudioSettings);
        tick();
        if (byCommand)
            screen->showAbout();
        else
            click(find(u"btnAbout"));
        tick();
        ASSERT_TRUE(about.isVisible());
        platform::testing::pressKey(VK_ESCAPE);
        tick();
        EXPECT_FALSE(about.isVisible());
        // This click comes straight after Esc without a tick and must still switch the tab, so the
        // closed About takes no clicks.
        click(find(u"btnDiagnostics"));
        EXPECT_EQ(screen->getCurrentTab(), QV::DRV::GUI::ControlPanel::Diagnostics);
        // With About closed, Esc no longer belongs to it.
        platform::testing::pressKey(VK_ESCAPE);
        tick();
        EXPECT_FALSE(about.isVisible());
    }
}

TEST_F(ControlPanelTest, EveryTextOfTheAboutPanelIsShownWholeInBothSizes) {
    // The longest serial number a device reports (30 characters), of the widest letter, and a
    // firmware number of three digits.
    const std::u16string longest(30, u'W');
    // A release of 0x18 is shown as "Firmware: 24"; 0xFF gives "Firmware: 255", built at run time
    // around the 30-letter serial.
    struct Device {
        std::uint16_t release;
        std::u16string serial;  // empty: no device
        const char16_t* line2;
    } devices[] = {
        {0, u"", u"(no device connected)"},
        {0x18, u"ZT1-00042", u"Firmware: 24   Device: ZT1-00042"},
        {0xFF, longest, nullptr},
    };
    openPanel();
    for (const Device& d : devices) {
        // 0 stands for no plugged device; the same value decides the unplug at the end of the
        // pass.
        const int zentrel = d.serial.empty() ? 0 : plug(d.release, d.serial);
        for (std::int32_t tab : {QV::DRV::GUI::ControlPanel::AudioSettings, QV::DRV::GUI::ControlPanel::Diagnostics}) {
            screen->selectTab(tab);
            tick();
            screen->showAbout();
            tick();
            const QV::Tessel::Widget& about = *screen->getAboutPanel();
            ASSERT_TRUE(about.isVisible());
            // About is small only on Audio Settings; both sizes must show every label whole.
            const bool small = tab == QV::DRV::GUI::ControlPanel::AudioSettings;
            EXPECT_EQ(*about.getAttribute("isSmall"), small ? u"true" : u"false");
            if (d.line2) EXPECT_EQ(textOf(u"AboutSerial"), d.line2);
            else EXPECT_EQ(textOf(u"AboutSerial"), u"Firmware: 255   Device: " + longest);
            for (const char16_t* id : {u"AboutVersionFirmware", u"AboutSerial", u"AboutCopyright"})
                expectShownWhole(static_cast<const QV::Tessel::Label&>(find(id)));
            // Only the longest serial on the small panel is compared with a reference picture.
            if (d.release == 0xFF && small) expectMatchesReference("about-longest-serial");
            // A click anywhere on About closes it, so each pass over a tab starts with it hidden.
            click(about);
            tick();
            ASSERT_FALSE(about.isVisible());
        }
        if (zentrel) unplug(zentrel);
    }
}

TEST_F(ControlPanelTest, TheFirmwareOverlaysAreBuiltHiddenAndHideOnTheirButtons) {
    openPanel();
    auto* update = screen->getUpdateOverlay();
    auto* notice = screen->getNotificationOverlay();
    // Nothing in the program shows them: a test places them over the screen by hand.
    update->setSize(screen->getSize());
    notice->setSize(screen->getSize());
    // Both overlays share the id FWNotification, are children of the screen and start hidden and
    // floating.
    for (QV::Tessel::Bar* overlay : {static_cast<QV::Tessel::Bar*>(update), static_cast<QV::Tessel::Bar*>(notice)}) {
        EXPECT_EQ(overlay->getParent(), screen);
        EXPECT_EQ(overlay->getId(), u"FWNotification");
        EXPECT_FALSE(overlay->isVisible());
        EXPECT_TRUE(overlay->hasFlag(QV::Tessel::Widget::Floating));
    }
    // Cancel and Exit each hide the update overlay; it is shown again before each click.
    for (QV::Tessel::Button* button : {update->getCancelButton(), update->getExitButton()}) {
        update->setVisible(true);
        tick();
        click(*button);
        EXPECT_FALSE(update->isVisible());
    }
    update->setVisible(true);
    tick();
    // Upgrade leaves the overlay visible.
    click(*update->getUpgradeButton());
    EXPECT_TRUE(update->isVisible());
    update->setVisible(false);

    int closed = 0;
    notice->closedCallback = [&] { ++closed; };
    notice->setVisible(true);
    tick();
    click(*notice->getSuppressSwitch());
    // The suppress switch turns to 1 without closing the notice; only OK closes it and calls
    // closedCallback once.
    EXPECT_EQ(notice->getSuppressSwitch()->getValue(), 1);
    EXPECT_TRUE(notice->isVisible());
    click(*notice->getOkButton());
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(notice->isVisible());
}

// Adds the areas in long long, so large rectangles do not overflow int; overlapping rectangles are
// counted twice.
long long area(const std::vector<RECT>& rects) {
    long long sum = 0;
    for (const RECT& r : rects) sum += static_cast<long long>(r.right - r.left) * (r.bottom - r.top);
    return sum;
}

TEST_F(ControlPanelTest, AnIdleWindowPaintsAndCopiesNothing) {
    plug();
    openPanel();
    cycle();
    platform::testing::recordDrawing(true);
    // This first takeDamage clears what earlier drawing left, so the later call sees only the
    // damage of the idle ticks.
    platform::testing::takeDamage(hwnd());
    watch->resetCount();
    // 100 ticks are five poll cycles of 20 ticks each, and they must paint and copy no pixel.
    tick(100);
    EXPECT_EQ(area(platform::testing::paintRects(hwnd())), 0);
    EXPECT_EQ(area(platform::testing::takeDamage(hwnd())), 0);
    // Five poll cycles; what one costs is reported, not asserted.
    std::cout << "requests per poll cycle: " << watch->sent() / 5.0 << std::endl;
}

TEST_F(ControlPanelTest, APollThatChangesOneValuePaintsOnlyItsRectangle) {
    plug();
    openPanel();
    cycle();
    platform::testing::recordDrawing(true);
    platform::testing::takeDamage(hwnd());
    // A silent client turns the state to Streaming; every painted rectangle must lie inside that
    // value's rectangle, and the copied area must be no larger than it.
    ASSERT_TRUE(side->startSilentClient());
    cycle();
    EXPECT_EQ(textOf(u"readOnlyProcessingState"), u"Streaming");
    const QV::GP::Rect value = find(u"readOnlyProcessingState").getRect();
    const auto painted = platform::testing::paintRects(hwnd());
    ASSERT_FALSE(painted.empty());
    for (const RECT& r : painted) {
        EXPECT_GE(r.left, value.left);
        EXPECT_GE(r.top, value.top);
        EXPECT_LE(r.right, value.right);
        EXPECT_LE(r.bottom, value.bottom);
    }
    const long long copied = area(platform::testing::takeDamage(hwnd()));
    EXPECT_LE(copied, static_cast<long long>(value.right - value.left) * (value.bottom - value.top));
    std::cout << "one changed value: " << area(painted) << " pixels painted, " << copied << " copied" << std::endl;
    side->stopClients();
}

TEST_F(ControlPanelTest, PicturesOfTheAudioSettingsTabWithAndWithoutADevice) {
    openPanel();
    tick();
    // Pictures are taken without a device and again one tick after plugging.
    expectMatchesReference("audio-settings-no-device");
    plug();
    tick();
    expectMatchesReference("audio-settings-device");
}

}  // namespace
}  // namespace cpltest
