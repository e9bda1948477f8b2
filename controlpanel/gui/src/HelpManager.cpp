#include "QV/DRV/GUI/HelpManager.h"

#include "QV/Tessel/Label.h"
#include "QV/Tessel/Widget.h"

#include <algorithm>

namespace QV::DRV::GUI {

namespace {

// Ids 16 to 18 and 33 belong to no widget of this program; their texts stay in the table.
const std::map<std::uint32_t, GP::String>& helpTexts() {
    static const std::map<std::uint32_t, GP::String> texts = {
        {1, u"Sample Rate: Sets the sampling rate affecting all audio applications."},
        {2, u"Process Buffer: Selects the ASIO buffer size in samples."},
        {3, u"USB Buffer: Selects the computer's internal USB buffer size in ms. This setting also affects "
             u"WDM or WASAPI streaming."},
        {4, u"Processing State: Indicates the current streaming status of the interface."},
        {5, u"Output Latency: Displays the output latency of audio applications in milliseconds."},
        {6, u"Digital Sync Source: Sets the source for the digital master clock. The default value is "
             u"“internal”.\nWhen you switch to ‘external’, the hardware device tries to establish a "
             u"synchronization to an external clock at digital inputs 5|6."},
        {7, u"Monitor Status: Controls the direct monitoring functionality, which lets you audition the "
             u"input signal (1|2) at the selected output channels without latency."},
        {8, u"Monitor Channels: Sets the output channels on which the monitor signal can be "
             u"auditioned.\nThis settings can also be altered from the hardware device by holding the ‘on’ "
             u"button in the monitor section for longer than 1 second."},
        {9, u"Info panel: Displays information in regards to the interface connection status, channel setup "
             u"and potential performance problems."},
        {10, u"Current Configuration: Sets the current (temporary) configuration of the interface."},
        {11, u"Startup Configuration: Sets the startup configuration of the interface used when no computer "
             u"is connected."},
        {12, u"Direct Thru: Hardwires input signal of this channel directly to the corresponding output and "
             u"mutes the software output on this channel."},
        {13, u"Multicore Cable Connection: Check this option, if you have connected your turntable to the "
             u"mixer and this channel of the audio interface using QV's Multicore cable."},
        {14, u"Phono Input Sensitivity: Select this option if a turntable is connected to this channel."},
        {15, u"Line Input sensitivity: Select this option if a CD player is connected to this channel."},
        {16, u""},
        {17, u""},
        {18, u""},
        {19, u"USB I/O Errors: Counts errors, which occurred on the windows USB sub system level. Main reason "
             u"for these errors is system overload."},
        {20, u"ASIO Buffer Underruns: Counter is increased when the system was not able to process the audio "
             u"buffer early enough.\nMain reason for these errors is high CPU load in the ASIO application or "
             u"too many ongoing background tasks."},
        {21, u"Reset: Resets the error counters for USB I/O and ASIO buffer underruns."},
        {22, u"Number of Clients: Displays the number of driver clients connected to the interface."},
        {23, u"USB Data errors: Counts errors, which occurred on the USB connection. Inferior or long cables "
             u"as well as irradiation can be the source of connection errors on the USB bus."},
        {24, u"Reset: Resets the error counter for USB connection errors."},
        {25, u"Current Latency: Shows the maximum DPC latency detected in the last measuring cycle."},
        {26, u"Maximum Latency: Shows highest DPC latency detected since the last reset respectively "
             u"performance test start."},
        {27, u"Reset: Resets all measured values."},
        {28, u"Start / Stop: Starts and stops the system performance test. Note the performance test should "
             u"only run temporarily as it affects the performance of your system."},
        {29, u"Latency Graph: Shows the latency progression over time. Each bar represents the maximum "
             u"latency measured in the corresponding second."},
        {30, u"Driver Version: Indicates the currently installed driver version."},
        {31, u"Firmware Version: Indicates the currently installed device firmware version."},
        {32, u"Troubleshooting Guide: Opens a PDF providing further information on how to setup and optimize "
             u"the settings of the sound card."},
        {33, u"Update the firmware of the connected device."},
    };
    return texts;
}

}  // namespace

HelpManager::HelpManager() { texts_ = helpTexts(); }

void HelpManager::onActivate(std::int32_t /*kind*/, const GP::Rect* /*rect*/, std::int32_t /*mode*/) { hideHelp(); }

UIA::tPoint HelpManager::place(const tPlacementInput& in) {
    UIA::tPoint p;
    p.x = in.widgetX + (3 * in.widgetWidth) / 4 + in.marginLeft;
    p.y = in.widgetY - in.labelHeight - in.marginBottom;
    // Too close to the top for the label and its margins: below the widget, clear of it.
    if (p.y - in.marginTop - in.labelHeight < 0) p.y = in.widgetY + in.widgetHeight + in.marginBottom;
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

void HelpManager::showHelp(Tessel::Widget& widget, const GP::String& text) {
    if (!enabled || !toolTipLabel) return;
    if (pending_) {
        // The same widget again: the count keeps running.
        if (&widget == currentWidget_) return;
        pending_ = false;
    }
    currentWidget_ = &widget;
    toolTipLabel->setText(text);

    const Tessel::tMargins& margins = toolTipLabel->getOuterMargins();
    tPlacementInput in;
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

    pending_ = true;
    elapsed_ = 0;
}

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

void HelpManager::hideHelp() {
    pending_ = false;
    if (toolTipLabel && toolTipLabel->hasFlag(Tessel::Widget::Drawn)) {
        toolTipLabel->setEnabled(false);
        toolTipLabel->setDrawn(false);
    }
    currentWidget_ = nullptr;
}

}  // namespace QV::DRV::GUI
