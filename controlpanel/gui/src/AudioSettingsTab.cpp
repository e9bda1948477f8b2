/*
 * Builds the Audio Settings page and keeps its texts in step with the driver records cached by the
 * ControlPanel. Each drop-down is rebuilt just before it opens, from the cached rate and buffer
 * settings, so it lists what the device offers then. A choice sends one request through the
 * device, then refreshes the shown values, either rereading both records (FromDriver) or using the
 * cache (FromCache). Every refresh shows the no-value text while no device is present, and every
 * path that reaches controlPanel_ first checks isDevicePresent, which is false while no panel is
 * set.
 */
#include "QV/DRV/GUI/AudioSettingsTab.h"

#include "QV/DRV/AudioClient/Device.h"
#include "QV/DRV/GUI/AudioSettingsValues.h"
#include "QV/DRV/GUI/ControlPanel.h"
#include "QV/DRV/GUI/InfoBar.h"
#include "QV/DRV/GUI/ModelTraits.h"
#include "QV/GP/FormatString.h"
#include "QV/Tessel/Button.h"
#include "QV/Tessel/ButtonMenu.h"
#include "QV/Tessel/Label.h"
#include "QV/Tessel/Switcher.h"

#include "ScreenWidgets.h"

namespace QV::DRV::GUI {
namespace {

// The rates the sample-rate menu offers, in their order.
constexpr std::uint32_t kSampleRates[] = {44100, 48000, 88200, 96000, 192000};
// USB buffer lengths in milliseconds, in menu order; unlike the sample rates they are not checked
// with AudioClient before being offered.
constexpr std::uint32_t kUsbBufferMs[] = {1, 2, 3, 4};

using DETAIL::addCaption;
using DETAIL::addOwned;
using DETAIL::newRow;

}  // namespace

// The first row of sections is always built; the second row, and the members for sync and
// monitoring, only for products whose traits have sync and monitoring.
AudioSettingsTab::AudioSettingsTab() {
    auto* settings = new Tessel::Bar();
    settings->fitToContent()->init(Tessel::LeftToRight, nullptr);
    addChild(settings, u"barSettings1", true);
    buildProcessingSection(*settings);
    buildDeviceMonitorSection(*settings);
    if (ModelTraits::product().hasSyncAndMonitoring) buildSyncAndMonitoringSections();
}

const GP::String& AudioSettingsTab::getClass() const {
    static const GP::String name = u"AudioSettingsTab";
    return name;
}

// ---- Building

Tessel::ButtonMenu* AudioSettingsTab::addDropDownRow(Tessel::Bar& section, const char16_t* rowId,
                                                     const char16_t* menuId, const char16_t* caption,
                                                     eHelpId helpId) {
    // The row holds the menu first and its caption after. The menu starts with the no-value text
    // until a refresh sets it, and is returned so that the caller can hook its onBeforeOpen.
    Tessel::Bar* row = addOwned(section, newRow(), rowId);
    auto* menu = new Tessel::ButtonMenu();
    menu->init(noValueText(), DETAIL::kDropdownClass);
    menu->helpId = helpId;
    addOwned(*row, menu, menuId);
    addCaption(*row, caption);
    return menu;
}

void AudioSettingsTab::buildProcessingSection(Tessel::Bar& parent) {
    processingSection_ = DETAIL::newSection(u"labelHeadlineProcessing", u"Audio Processing");
    parent.addChild(processingSection_, u"barProcessing", true);
    sampleRateMenu_ = addDropDownRow(*processingSection_, u"barProcessingRow1", u"menuSampleRate", u"Sample Rate",
                                     HelpSampleRate);
    // The row is found again as the menu's parent, which addDropDownRow made it.
    sampleRateRow_ = static_cast<Tessel::Bar*>(sampleRateMenu_->getParent());
    // Each menu is refilled every time it opens, so that a rate or buffer changed by another
    // program shows up in its list.
    sampleRateMenu_->onBeforeOpen = [this](const Tessel::Button::tSignalData&) { fillSampleRateMenu(); };
    processBufferMenu_ = addDropDownRow(*processingSection_, u"barProcessingRow2", u"menuProcessBuffer",
                                        u"Process Buffer", HelpProcessBuffer);
    processBufferMenu_->onBeforeOpen = [this](const Tessel::Button::tSignalData&) { fillProcessBufferMenu(); };
    usbBufferMenu_ = addDropDownRow(*processingSection_, u"barProcessingRow3", u"menuUSBBuffer", u"USB Buffer",
                                    HelpUsbBuffer);
    usbBufferMenu_->onBeforeOpen = [this](const Tessel::Button::tSignalData&) { fillUsbBufferMenu(); };
}

void AudioSettingsTab::buildDeviceMonitorSection(Tessel::Bar& parent) {
    deviceMonitorSection_ = DETAIL::newSection(u"labelHeadlineDeviceMonitor", u"Device Monitor");
    parent.addChild(deviceMonitorSection_, u"barDeviceMonitor", true);
    // Both rows carry the same id; the page keeps pointers to their values.
    processingStateValue_ = DETAIL::addValueRow(*deviceMonitorSection_, u"barDeviceMonitorRow2",
                                                u"readOnlyProcessingState", u"Processing State", HelpProcessingState);
    latencyValue_ = DETAIL::addValueRow(*deviceMonitorSection_, u"barDeviceMonitorRow2", u"readOnlyLatency",
                                u"Output Latency", HelpOutputLatency);
}

// Sections of models with a digital input and direct monitoring. Their choices do not reach the
// device: the switches only flip, the button keeps "Off", the channels do nothing.
void AudioSettingsTab::buildSyncAndMonitoringSections() {
    auto* settings = new Tessel::Bar();
    settings->fitToContent()->init(Tessel::LeftToRight, nullptr);
    addChild(settings, u"barSettings2", true);

    syncSection_ = DETAIL::newSection(u"labelHeadlineSync", u"Digital Sync Source");
    settings->addChild(syncSection_, u"barSync", true);
    // Both the switch and its caption carry the sync-source help; each row goes into syncSection_,
    // so this lambda is only called after that section exists.
    auto addSwitchRow = [this](const char16_t* rowId, const char16_t* switchId, const char16_t* caption) {
        auto* row = new Tessel::Bar();
        row->fitToContent()->init(Tessel::LeftToRight, nullptr);
        auto* sw = new Tessel::Switcher();
        sw->init(u"", 0, 2, "ControlPanelSwitch");
        sw->helpId = HelpSyncSource;
        row->addChild(sw, switchId, true);
        addCaption(*row, caption)->helpId = HelpSyncSource;
        syncSection_->addChild(row, rowId, true);
        return sw;
    };
    syncInternalSwitch_ = addSwitchRow(u"barSyncRow1", u"switchSyncInternal", u"Internal");
    syncExternalSwitch_ = addSwitchRow(u"barSyncRow2", u"switchSyncExternal", u"External S/PDIF 5|6");

    monitoringSection_ = DETAIL::newSection(u"labelHeadlineMonitoring", u"Direct Monitoring");
    settings->addChild(monitoringSection_, u"barMonitoring", true);
    // The button starts with the first DirectMonitoringNames entry, and the channel menu lists
    // only the entries after it.
    monitoringButton_ = DETAIL::addButtonRow(*monitoringSection_, u"barMonitoringRow1", u"buttonMonitoring",
                                             DirectMonitoringNames[0].c_str(), u"Monitor Status", HelpMonitorStatus);
    monitoringMenu_ =
        addDropDownRow(*monitoringSection_, u"barMonitoringRow2", u"menuMonitoring", u"Channel", HelpMonitorChannel);
    monitoringMenu_->onBeforeOpen = [this](const Tessel::Button::tSignalData&) { fillMonitoringChannelMenu(); };
}

// ---- Menus

void AudioSettingsTab::fillSampleRateMenu() {
    // The list is cleared first, so with no device the menu opens empty. Rates AudioClient rejects
    // are left out, and the rate matching the cached latency record is marked current.
    auto& items = sampleRateMenu_->getMenuBar()->items;
    items.clear();
    if (!isDevicePresent()) return;
    const std::uint32_t inUse = controlPanel_->getLatencyCache().sampleRate;
    for (std::uint32_t rate : kSampleRates)
        if (AudioClient::isValidSampleRate(rate))
            sampleRateMenu_->getMenuBar()
                ->addItem(GP::formatString(u"%u", rate), [this, rate] { onSampleRate(rate); })
                .current = rate == inUse;
}

void AudioSettingsTab::fillProcessBufferMenu() {
    processBufferMenu_->getMenuBar()->items.clear();
    if (!isDevicePresent()) return;
    // The latency record is reread because the rate picks the preset family; the position marked
    // current comes from the buffer cache as it stands.
    controlPanel_->readLatencyInfo();
    const std::int32_t inUse = controlPanel_->getBufferCache().presetIndex;
    // Each item keeps the preset's position in the driver's family, not its index in this list:
    // since positions are skipped, the item after position 6 carries position 8.
    for (const tBufferPreset& preset : offeredBufferPresets(controlPanel_->getLatencyCache().sampleRate)) {
        const std::int32_t position = preset.position;
        processBufferMenu_->getMenuBar()
            ->addItem(GP::formatString(u"%u samples", preset.frames), [this, position] { onProcessBuffer(position); })
            .current = position == inUse;
    }
}

void AudioSettingsTab::fillUsbBufferMenu() {
    usbBufferMenu_->getMenuBar()->items.clear();
    if (!isDevicePresent()) return;
    // Uses the cached buffer record without a reread, unlike the process-buffer menu.
    const std::uint32_t inUse = controlPanel_->getBufferCache().usbBufferMs;
    for (std::uint32_t ms : kUsbBufferMs)
        usbBufferMenu_->getMenuBar()
            ->addItem(GP::formatString(u"%u ms", ms), [this, ms] { onUsbBuffer(ms); })
            .current = ms == inUse;
}

void AudioSettingsTab::fillMonitoringChannelMenu() {
    monitoringMenu_->getMenuBar()->items.clear();
    if (!isDevicePresent()) return;
    // Starts at 1, so the first name (the button's text) is not offered; each item does nothing
    // when chosen.
    for (std::size_t i = 1; i < DirectMonitoringNames.size(); ++i)
        monitoringMenu_->getMenuBar()->addItem(DirectMonitoringNames[i], [] {});
}

// ---- Settings changes

void AudioSettingsTab::onSampleRate(std::uint32_t rate) {
    // A refused rate reports itself and leaves the page unchanged. An accepted one rereads both
    // records, since a new rate changes the latency text and may change the buffer frames.
    if (!isDevicePresent()) return;
    if (!controlPanel_->getDevice()->setSampleRate(rate))
        return controlPanel_->tellSettingRefused(GP::formatString(u"the sample rate %1% Hz", rate));
    refreshSampleRate(FromDriver);
    settingsChanged();
}

// The driver raises a process buffer too short for the USB buffer, as the panel does when the USB
// buffer grows, and the page says so alike.
void AudioSettingsTab::onProcessBuffer(std::int32_t position) {
    // settingsChanged posts the connected message first, so the adapted message that may follow
    // replaces it rather than being replaced.
    if (!applyProcessBuffer(position)) return;
    settingsChanged();
    // applyProcessBuffer has reread the records, so the cache holds the position the driver kept;
    // a different one means the driver raised it.
    if (controlPanel_->getBufferCache().presetIndex != position)
        controlPanel_->setInfoMessage(InfoBar::Info, InfoProcessBufferAdapted);
}

bool AudioSettingsTab::applyProcessBuffer(std::int32_t position) {
    if (!isDevicePresent()) return false;
    // The buffer record is reread so that the request carries the driver's current fields, with
    // only the preset position changed.
    controlPanel_->readBufferSettings();
    BufferSettingsBlock settings = controlPanel_->getBufferCache();
    settings.presetIndex = position;
    if (!controlPanel_->getDevice()->setBufferSettings(settings)) {
        controlPanel_->tellSettingRefused(u"the process buffer");
        return false;
    }
    // FromDriver rereads both records, which the position check in onProcessBuffer then relies on.
    refreshProcessBuffer(FromDriver);
    return true;
}

void AudioSettingsTab::onUsbBuffer(std::uint32_t ms) {
    if (!isDevicePresent()) return;
    // Both records are reread: the rate decides how many frames the USB buffer needs, and the
    // request must start from the driver's current buffer settings.
    rereadRecords();
    BufferSettingsBlock settings = controlPanel_->getBufferCache();
    const std::uint32_t framesBefore = settings.bufferFrames;
    settings.usbBufferMs = ms;
    // The process buffer must hold the USB buffer: the smallest preset that does goes in the same
    // request, so that clients are told of one change and never read the USB buffer beside a
    // process buffer too small for it.
    const std::uint32_t rate = controlPanel_->getLatencyCache().sampleRate;
    // 4 ms at 48000 Hz needs 4 × 48000 / 1000 = 192 frames; with 128 frames in the latency record
    // the buffer is too small, and the first offered preset of at least 192 frames goes into the
    // same request.
    const std::uint64_t needed = usbBufferFrames(ms, rate);
    const bool tooSmall = controlPanel_->getLatencyCache().bufferFrames < needed;
    // No preset is looked for when the current buffer already holds the new USB buffer; the reread
    // preset position is then sent unchanged.
    const std::optional<tBufferPreset> preset = tooSmall ? firstPresetHolding(rate, needed) : std::nullopt;
    if (preset) settings.presetIndex = preset->position;
    if (!controlPanel_->getDevice()->setBufferSettings(settings))
        return controlPanel_->tellSettingRefused(GP::formatString(u"the USB buffer %1% ms", ms));
    // The USB-buffer refresh rereads both records, so the process-buffer text can then be shown
    // from the cache.
    refreshUsbBuffer(FromDriver);
    refreshProcessBuffer(FromCache);
    // When no offered preset is large enough, the request still went with the unchanged preset;
    // the diagnostics restart, but neither the connected nor the adapted message is posted.
    if (tooSmall && !preset) {
        controlPanel_->resetDiagnostics();
        return;
    }
    settingsChanged();
    // The driver raises the process buffer as well where one request would carry too many of its
    // periods; either way the page says the process buffer was adapted.
    if (controlPanel_->getBufferCache().bufferFrames != framesBefore)
        controlPanel_->setInfoMessage(InfoBar::Info, InfoProcessBufferAdapted);
}

// setInfoMessage keeps an error or no-streaming message up instead of the connected one.
void AudioSettingsTab::settingsChanged() {
    controlPanel_->resetDiagnostics();
    controlPanel_->setInfoMessage(InfoBar::Ok, InfoConnected);
}

// ---- Values

bool AudioSettingsTab::isDevicePresent() const { return controlPanel_ && controlPanel_->isDevicePresent(); }

// Latency first, then buffer. Each goes through ControlPanel's ask, so once one request stalls,
// the other is not sent for the rest of that cycle.
void AudioSettingsTab::rereadRecords() {
    controlPanel_->readLatencyInfo();
    controlPanel_->readBufferSettings();
}

void AudioSettingsTab::refreshSampleRate(eReread reread) {
    if (!isDevicePresent()) {
        sampleRateMenu_->setText(noValueText());
        return;
    }
    // The frames are noted before any reread, so that a rate change that moved them also updates
    // the process buffer: 128 frames before and 256 after calls refreshProcessBuffer.
    const std::uint32_t frames = controlPanel_->getLatencyCache().bufferFrames;
    if (reread == FromDriver) rereadRecords();
    const LatencyInfoBlock& latency = controlPanel_->getLatencyCache();
    sampleRateMenu_->setText(GP::formatString(u"%u Hz", static_cast<std::uint32_t>(latency.sampleRate)));
    latencyValue_->setText(outputLatencyText(latency));
    if (latency.bufferFrames != frames) refreshProcessBuffer(FromCache);
}

void AudioSettingsTab::refreshProcessBuffer(eReread reread) {
    if (!isDevicePresent()) {
        processBufferMenu_->setText(noValueText());
        return;
    }
    if (reread == FromDriver) rereadRecords();
    std::uint32_t count = 0;
    const std::uint32_t* presets =
        AudioClient::getBufferSizePresets(controlPanel_->getLatencyCache().sampleRate, count);
    // A custom size (-1, a client's own frame count) or a position beyond the family shows the
    // frames the driver runs.
    const auto position = static_cast<std::uint32_t>(controlPanel_->getBufferCache().presetIndex);
    // A custom size of -1 becomes 4294967295 after the unsigned cast, never below count, so it
    // shows the frames in the latency record.
    const std::uint32_t frames = position < count ? presets[position] : controlPanel_->getLatencyCache().bufferFrames;
    processBufferMenu_->setText(GP::formatString(u"%u samples", frames));
    // The latency figure depends on the buffer frames, so it is redrawn after every process-buffer
    // change.
    refreshLatency();
}

void AudioSettingsTab::refreshUsbBuffer(eReread reread) {
    if (!isDevicePresent()) {
        usbBufferMenu_->setText(noValueText());
        return;
    }
    if (reread == FromDriver) rereadRecords();
    usbBufferMenu_->setText(
        GP::formatString(u"%u ms", static_cast<std::uint32_t>(controlPanel_->getBufferCache().usbBufferMs)));
    refreshLatency();
}

// Shows the figure only: the diagnostics start over once per change made here, never because a
// refresh saw new values (the first poll, or a change made by another program).
void AudioSettingsTab::refreshLatency() {
    latencyValue_->setText(isDevicePresent() ? outputLatencyText(controlPanel_->getLatencyCache()) : noValueText());
}

void AudioSettingsTab::refreshProcessingState() {
    if (!isDevicePresent()) {
        processingStateValue_->setText(noValueText());
        return;
    }
    // Within a timer cycle readStatus gives back the reading already taken, so this shows the same
    // state that the device decision used.
    controlPanel_->readStatus();
    processingStateValue_->setText(driverStateText(controlPanel_->getStatusCache().state));
}

// The sample rate comes first and may already have refreshed the process buffer; without a device
// each text is set here directly, and the sync and monitoring controls are left as they are.
void AudioSettingsTab::refresh() {
    if (isDevicePresent()) {
        refreshSampleRate(FromCache);
        refreshProcessingState();
        refreshProcessBuffer(FromCache);
        refreshUsbBuffer(FromCache);
        return;
    }
    for (Tessel::Button* menu : {sampleRateMenu_, processBufferMenu_, usbBufferMenu_})
        menu->setText(noValueText());
    processingStateValue_->setText(noValueText());
    latencyValue_->setText(noValueText());
}

void AudioSettingsTab::setConnected(bool connected) {
    // Only a change acts: the processing section's enabled flag stands for the page's connected
    // state, so repeated calls neither re-enable nor refresh. The sync and monitoring sections are
    // never disabled.
    if (processingSection_->isEnabled() == connected) return;
    processingSection_->setEnabled(connected);
    deviceMonitorSection_->setEnabled(connected);
    refresh();
}

void AudioSettingsTab::onShown() {
    // Without a device the info bar keeps whatever the panel posted.
    if (isDevicePresent()) controlPanel_->setInfoMessage(InfoBar::Ok, InfoConnected);
}

}  // namespace QV::DRV::GUI
