/*
 * Keeps the help texts by help id and drives one tooltip label that shows a text near a widget
 * after a delay counted in ticks. showHelp sizes, fills and places the label through place() and
 * starts a countdown. tick advances the countdown and draws the label once it reaches showDelay.
 * hideHelp, also reached from onActivate, cancels the countdown and hides the label. These calls
 * share the pending flag, the tick count and the current widget, and nothing is shown unless help
 * is enabled and a label is set.
 */
#include "QV/DRV/GUI/HelpManager.h"

#include "QV/DRV/GUI/HelpIds.h"
#include "QV/Tessel/Label.h"
#include "QV/Tessel/Widget.h"

#include <algorithm>

namespace QV::DRV::GUI {

namespace {

// The ids that belong to no widget of this program keep their texts in the table.
const std::map<std::uint32_t, GP::String>& helpTexts() {
    // Built once, on the first call, and shared by every manager. The three empty ids still have
    // entries, so findText returns a non-null pointer to an empty text for them rather than null.
    static const std::map<std::uint32_t, GP::String> texts = {
        {HelpSampleRate, u"Sample Rate: Sets the sampling rate affecting all audio applications."},
        {HelpProcessBuffer, u"Process Buffer: Selects the ASIO buffer size in samples."},
        {HelpUsbBuffer,
         u"USB Buffer: Selects the computer's internal USB buffer size in ms. This setting also affects WDM or "
         u"WASAPI streaming."},
        {HelpProcessingState, u"Processing State: Indicates the current streaming status of the interface."},
        {HelpOutputLatency, u"Output Latency: Displays the output latency of audio applications in milliseconds."},
        {HelpSyncSource,
         u"Digital Sync Source: Sets the source for the digital master clock. The default value is "
         u"“internal”.\nWhen you switch to ‘external’, the hardware device tries to establish a synchronization to "
         u"an external clock at digital inputs 5|6."},
        {HelpMonitorStatus,
         u"Monitor Status: Controls the direct monitoring functionality, which lets you audition the input signal "
         u"(1|2) at the selected output channels without latency."},
        {HelpMonitorChannel,
         u"Monitor Channels: Sets the output channels on which the monitor signal can be auditioned.\nThis "
         u"settings can also be altered from the hardware device by holding the ‘on’ button in the monitor section "
         u"for longer than 1 second."},
        {HelpInfoPanel,
         u"Info panel: Displays information in regards to the interface connection status, channel setup and "
         u"potential performance problems."},
        {HelpCurrentConfiguration,
         u"Current Configuration: Sets the current (temporary) configuration of the interface."},
        {HelpStartupConfiguration,
         u"Startup Configuration: Sets the startup configuration of the interface used when no computer is "
         u"connected."},
        {HelpDirectThru,
         u"Direct Thru: Hardwires input signal of this channel directly to the corresponding output and mutes the "
         u"software output on this channel."},
        {HelpMulticoreCable,
         u"Multicore Cable Connection: Check this option, if you have connected your turntable to the mixer and "
         u"this channel of the audio interface using QV's Multicore cable."},
        {HelpPhonoSensitivity,
         u"Phono Input Sensitivity: Select this option if a turntable is connected to this channel."},
        {HelpLineSensitivity,
         u"Line Input sensitivity: Select this option if a CD player is connected to this channel."},
        {HelpEmpty16, u""},
        {HelpEmpty17, u""},
        {HelpEmpty18, u""},
        {HelpUSBIOErrors,
         u"USB I/O Errors: Counts errors, which occurred on the windows USB sub system level. Main reason for "
         u"these errors is system overload."},
        {HelpUnderruns,
         u"ASIO Buffer Underruns: Counter is increased when the system was not able to process the audio buffer "
         u"early enough.\nMain reason for these errors is high CPU load in the ASIO application or too many "
         u"ongoing background tasks."},
        {HelpResetDetection, u"Reset: Resets the error counters for USB I/O and ASIO buffer underruns."},
        {HelpNumClients, u"Number of Clients: Displays the number of driver clients connected to the interface."},
        {HelpUSBDataErrors,
         u"USB Data errors: Counts errors, which occurred on the USB connection. Inferior or long cables as well "
         u"as irradiation can be the source of connection errors on the USB bus."},
        {HelpResetMonitor, u"Reset: Resets the error counter for USB connection errors."},
        {HelpCurrentLatency, u"Current Latency: Shows the maximum DPC latency detected in the last measuring cycle."},
        {HelpMaxLatency,
         u"Maximum Latency: Shows highest DPC latency detected since the last reset respectively performance test "
         u"start."},
        {HelpResetTest, u"Reset: Resets all measured values."},
        {HelpStartTest,
         u"Start / Stop: Starts and stops the system performance test. Note the performance test should only run "
         u"temporarily as it affects the performance of your system."},
        {HelpLatencyGraph,
         u"Latency Graph: Shows the latency progression over time. Each bar represents the maximum latency "
         u"measured in the corresponding second."},
        {HelpDriverVersion, u"Driver Version: Indicates the currently installed driver version."},
        {HelpFirmwareVersion, u"Firmware Version: Indicates the currently installed device firmware version."},
        {HelpTroubleshootingGuide,
         u"Troubleshooting Guide: Opens a PDF providing further information on how to setup and optimize the "
         u"settings of the sound card."},
        {HelpFirmwareUpdate, u"Update the firmware of the connected device."},
    };
    return texts;
}

}  // namespace

// Each manager holds the table in texts_, and findText hands out pointers into it, so those
// pointers last only as long as this manager.
HelpManager::HelpManager() { texts_ = helpTexts(); }

// Every activation, whatever its kind, rectangle or mode, cancels a pending help and hides a shown
// one.
void HelpManager::onActivate(std::int32_t /*kind*/, const GP::Rect* /*rect*/, std::int32_t /*mode*/) { hideHelp(); }

// Worked example: a widget at (100, 200), 40 by 20, with a label 60 by 16 and margins of left 4,
// top 2, right 4 and bottom 3, gives x = 100 + 30 + 4 = 134 and y = 200 - 16 - 3 = 181. Since 181
// - 2 - 16 is not negative, the label stays above. With the widget at y 10, it goes below, to 10 +
// 20 + 3 = 33. With a right limit of 150, 134 + 60 + 4 = 198 passes it, so x becomes 150 - 60 - 4
// = 86.
UIA::tPoint HelpManager::place(const tPlacementInput& in) {
    UIA::tPoint p;
    // Anchored three quarters across the widget; the integer division truncates, so a width of 5
    // gives 3.
    p.x = in.widgetX + (3 * in.widgetWidth) / 4 + in.marginLeft;
    p.y = in.widgetY - in.labelHeight - in.marginBottom;
    // Too close to the top for the label and its margins: below the widget, clear of it.
    if (p.y - in.marginTop - in.labelHeight < 0) p.y = in.widgetY + in.widgetHeight + in.marginBottom;
    // A right limit of zero or less turns this clamp off, and only the horizontal position is ever
    // clamped.
    if (in.rightLimit > 0 && p.x + in.labelWidth + in.marginRight > in.rightLimit) {
        p.x = in.rightLimit - in.labelWidth - in.marginRight;
        // A label wider than the content keeps its left side inside the window.
        p.x = std::max(p.x, in.marginLeft);
    }
    return p;
}

const GP::String* HelpManager::findText(std::uint32_t helpId) const {
    const auto it = texts_.find(helpId);
    return it == texts_.end() ? nullptr : &it->second;
}

// Repeated calls for the widget whose help is still counting down change nothing, so they do not
// restart the delay. A different widget drops that countdown and takes the label over. When
// nothing is pending, including after the label has shown, the label is refilled, moved and
// counted down again even for the same widget.
void HelpManager::showHelp(Tessel::Widget& widget, const GP::String& text) {
    if (!enabled || !toolTipLabel) return;
    if (pending_) {
        // The same widget again: the count keeps running.
        if (&widget == currentWidget_) return;
        pending_ = false;
    }
    currentWidget_ = &widget;
    const Tessel::tMargins& margins = toolTipLabel->getOuterMargins();
    // A text too wide for the room between the window's left edge and the right limit wraps
    // to it, so the placement below finds a label that fits.
    const std::int32_t room = rightLimit > 0 ? std::max(1, rightLimit - margins.left - margins.right) : 0;
    toolTipLabel->setMaxSize({room, toolTipLabel->getMaxSize().height});
    toolTipLabel->setText(text);

    tPlacementInput in;
    // These are absolute coordinates, so place() works in window space and its result goes
    // straight to setPosition. The label's size is read after setText.
    in.widgetX = widget.getAbsolutePosition().x;
    in.widgetY = widget.getAbsolutePosition().y;
    in.widgetWidth = widget.getSize().width;
    in.widgetHeight = widget.getSize().height;
    in.labelWidth = toolTipLabel->getSize().width;
    in.labelHeight = toolTipLabel->getSize().height;
    in.marginLeft = margins.left;
    in.marginTop = margins.top;
    in.marginRight = margins.right;
    in.marginBottom = margins.bottom;
    in.rightLimit = rightLimit;
    toolTipLabel->setPosition(place(in));

    // Starts the countdown from zero, so every newly placed help waits the full showDelay ticks.
    pending_ = true;
    elapsed_ = 0;
}

// Counts only while a help is pending, and raises the count before testing it. With showDelay 3,
// the first two ticks return and the third shows the label; a showDelay of 0 or 1 shows it on the
// first tick.
void HelpManager::tick() {
    if (!pending_) return;
    ++elapsed_;
    if (elapsed_ < showDelay) return;
    if (toolTipLabel) {
        toolTipLabel->setEnabled(true);
        toolTipLabel->setDrawn(true);
    }
    pending_ = false;
}

// Clearing currentWidget_ makes the next showHelp for the same widget start over instead of being
// ignored.
void HelpManager::hideHelp() {
    pending_ = false;
    if (toolTipLabel && toolTipLabel->hasFlag(Tessel::Widget::Drawn)) {
        toolTipLabel->setEnabled(false);
        toolTipLabel->setDrawn(false);
    }
    currentWidget_ = nullptr;
}

}  // namespace QV::DRV::GUI
