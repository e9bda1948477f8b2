/*
 * Builds two floating overlays, one for a firmware update in progress and one announcing that a
 * newer firmware exists. Small helpers create owned bars, labels and buttons. Both overlays share
 * the same headline block and device-info block, and each sends its version labels back to its own
 * members. Each overlay is finished by floatHidden, so it starts hidden and outside the root
 * layout. The cancel and exit buttons simply hide the update overlay. The notification's OK button
 * runs closedCallback and then hides the overlay.
 */
#include "QV/DRV/GUI/FWOverlays.h"

#include "QV/Tessel/Button.h"
#include "QV/Tessel/Label.h"
#include "QV/Tessel/Switcher.h"

#include "ScreenWidgets.h"

namespace QV::DRV::GUI {

const char* const SuppressFWNotification = "SuppressFWNotification";

namespace {

// Selects no fitting, fitting along the bar's orientation only, or fitting in both directions.
enum class eFit { None, Along, Both };

Tessel::Bar* addBar(Tessel::Widget& parent, const char16_t* id, Tessel::eOrientation orientation, const char* style,
                    eFit fit) {
    Tessel::Bar* bar = DETAIL::addOwned(parent, DETAIL::newBar(orientation, style), id);
    if (fit == eFit::Along) bar->fitAlongToContent();
    if (fit == eFit::Both) bar->fitToContent();
    return bar;
}

Tessel::Label* addLabel(Tessel::Widget& parent, const char16_t* id, const char* style, const char16_t* text = u"") {
    // The label is created empty and auto-sizing is set before the text, so the first setText
    // sizes it; the text defaults to empty.
    Tessel::Label* label = DETAIL::addOwned(parent, DETAIL::newLabel(u"", style), id);
    label->autoSize = true;
    label->setText(text);
    return label;
}

Tessel::Button* addButton(Tessel::Widget& parent, const char16_t* id, const char16_t* text) {
    return DETAIL::addOwned(parent, DETAIL::newButton(text), id);
}

// The device name over the two version labels; both overlays show it.
void addDeviceInfo(Tessel::Bar& content, Tessel::Label*& current, Tessel::Label*& next) {
    // The name is a fixed text, and both version labels start empty; their pointers are passed out
    // through current and next.
    Tessel::Bar* info = addBar(content, u"Info2", Tessel::TopToBottom, "InfoBar", eFit::Both);
    Tessel::Bar* name = addBar(*info, u"DeviceName", Tessel::RightToLeft, "DeviceNameBar", eFit::Both);
    addLabel(*name, u"labelDeviceName", "DeviceLabel", u"Zentrel");
    Tessel::Bar* version = addBar(*info, u"Version", Tessel::LeftToRight, "BarVersion", eFit::Both);
    current = addLabel(*version, u"FWCurrent", "VersionLabel");
    next = addLabel(*version, u"FWNew", "VersionLabel");
}

Tessel::Bar* addContent(Tessel::Bar& overlay, const char16_t* headline) {
    // The content bar only fits along its orientation, and the header bar is not fitted at all.
    Tessel::Bar* content =
        addBar(overlay, u"FWOverlayContent", Tessel::TopToBottom, "FWOverlayContentBar", eFit::Along);
    Tessel::Bar* header = addBar(*content, u"Header", Tessel::LeftToRight, "HeaderBar", eFit::None);
    addLabel(*header, u"Headline", "HeadlineLabel", headline);
    return content;
}

// Floating, so the root's layout leaves it out, and hidden.
void floatHidden(Tessel::Bar& overlay) {
    overlay.setFlag(Tessel::Widget::Floating, true);
    overlay.setVisible(false);
}

}  // namespace

FWUpdateOverlay::FWUpdateOverlay() {
    Tessel::Bar* content = addContent(*this, u"QV Firmware Flash Tool 1.0");
    addDeviceInfo(*content, currentVersionLabel_, newVersionLabel_);
    progressBar_ = addBar(*content, u"Progress", Tessel::LeftToRight, "BarProgress", eFit::Both);
    progressLabel_ = addLabel(*progressBar_, u"labelProgress", "ProgressLabel", u"Firmware update in progress...");
    messageBar_ = addBar(*content, u"Message", Tessel::LeftToRight, "BarMessage", eFit::Both);
    messageLabel_ = addLabel(*messageBar_, u"labelMessage", "MessageLabel");
    warningBar_ = addBar(*content, u"Warning", Tessel::LeftToRight, "BarWarning", eFit::Both);
    warningLabel_ = addLabel(*warningBar_, u"labelWarning", "WarningLabel");
    buttonsBar_ = addBar(*content, u"Buttons", Tessel::LeftToRight, "BarButtons", eFit::Both);
    cancelButton_ = addButton(*buttonsBar_, u"btnCancel", u"Cancel");
    cancelButton_->onClicked = [this](const Tessel::Button::tSignalData&) { hide(); };
    upgradeButton_ = addButton(*buttonsBar_, u"btnUpgrade", u"Upgrade");
    exitButton_ = addButton(*buttonsBar_, u"btnExit", u"Exit");
    exitButton_->onClicked = [this](const Tessel::Button::tSignalData&) { hide(); };
    // Runs last, so the overlay is already complete when it is hidden.
    floatHidden(*this);
}

FWUpdateOverlay::~FWUpdateOverlay() = default;

void FWUpdateOverlay::hide() { setVisible(false); }

FWNotificationOverlay::FWNotificationOverlay() {
    Tessel::Bar* content = addContent(*this, u"Firmware Update available");
    Tessel::Bar* info = addBar(*content, u"Info", Tessel::LeftToRight, "BarInfo", eFit::Both);
    addLabel(*info, u"InfoText", "InfoLabel",
             u"A newer firmware for your device is available. To update your device,\n"
             u"select the <Update FW> Button inside the Control Panel\nor ...");
    addDeviceInfo(*content, currentVersionLabel_, newVersionLabel_);
    Tessel::Bar* buttons = addBar(*content, u"Buttons", Tessel::LeftToRight, "BarButtons", eFit::Both);
    // The switcher is made and added directly rather than through the helpers, and suppressSwitch_
    // keeps it for reading.
    suppressSwitch_ = new Tessel::Switcher();
    suppressSwitch_->init(u"", 0, 2, "NotificationCheckbox");
    buttons->addChild(suppressSwitch_, u"swSuppressNotification", true);
    addLabel(*buttons, u"Label", "SwitcherLabel", u"Do not display this message again");
    okButton_ = addButton(*buttons, u"btnOK", u"OK");
    okButton_->onClicked = [this](const Tessel::Button::tSignalData&) { onOK(); };
    floatHidden(*this);
}

// The callback is cleared when the overlay is destroyed, so nothing held by it is called
// afterwards.
FWNotificationOverlay::~FWNotificationOverlay() { closedCallback = nullptr; }

void FWNotificationOverlay::onOK() {
    // The callback is optional and runs before the overlay hides.
    if (closedCallback) closedCallback();
    setVisible(false);
}

}  // namespace QV::DRV::GUI
