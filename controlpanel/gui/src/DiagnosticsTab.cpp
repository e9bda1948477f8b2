/*
 * Builds the diagnostics page: two rows, each holding two sections, showing drop-out counters,
 * connection data, a latency test with its graph, and version information. The control panel
 * drives the page through start, refresh, onShown, setConnected and resetDiagnostics. Each refresh
 * reaches updateValues, which reads the driver's status block, shows the raw counters and feeds
 * them into three CounterDeltas. It then checks those increases for alarms, polls a running
 * latency test and posts the info-bar message. The single field healthState_ is shared by all
 * these steps: it holds the alarm or latency verdict that picks the message, and the reset buttons
 * clear it.
 */
#include "QV/DRV/GUI/DiagnosticsTab.h"

#include "QV/DRV/AudioClient/Device.h"
#include "QV/DRV/GUI/ControlPanel.h"
#include "QV/DRV/GUI/HelpIds.h"
#include "QV/DRV/GUI/InfoBar.h"
#include "QV/DRV/GUI/LatencyDisplay.h"
#include "QV/DRV/GUI/ModelTraits.h"
#include "QV/GP/FormatString.h"
#include "QV/Tessel/Button.h"
#include "QV/Tessel/Label.h"
#include "ScreenWidgets.h"

#include <cstring>

namespace QV::DRV::GUI {

namespace {

using namespace DETAIL;

// Each reset constant is a bitmask of eCounterReset values for the device's resetCounters; input
// and output USB errors are always reset together because the page shows them as one sum.
constexpr std::uint32_t kUSBIOFlags = static_cast<std::uint32_t>(eCounterReset::ResetInputUSBErrors) |
                                      static_cast<std::uint32_t>(eCounterReset::ResetOutputUSBErrors);
constexpr std::uint32_t kUnderrunFlag = static_cast<std::uint32_t>(eCounterReset::ResetBufferUnderruns);
constexpr std::uint32_t kDataErrorFlag = static_cast<std::uint32_t>(eCounterReset::ResetDataErrors);
constexpr std::uint32_t kRestartFlag = static_cast<std::uint32_t>(eCounterReset::RestartAfterPanic);
// The buttons of the two sections, and every counter at once.
constexpr std::uint32_t kDropOutResetFlags = kUSBIOFlags | kUnderrunFlag | kRestartFlag;
constexpr std::uint32_t kMonitorResetFlags = kDataErrorFlag | kRestartFlag;
// Unlike the two button masks, this mask leaves out kRestartFlag and holds only the counter bits.
constexpr std::uint32_t kAllCounterFlags = kUSBIOFlags | kUnderrunFlag | kDataErrorFlag;
// From this USB buffer on, a larger buffer is no advice any more.
constexpr std::uint32_t kLargestUSBBufferMs = 4;

// Builds the row through addButtonRow, then replaces the button's text with Reset. The row's label
// is left empty, and the returned pointer lets the caller bind the click handler.
Tessel::Button* addResetRow(Tessel::Bar& section, const char16_t* rowId, const char16_t* buttonId,
                            eHelpId helpId) {
    Tessel::Button* button = addButtonRow(section, rowId, buttonId, noValueText().c_str(), u"", helpId);
    button->setText(u"Reset");
    return button;
}

// Unsigned decimal text, used for every counter and for the firmware release byte.
GP::String decimal(std::uint32_t value) { return GP::formatString(u"%u", value); }

// Puts the micro sign and s after the value, for the current and maximum latency labels.
GP::String microseconds(std::int64_t value) { return GP::formatString(u"%1%\u00B5s", value); }

}  // namespace

// Each section pointer is kept so that setConnected can enable or disable it; invalidateLayout
// runs once, after all four sections are in place.
DiagnosticsTab::DiagnosticsTab() {
    Tessel::Bar* first = addOwned(*this, newBar(Tessel::LeftToRight, nullptr), u"barDiagnostics1");
    first->fitToContent();
    errorDetectionBar_ = addOwned(*first, createErrorDetectionBar(), u"barErrorDetection");
    connectionMonitorBar_ = addOwned(*first, createConnectionMonitorBar(), u"barConnectionMonitor");

    Tessel::Bar* second = addOwned(*this, newBar(Tessel::LeftToRight, nullptr), u"barDiagnostics2");
    second->fitToContent();
    systemPerformanceBar_ = addOwned(*second, createSystemPerformanceBar(), u"barSystemPerformance");
    informationBar_ = addOwned(*second, createInformationBar(), u"barInformation");
    invalidateLayout();
}

DiagnosticsTab::~DiagnosticsTab() = default;

const GP::String& DiagnosticsTab::getClass() const {
    static const GP::String name = u"DiagnosticsTab";
    return name;
}

Tessel::Bar* DiagnosticsTab::createErrorDetectionBar() {
    Tessel::Bar* section = newSection(u"labelHeadlineErrorDetection", u"Drop-Out Detection");
    ioErrorsValue_ =
        addValueRow(*section, u"barErrorDetectionRow1", u"readOnlyIOErrors", u"USB I/O Errors", HelpUSBIOErrors);
    underrunsValue_ =
        addValueRow(*section, u"barErrorDetectionRow2", u"readOnlyUnderruns", u"Buffer Underruns", HelpUnderruns);
    resetDetectionButton_ =
        addResetRow(*section, u"barErrorDetectionRow3", u"buttonResetDetection", HelpResetDetection);
    // Resets USB I/O errors, underruns and the restart flag on the device, and drops the matching
    // local deltas and alarms.
    resetDetectionButton_->onClicked = [this](const Tessel::Button::tSignalData&) { resetCounters(kDropOutResetFlags); };
    return section;
}

Tessel::Bar* DiagnosticsTab::createConnectionMonitorBar() {
    Tessel::Bar* section = newSection(u"labelHeadlineConnectionMonitor", u"Connection Monitor");
    clientsValue_ = addValueRow(*section, u"barConnectionMonitorRow1", u"readOnlyNumClients", u"Number of Clients",
                                HelpNumClients);
    dataErrorsValue_ = addValueRow(*section, u"barConnectionMonitorRow2", u"readOnlyUSBConnErrors",
                                   u"USB Data Errors", HelpUSBDataErrors);
    resetMonitorButton_ = addResetRow(*section, u"barConnectionMonitorRow3", u"buttonResetMonitor", HelpResetMonitor);
    // Resets data errors and the restart flag, leaving the drop-out counters alone.
    resetMonitorButton_->onClicked = [this](const Tessel::Button::tSignalData&) { resetCounters(kMonitorResetFlags); };
    return section;
}

Tessel::Bar* DiagnosticsTab::createSystemPerformanceBar() {
    Tessel::Bar* section = newSection(u"labelHeadlineSystemPerformance", u"System Performance Test");
    section->setAttribute("isBlankedOut", u"false");
    currentLatencyValue_ = addValueRow(*section, u"barSystemPerformanceRow1", u"readOnlyCurrentLatency",
                                       u"Current Latency", HelpCurrentLatency);
    maxLatencyValue_ = addValueRow(*section, u"barSystemPerformanceRow2", u"readOnlyMaxLatency", u"Maximum Latency",
                                   HelpMaxLatency);
    // The third row holds a column of buttons and the latency graph; stretch index 1 names the
    // graph, which is the second child added.
    Tessel::Bar* row = addOwned(*section, newBar(Tessel::LeftToRight, nullptr), u"barSystemPerformanceRow3");
    row->setStretchIndex(1);
    Tessel::Bar* buttons = addOwned(*row, newBar(Tessel::TopToBottom, nullptr), u"barSystemPerformanceRow3L");
    buttons->fitToContent();
    resetTestButton_ = addOwned(*buttons, newButton(u"Reset", kButtonClass), u"buttonResetTest");
    resetTestButton_->helpId = HelpResetTest;
    // Reset here also sends the reset to the driver, unlike the Skip resets used when the page
    // reconnects.
    resetTestButton_->onClicked = [this](const Tessel::Button::tSignalData&) { resetLatencyTest(eDriverReset::Send); };
    startTestButton_ = addOwned(*buttons, newButton(u"Start", kButtonClass), u"buttonStartTest");
    startTestButton_->helpId = HelpStartTest;
    startTestButton_->onClicked = [this](const Tessel::Button::tSignalData&) { toggleLatencyTest(); };
    Tessel::Bar* graph = createLatencyBar();
    graph->init(Tessel::LeftToRight, nullptr);
    addOwned(*row, graph, u"barLatencyDisplay");
    // latencyDisplay_ is only set inside createLatencyBar, so the help id has to be assigned after
    // that call.
    latencyDisplay_->helpId = HelpLatencyGraph;
    return section;
}

Tessel::Bar* DiagnosticsTab::createInformationBar() {
    // The headline is handed back through informationHeadline_ so that setConnected can disable
    // it. The guide button's click handler is attached later, in start.
    Tessel::Bar* section = newSection(u"labelHeadlineInformation", u"Information", &informationHeadline_);
    driverVersionValue_ =
        addValueRow(*section, u"barInformationRow1", u"readOnlyVDriver", u"Driver Version", HelpDriverVersion);
    firmwareVersionValue_ =
        addValueRow(*section, u"barInformationRow2", u"readOnlyVFirmware", u"Firmware Version", HelpFirmwareVersion);
    guideButton_ = addButtonRow(*section, u"barInformationRow3", u"ControlPanelButton", u"Show",
                                u"Troubleshooting Guide", HelpTroubleshootingGuide);
    return section;
}

// The display inside a bar whose "background" shows the level.
Tessel::Bar* DiagnosticsTab::createLatencyBar() {
    // The graph's full scale is 1500, with thresholds at 500 and 1000, so the scale splits into
    // thirds.
    Tessel::Bar* outer = newBar(Tessel::RightToLeft, "LatencyDisplay");
    outer->setAttribute("background", u"a");
    latencyDisplay_ = new LatencyDisplay();
    latencyDisplay_->init(Tessel::TopToBottom, nullptr);
    addOwned(*outer, latencyDisplay_, u"barLatencyDisplay");
    latencyDisplay_->setFullScale(1500);
    latencyDisplay_->setThresholds(500, 1000);
    outer->setStretchIndex(0);
    return outer;
}

// ---- Device access

bool DiagnosticsTab::isDevicePresent() const { return controlPanel_ && controlPanel_->isDevicePresent(); }

// Gives 0 without a control panel, which makes both the display level and the allowed latency in
// pollLatencyTest 0.
std::uint32_t DiagnosticsTab::usbBufferMs() const {
    return controlPanel_ ? controlPanel_->getBufferCache().usbBufferMs : 0;
}

// The counters as the driver has them now are the start of the comparison: what happened
// before the panel looked is no drop-out of this session.
void DiagnosticsTab::takeBaselines() {
    // readStatus refreshes the cache before it is read. reset clears the collected increases, and
    // setBaseline then makes the next update count only new events. For example, with a baseline
    // of 12 underruns and a next reading of 15, the recorded increase is 3.
    controlPanel_->readStatus();
    const DriverStatusBlock& s = controlPanel_->getStatusCache();
    underrunDeltas_.reset();
    ioErrorDeltas_.reset();
    dataErrorDeltas_.reset();
    underrunDeltas_.setBaseline(s.bufferUnderruns);
    // The baseline is the same input-plus-output sum that updateValues feeds in, so increases
    // compare like with like.
    ioErrorDeltas_.setBaseline(s.inputUSBErrors + s.outputUSBErrors);
    dataErrorDeltas_.setBaseline(s.dataErrors);
}

// ---- Called by the control panel

void DiagnosticsTab::start() {
    // The guide handler calls the static openTroubleshootingGuide, so it does not depend on a
    // device.
    guideButton_->onClicked = [](const Tessel::Button::tSignalData&) { ControlPanel::openTroubleshootingGuide(); };
    // Without a device no baselines are taken, and the deltas keep whatever they held before.
    if (isDevicePresent()) takeBaselines();
}

void DiagnosticsTab::refresh() {
    if (isDevicePresent()) updateValues();
}

void DiagnosticsTab::onShown() {
    if (isDevicePresent()) postHealthMessage();
}

// Shows the placeholder text in all eight value labels.
void DiagnosticsTab::showNoValues() {
    for (Tessel::Label* label : {ioErrorsValue_, clientsValue_, underrunsValue_, dataErrorsValue_, currentLatencyValue_,
                                 maxLatencyValue_, driverVersionValue_, firmwareVersionValue_})
        label->setText(noValueText());
}

void DiagnosticsTab::updateValues() {
    // This guard also lets setConnected call updateValues after a disconnect, to blank the labels.
    if (!isDevicePresent()) {
        showNoValues();
        return;
    }
    controlPanel_->readStatus();
    const DriverStatusBlock& s = controlPanel_->getStatusCache();
    const std::uint32_t ioErrors = s.inputUSBErrors + s.outputUSBErrors;
    ioErrorsValue_->setText(decimal(ioErrors));
    clientsValue_->setText(decimal(s.clients));
    underrunsValue_->setText(decimal(s.bufferUnderruns));
    dataErrorsValue_->setText(decimal(s.dataErrors));

    // The deltas must be updated before checkErrorRings, which alarms on their sums.
    underrunDeltas_.update(s.bufferUnderruns);
    ioErrorDeltas_.update(ioErrors);
    dataErrorDeltas_.update(s.dataErrors);

    // The message is posted after both checks so that it shows the newest healthState_.
    checkErrorRings();
    pollLatencyTest();
    postHealthMessage();

    // The graph follows the USB buffer as polled, also when another program changed it.
    latencyDisplay_->setLevel(usbBufferMs());

    AudioClient::Device* device = controlPanel_->getDevice();
    GP::String version;
    // A failed version query shows empty text rather than a stale or partial string.
    if (!device->getDriverVersion(version)) version.clear();
    driverVersionValue_->setText(version);
    // Only the low byte of the release is shown; for example, release 0x0112 gives 18.
    firmwareVersionValue_->setText(decimal(device->getDeviceInfo().release & 0xFF));
}

void DiagnosticsTab::checkErrorRings() {
    // The first alarm wins; an alarm stays until its reset.
    eHealthState alarm = None;
    // Underruns are checked first, then USB I/O errors, then data errors; kAlarmSum is a strict
    // lower bound, so a sum equal to it raises no alarm.
    if (underrunDeltas_.sum() > kAlarmSum)
        alarm = BufferUnderruns;
    else if (ioErrorDeltas_.sum() > kAlarmSum)
        alarm = USBIOErrors;
    else if (dataErrorDeltas_.sum() > kAlarmSum)
        alarm = USBDataErrors;
    // Only None and Ok may be replaced. If HighLatency or an error alarm is already set, a new
    // alarm is dropped, and the message is not posted again.
    if (alarm == None || (healthState_ != None && healthState_ != Ok)) return;
    healthState_ = alarm;
    postHealthMessage();
}

// The driver block is read as raw bytes into a zeroed buffer and copied into the struct.
void DiagnosticsTab::pollLatencyTest() {
    if (!testRunning_) return;
    std::uint8_t buffer[sizeof(LatencyTestBlock)] = {};
    LatencyTestBlock block{};
    const bool read = controlPanel_->getDevice()->readLatencyTest(buffer, sizeof buffer);
    std::memcpy(&block, buffer, sizeof block);
    // A failed read or a stopped driver test ends the local test through toggleLatencyTest.
    // Because testRunning_ is true here, that call takes its stop branch.
    if (!read || block.running == 0) {
        toggleLatencyTest();
        return;
    }
    // A count of 0 means no measurement yet, so the graph and labels keep their values.
    if (block.count == 0) return;
    const std::int64_t current = block.perSecondMaximum[0];
    const std::int64_t maximum = block.maximumLatency;
    latencyDisplay_->addValue(current);
    // Latency only judges the state while no alarm is set. The allowed maximum is the USB buffer
    // in milliseconds times 1000: a 2 ms buffer allows 2000, so a maximum of 2500 gives
    // HighLatency. Once set, HighLatency stays until resetLatencyTest clears it.
    if (healthState_ == None || healthState_ == Ok) {
        const std::int64_t allowed = static_cast<std::int64_t>(usbBufferMs()) * 1000;
        const eHealthState state = maximum > allowed ? HighLatency : Ok;
        // Posting only on a change stops every poll from sending the same message again.
        if (state != healthState_) {
            healthState_ = state;
            postHealthMessage();
        }
    }
    currentLatencyValue_->setText(microseconds(current));
    maxLatencyValue_->setText(microseconds(maximum));
}

void DiagnosticsTab::postHealthMessage() {
    // Nothing is posted until the page has been drawn; onShown posts the current state once it is
    // shown.
    if (!isDevicePresent() || !hasFlag(Drawn)) return;
    // From a 4 ms buffer on, the messages say the system is unsuitable instead of advising a
    // larger buffer.
    const bool largest = usbBufferMs() >= kLargestUSBBufferMs;
    switch (healthState_) {
    case None:
        controlPanel_->setInfoMessage(InfoBar::Ok, InfoConnected);
        break;
    case Ok:
        controlPanel_->setInfoMessage(InfoBar::Ok, InfoNoProblems);
        break;
    case BufferUnderruns:
    case USBIOErrors:
        controlPanel_->setInfoMessage(InfoBar::Error, largest ? InfoDropOutsUnsuitable : InfoDropOutsRaiseBuffer);
        break;
    case USBDataErrors:
        controlPanel_->setInfoMessage(InfoBar::Error, InfoUSBConnectionError);
        break;
    case HighLatency:
        controlPanel_->setInfoMessage(InfoBar::Error, largest ? InfoPerformanceUnsuitable : InfoPerformanceRaiseBuffer);
        break;
    }
}

// The enabled state of errorDetectionBar_ stands for the whole page, so repeated calls with the
// same state do nothing. The version rows are disabled through their parents, which are the rows
// holding the labels.
void DiagnosticsTab::setConnected(bool connected) {
    if (connected == errorDetectionBar_->isEnabled()) return;
    for (Tessel::Widget* w : {static_cast<Tessel::Widget*>(errorDetectionBar_),
                              static_cast<Tessel::Widget*>(connectionMonitorBar_),
                              static_cast<Tessel::Widget*>(systemPerformanceBar_),
                              static_cast<Tessel::Widget*>(informationHeadline_),
                              driverVersionValue_->getParent(), firmwareVersionValue_->getParent(),
                              static_cast<Tessel::Widget*>(latencyDisplay_)})
        w->setEnabled(connected);
    updateValues();
    // On connect the test display is cleared without resetting the driver's test.
    if (connected && isDevicePresent()) resetLatencyTest(eDriverReset::Skip);
}

// Reset clears the driver's counters and latency test. Any other value takes new baselines and
// clears only this page.
void DiagnosticsTab::resetDiagnostics(eCounters counters) {
    if (!isDevicePresent()) {
        // Level 0 is no level: the display shows the first background, disabled.
        latencyDisplay_->setLevel(0);
        return;
    }
    if (counters == eCounters::Reset) {
        resetCounters(kAllCounterFlags);
        resetLatencyTest(eDriverReset::Send);
    } else {
        // The driver's counters and maximum stay; only this page starts over.
        takeBaselines();
        resetLatencyTest(eDriverReset::Skip);
    }
    latencyDisplay_->setLevel(usbBufferMs());
}

// ---- Bound to buttons

void DiagnosticsTab::toggleLatencyTest() {
    // Without a device, only the button text is set again from testRunning_.
    if (isDevicePresent()) {
        AudioClient::Device* device = controlPanel_->getDevice();
        if (testRunning_) {
            device->stopLatencyTest();
            testRunning_ = false;
            currentLatencyValue_->setText(noValueText());
            // Stopping the test turns an Ok verdict back into None, the plain connected message.
            // Alarms stay.
            if (healthState_ == Ok) {
                healthState_ = None;
                postHealthMessage();
            }
        } else {
            // The graph level is set before the test starts, so the first values are drawn against
            // the current buffer.
            latencyDisplay_->setLevel(usbBufferMs());
            device->startLatencyTest();
            testRunning_ = true;
        }
    }
    startTestButton_->setText(testRunning_ ? u"Stop" : u"Start");
}

// Only a HighLatency verdict is cleared here; error alarms remain until resetCounters clears them.
void DiagnosticsTab::resetLatencyTest(eDriverReset driverReset) {
    if (healthState_ == HighLatency) {
        controlPanel_->clearInfoMessage();
        healthState_ = None;
    }
    // Skip leaves the driver's test data untouched; Send also needs a device.
    if (driverReset == eDriverReset::Send && isDevicePresent()) controlPanel_->getDevice()->resetLatencyTest();
    latencyDisplay_->clear();
    latencyDisplay_->setLevel(usbBufferMs());
    currentLatencyValue_->setText(noValueText());
    maxLatencyValue_->setText(noValueText());
}

// reset sets each baseline to 0, so the next update counts the whole value then read as new. For
// example, a reading of 3 adds 3. The alarm is only cleared when it belongs to a category named in
// flags.
void DiagnosticsTab::resetCounters(std::uint32_t flags) {
    if (!isDevicePresent()) return;
    controlPanel_->getDevice()->resetCounters(flags);
    bool cleared = false;
    if (flags & kUnderrunFlag) {
        underrunDeltas_.reset();
        cleared |= healthState_ == BufferUnderruns;
    }
    if (flags & kUSBIOFlags) {
        ioErrorDeltas_.reset();
        cleared |= healthState_ == USBIOErrors;
    }
    if (flags & kDataErrorFlag) {
        dataErrorDeltas_.reset();
        cleared |= healthState_ == USBDataErrors;
    }
    // If the current alarm is unrelated to the reset, its message stays and no refresh is done.
    if (!cleared) return;
    controlPanel_->clearInfoMessage();
    healthState_ = None;
    // Refreshes the labels and deltas at once, and posts the message for state None.
    updateValues();
}

}  // namespace QV::DRV::GUI
