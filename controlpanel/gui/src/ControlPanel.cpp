#include "QV/DRV/GUI/ControlPanel.h"

#include "QV/DRV/AudioClient/Device.h"
#include "QV/DRV/GUI/AudioSettingsTab.h"
#include "QV/DRV/GUI/DiagnosticsTab.h"
#include "QV/DRV/GUI/FWOverlays.h"
#include "QV/DRV/GUI/HelpManager.h"
#include "QV/DRV/GUI/InfoBar.h"
#include "QV/DRV/GUI/InfoMessageTable.h"
#include "QV/DRV/GUI/ModelTraits.h"
#include "QV/GP/FilePath.h"
#include "QV/GP/FormatString.h"
#include "QV/GP/MessageBox.h"
#include "QV/GP/RegistryKey.h"
#include "QV/GP/TextConversion.h"
#include "QV/GP/TextEditing.h"
#include "QV/Tessel/Button.h"
#include "QV/Tessel/LibraryContext.h"
#include "QV/Tessel/Label.h"
#include "QV/Tessel/Pane.h"
#include "QV/Tessel/Stack.h"
#include "QV/UIA/AppModule.h"
#include "QV/UIA/Window.h"

#include <windows.h>

#include "platform/PlatformRoot.h"

#include "AboutPanel.h"
#include "ScreenWidgets.h"

namespace QV::DRV::GUI {
namespace {

using DETAIL::addOwned;
using DETAIL::newBar;
using DETAIL::newButton;
using DETAIL::newLabel;

// Window ticks of 40 ms between two polls of the driver.
constexpr std::int32_t kPollTicks = 20;
// Widget-timer expiries a timed info message stays.
constexpr std::uint32_t kTimedMessageExpiries = 200;

constexpr char16_t kCopyright[] = u"Copyright \u00A9 Quorvane. All rights reserved.";

DETAIL::AboutPanel& aboutOf(Tessel::Button* panel) { return static_cast<DETAIL::AboutPanel&>(*panel); }

}  // namespace

ControlPanel::ControlPanel(UIA::WindowBase* window, AudioClient::Device* device)
    : window_(window), device_(device), helpManager_(std::make_unique<HelpManager>()) {
    init(Tessel::TopToBottom, "RootPanel");
    buildHeader();
    buildMainPanel();
    buildAboutPanel();
    buildOverlays();
    buildToolTipLabel();
    helpManager_->toolTipLabel = toolTipLabel_;
    helpManager_->showDelay = 1;
    updateDeviceState(true);
    setStretchIndex(1);
    setTimer(kPollTicks);
}

ControlPanel::~ControlPanel() {
    if (Tessel::Pane* pane = getPane(); pane && pane->getHelpManager() == helpManager_.get())
        pane->setHelpManager(nullptr);
    if (Tessel::Widget* page = infoBar_->getParent()) page->removeChild(infoBar_);
    delete infoBar_;
}

const GP::String& ControlPanel::getClass() const {
    static const GP::String name = u"ControlPanel";
    return name;
}

// ---- Building

void ControlPanel::buildHeader() {
    headerPanel_ = addOwned(*this, newBar(Tessel::TopToBottom), u"HeaderPanel");
    Tessel::Bar* title = addOwned(*headerPanel_, newBar(Tessel::RightToLeft), u"barTitleBackground");
    aboutButton_ = addOwned(*title, newButton(u"About"), u"btnAbout");
    aboutButton_->onClicked = [this](const Tessel::Button::tSignalData&) { showAbout(); };
    Tessel::Label* titleLabel = addOwned(*title, newLabel(u""), u"labelTitle");
    const char* tag = ModelTraits::product().modelTag;
    titleLabel->setAttribute("device", GP::String(tag, tag + std::char_traits<char>::length(tag)));
}

void ControlPanel::buildMainPanel() {
    mainPanel_ = addOwned(*this, newBar(Tessel::LeftToRight), u"MainPanel");
    buttonPanel_ = addOwned(*mainPanel_, newBar(Tessel::TopToBottom)->fitAcrossToContent(), u"ButtonPanel");
    audioSettingsButton_ =
        addOwned(*buttonPanel_, newButton(u"Audio Settings", "ButtonPanelButton"), u"btnAudioSettings");
    audioSettingsButton_->setAttribute("isTopButton", u"true");
    audioSettingsButton_->onClicked = [this](const Tessel::Button::tSignalData&) { selectTab(AudioSettings); };
    diagnosticsButton_ = addOwned(*buttonPanel_, newButton(u"Diagnostics", "ButtonPanelButton"), u"btnDiagnostics");
    diagnosticsButton_->onClicked = [this](const Tessel::Button::tSignalData&) { selectTab(Diagnostics); };

    tabPanel_ = addOwned(*mainPanel_, newBar(Tessel::TopToBottom)->fitToContent(), u"TabPanel");
    tabStack_ = addOwned(*tabPanel_, new Tessel::Stack(), u"TabStack");
    Tessel::PanelDrawer::attachBackground(tabStack_, nullptr);
    tabStack_->setCurrentIndex(AudioSettings);

    audioSettingsTab_ = new AudioSettingsTab();
    audioSettingsTab_->fitToContent()->init(Tessel::TopToBottom, nullptr);
    audioSettingsTab_->setControlPanel(this);
    addOwned(*tabStack_, audioSettingsTab_, u"AudioSettingsTab");
    diagnosticsTab_ = new DiagnosticsTab();
    diagnosticsTab_->fitToContent()->init(Tessel::TopToBottom, nullptr);
    diagnosticsTab_->setControlPanel(this);
    addOwned(*tabStack_, diagnosticsTab_, u"DiagnosticsTab");

    infoBar_ = new InfoBar();
    // A message of more lines than the bar holds makes the page, and so the window, taller.
    infoBar_->resizeCallback = [this] {
        resizePending_ = true;
        invalidateLayout();
    };
}

void ControlPanel::buildAboutPanel() {
    aboutPanel_ = addOwned(*this, new DETAIL::AboutPanel(), u"AboutPanel");
    // Disabled children let every click through to the panel, which then closes. The bars grow
    // with the version lines (a long serial number); the sheet gives their least sizes.
    Tessel::Bar* bar = addOwned(*aboutPanel_, newBar(Tessel::LeftToRight)->fitToContent(), u"AboutBar");
    bar->setEnabled(false);
    Tessel::Bar* labels = addOwned(*bar, newBar(Tessel::TopToBottom)->fitToContent(), u"AboutLabelBar");
    Tessel::Label* copyright = addOwned(*bar, newLabel(kCopyright), u"AboutCopyright");
    copyright->setEnabled(false);
    aboutVersionLabel_ = addOwned(*labels, newLabel(u"", "VersionLabel"), u"AboutVersionFirmware");
    aboutSerialLabel_ = addOwned(*labels, newLabel(u"", "VersionLabel"), u"AboutSerial");
    // The texts change with the device: the labels follow their texts' size.
    for (Tessel::Label* label : {copyright, aboutVersionLabel_, aboutSerialLabel_}) label->autoSize = true;
}

void ControlPanel::buildOverlays() {
    // Both carry the same id; they are reached through their pointers only.
    notificationOverlay_ = new FWNotificationOverlay();
    notificationOverlay_->init(Tessel::TopToBottom, "FWOverlayBgBar");
    addOwned(*this, notificationOverlay_, u"FWNotification");
    updateOverlay_ = new FWUpdateOverlay();
    updateOverlay_->init(Tessel::TopToBottom, "FWOverlayBgBar");
    addOwned(*this, updateOverlay_, u"FWNotification");
}

void ControlPanel::buildToolTipLabel() {
    toolTipLabel_ = addOwned(*this, newLabel(u"", "ToolTip"), u"labelToolTip");
    toolTipLabel_->setFlag(Floating, true);
    toolTipLabel_->setEnabled(false);
    toolTipLabel_->setDrawn(false);
    toolTipLabel_->autoSize = true;
    // The help manager keeps the label within the window: a longer text wraps.
    toolTipLabel_->wordWrap = true;
}

// ---- Start and pages

void ControlPanel::setStartTab(const GP::String& text) {
    GP::String word = text;
    GP::toLowerInPlace(word);
    if (word == u"settings")
        startTab_ = AudioSettings;
    else if (word == u"diagnostics")
        startTab_ = Diagnostics;
}

void ControlPanel::start() {
    if (startTab_ == -1) {
        selectTab(AudioSettings);
    } else {
        tabStack_->setCurrentIndex(startTab_);
        if (Tessel::Pane* pane = getPane()) pane->layoutNow();
        tabStack_->fitToCurrent();
        selectTab(startTab_);
    }
    diagnosticsTab_->start();
    if (Tessel::Pane* pane = getPane()) pane->setHelpManager(helpManager_.get());
    const bool present = isDevicePresent();
    audioSettingsTab_->setConnected(present);
    diagnosticsTab_->setConnected(present);
    if (isShown(aboutPanel_)) updateAboutText();
    pollDevice();
}

void ControlPanel::selectTab(std::int32_t tab) {
    if (tab != AudioSettings && tab != Diagnostics) return;
    tabStack_->setCurrentIndex(tab);
    Tessel::Widget* page = tab == AudioSettings ? static_cast<Tessel::Widget*>(audioSettingsTab_) : diagnosticsTab_;
    // The bar takes the width of the page it joins: the width it had on a wider page would
    // keep this one (and the window) that wide.
    infoBar_->setWidth(0);
    page->addChild(infoBar_, u"barInfo", true);
    currentTab_ = tab;
    audioSettingsButton_->setSelected(tab == AudioSettings);
    audioSettingsTab_->setDrawn(tab == AudioSettings);
    diagnosticsButton_->setSelected(tab == Diagnostics);
    diagnosticsTab_->setDrawn(tab == Diagnostics);
    if (tab == AudioSettings)
        audioSettingsTab_->onShown();
    else
        diagnosticsTab_->onShown();
    resizePending_ = true;
    invalidateLayout();
}

void ControlPanel::afterLayout() {
    Bar::afterLayout();
    // A page fits itself to its content over more than one pass: the window follows until the
    // page's size settles, not only in the pass right after the switch.
    const Tessel::Widget* page = tabStack_->getCurrentWidget();
    const bool pageResized = page && (page->getSize().width != sizedPage_.width ||
                                      page->getSize().height != sizedPage_.height);
    if ((resizePending_ || pageResized) && window_ && window_->getImpl()) {
        resizePending_ = false;
        if (page) sizedPage_ = page->getSize();
        resizeWindowToPage();
    }
    if (isShown(aboutPanel_)) centreAboutBar();
}

// The client area is the header over the button column and the shown page; the root's own
// margins and the info bar (inside the page) are not added.
void ControlPanel::resizeWindowToPage() {
    tabStack_->fitToCurrent();
    const Tessel::tMargins& main = mainPanel_->getOuterMargins();
    const Tessel::tMargins& buttons = buttonPanel_->getOuterMargins();
    const Tessel::tMargins& tabs = tabPanel_->getMargins();
    const Tessel::tMargins& stack = tabStack_->getOuterMargins();
    const Tessel::tMargins& header = headerPanel_->getOuterMargins();
    const std::int32_t width = main.left + main.right + buttons.left + buttonPanel_->getSize().width + buttons.right +
                               tabs.left + tabs.right + stack.left + tabStack_->getSize().width + stack.right;
    const std::int32_t height = header.top + headerPanel_->getSize().height + header.bottom + main.top + main.bottom +
                                tabs.top + tabs.bottom + stack.top + tabStack_->getSize().height + stack.bottom;
    // The limit is set first: the resize lays the screen out again, and a page still settling
    // resizes the window once more from inside this call, with the newer width.
    helpManager_->rightLimit = width;
    helpManager_->rightLimitHeight = height;
    window_->setSize(UIA::tSize{width, height}, true);
}

void ControlPanel::centreAboutBar() {
    Tessel::Widget* bar = aboutPanel_->getChild(0);
    const Tessel::tMargins& outer = bar->getOuterMargins();
    const std::int32_t dx = aboutPanel_->getSize().width - bar->getSize().width;
    const std::int32_t dy = aboutPanel_->getSize().height - bar->getSize().height;
    const std::int32_t left = dx / 2;
    const std::int32_t top = dy / 2;
    aboutPanel_->setMargins(left, top, dx - left - (outer.left + outer.right), dy - top - (outer.top + outer.bottom));
    aboutPanel_->arrangeChildren(Tessel::LeftToRight, 0);
}

bool ControlPanel::isShown(const Tessel::Widget* widget) const {
    return widget->isVisible() && widget->hasFlag(AncestorsVisible);
}

// ---- About

void ControlPanel::showAbout() {
    if (isShown(aboutPanel_) || isShown(notificationOverlay_) || isShown(updateOverlay_)) return;
    updateAboutText();
    aboutPanel_->setPosition(getPosition());
    aboutPanel_->setSize(getSize());
    const bool small = !ModelTraits::product().hasSyncAndMonitoring && currentTab_ == AudioSettings;
    aboutPanel_->setAttribute("isSmall", small ? u"true" : u"false");
    // About covers everything: an open drop-down list would lie over it and still take clicks.
    if (Tessel::Pane* pane = getPane()) pane->closePopup();
    aboutOf(aboutPanel_).open();
}

void ControlPanel::updateAboutText() {
    GP::String version = u"?.??.???";
    if (UIA::AppModule* module = UIA::AppModule::getInstance()) module->getFileVersion(version);
    GP::String line1 = u"Version " + version;
    GP::String line2 = u"(no device connected)";
    if (isDevicePresent()) {
        GP::String driver;
        if (device_->getDriverVersion(driver)) line1 += u"   Driver: " + driver;
        const Halbus2::USBDeviceInfo& info = device_->getDeviceInfo();
        line2 = GP::formatString(u"Firmware: %d   Device: ", static_cast<std::int32_t>(info.release & 0xFF)) +
                info.serialNumber;
    }
    aboutVersionLabel_->setText(line1);
    aboutSerialLabel_->setText(line2);
}

// ---- Device

bool ControlPanel::isDevicePresent() const { return device_ && !stalled_ && device_->isOpen(); }

bool ControlPanel::ask(const std::function<bool()>& request) {
    if (stalled_) return false;
    const ULONGLONG sent = GetTickCount64();
    if (request()) return true;
    // A driver that let the request run into its time-out is taken as not answering for the
    // rest of this cycle: every further request would freeze the window as long again.
    if (GetTickCount64() - sent >= kRequestTimeoutMs) stalled_ = true;
    return false;
}

bool ControlPanel::readLatencyInfo() {
    return ask([this] { return device_->getLatencyInfo(latency_); });
}

bool ControlPanel::readBufferSettings() {
    return ask([this] { return device_->getBufferSettings(buffer_); });
}

bool ControlPanel::readStatus() {
    // Within one timer cycle the status is read once: the device decision, the processing state
    // and the diagnostics all show that one reading.
    if (inTimerCycle_ && statusReadInCycle_) return true;
    const bool read = ask([this] { return device_->getStatus(status_); });
    statusReadInCycle_ = read && inTimerCycle_;
    return read;
}

void ControlPanel::pollDevice() {
    stalled_ = false;
    if (isDevicePresent()) {
        LatencyInfoBlock latency{};
        BufferSettingsBlock buffer{};
        // A record is taken only when both reads answered: a failed read must not show zeros.
        const bool read = ask([&] { return device_->getLatencyInfo(latency); }) &&
                          ask([&] { return device_->getBufferSettings(buffer); });
        if (read && settingsDiffer(latency, buffer)) {
            latency_ = latency;
            buffer_ = buffer;
            audioSettingsTab_->refresh();
            diagnosticsTab_->updateValues();
        }
    }
    updateDeviceState(false);
}

bool ControlPanel::settingsDiffer(const LatencyInfoBlock& latency, const BufferSettingsBlock& buffer) const {
    return latency.sampleRate != latency_.sampleRate || latency.bufferFrames != latency_.bufferFrames ||
           buffer.bufferFrames != buffer_.bufferFrames || buffer.usbBufferMs != buffer_.usbBufferMs;
}

void ControlPanel::updateDeviceState(bool force) {
    if (isDevicePresent()) readStatus();
    const bool present = isDevicePresent();
    if (present) {
        if (status_.state == static_cast<std::uint32_t>(eDriverState::Panic)) {
            if (infoCode_ != InfoNoStreaming) postDeviceMessage(InfoBar::Error, InfoNoStreaming);
        } else if (!connected_ || infoCode_ == InfoNoStreaming) {
            postDeviceMessage(InfoBar::Ok, InfoConnected);
        }
    } else if (stalled_) {
        // The driver stopped answering: streaming is as good as gone.
        if (infoCode_ != InfoNoStreaming) postDeviceMessage(InfoBar::Error, InfoNoStreaming);
    } else if (connected_ || force || lostByStall_) {
        postDeviceMessage(InfoBar::Error, InfoNoDevice);
    }
    if (!present && !stalled_) lostByStall_ = false;
    if (present == connected_) return;
    connected_ = present;
    audioSettingsTab_->setConnected(present);
    diagnosticsTab_->setConnected(present);
    if (isShown(aboutPanel_)) updateAboutText();
    // Only a device that arrived while the panel runs starts with fresh counters; opening the
    // panel or a driver that answers again after a stall keeps what the driver counted.
    const bool keep = force || stalled_ || lostByStall_;
    lostByStall_ = !present && stalled_;
    diagnosticsTab_->resetDiagnostics(keep ? DiagnosticsTab::eCounters::Keep : DiagnosticsTab::eCounters::Reset);
}

void ControlPanel::postDeviceMessage(std::int32_t kind, std::int32_t code) {
    infoKind_ = kind;
    infoCode_ = code;
    infoBar_->setMessage(kind, code, 0);
}

void ControlPanel::onTimer() {
    if (hasFlag(Drawn)) {
        inTimerCycle_ = true;
        statusReadInCycle_ = false;
        helpManager_->tick();
        pollDevice();
        if (audioSettingsTab_->hasFlag(Drawn)) audioSettingsTab_->refreshProcessingState();
        diagnosticsTab_->refresh();
        inTimerCycle_ = false;
    }
    setTimer(kPollTicks);
}

// ---- Messages

void ControlPanel::setInfoMessage(std::int32_t kind, std::int32_t code, eInfoTiming timing) {
    if (kind != InfoBar::Error && (infoKind_ == InfoBar::Error || infoCode_ == InfoNoStreaming)) return;
    infoKind_ = kind;
    infoCode_ = code;
    infoBar_->setMessage(kind, code, timing == Timed ? kTimedMessageExpiries : 0);
}

void ControlPanel::clearInfoMessage() {
    infoKind_ = InfoBar::Ok;
    infoCode_ = InfoConnected;
    infoBar_->setMessage(InfoBar::Ok, InfoConnected, 0);
}

// The driver's log says why: standard error may be all that is seen when the root, and with it
// both logs, cannot be written.
void ControlPanel::tellSettingRefused(const GP::String& what) {
    infoBar_->setMessage(InfoBar::Error, InfoSettingRefused, kTimedMessageExpiries);
    Tessel::LibraryContext::instance()->getSkinReporter().report(
        u"zt1cpl", u"the driver did not take " + what + u"; the interface keeps its previous setting (why: " +
                       GP::utf8ToWide((platform::platformRoot() + "/log/zt-kernel.log").c_str()) + u")");
}

void ControlPanel::resetDiagnostics() { diagnosticsTab_->resetDiagnostics(DiagnosticsTab::eCounters::Reset); }

void ControlPanel::setShowTooltips(bool on) {
    helpManager_->enabled = on;
    if (!on) helpManager_->hideHelp();
}

// ---- Troubleshooting guide

void ControlPanel::openTroubleshootingGuide() {
    GP::String product = kProductName;
    GP::removeAll(product, u'/', 0);
    GP::RegistryKey key;
    GP::String installDir;
    const bool found = key.open(u"Software\\Quorvane\\" + product + u" Driver", GP::RegistryKey::LocalMachine) &&
                       key.getString("InstallDir", installDir);
    key.release();
    if (!found) {
        GP::showMessageBox(u"Troubleshoot.pdf could not be found.", GP::eMessageBoxButtons::Ok,
                           GP::eMessageBoxResult::Ok, GP::eMessageBoxIcon::None);
        return;
    }
    GP::FilePath path;
    path.setDirectory(installDir + u"/Documentation/Troubleshooting", true);
    path.setFileName(u"Audio Interfaces Troubleshooting Guide.pdf", true);
    if (!UIA::openDocument(path))
        GP::showMessageBox(u"Error opening Troubleshoot.pdf.", GP::eMessageBoxButtons::Ok, GP::eMessageBoxResult::Ok,
                           GP::eMessageBoxIcon::None);
}

}  // namespace QV::DRV::GUI
