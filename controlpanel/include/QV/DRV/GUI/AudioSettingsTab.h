#pragma once
// The "Audio Settings" page: the driver's sample rate, process buffer and USB buffer as drop-down
// menus, the processing state and the output latency. It keeps no device values of its own: it
// shows the control panel's cached records and changes the settings through its device.
#include "QV/DRV/GUI/HelpIds.h"
#include "QV/GP/String.h"
#include "QV/Tessel/Bar.h"

#include <cstdint>

namespace QV::Tessel {
class Button;
class ButtonMenu;
class Label;
class Switcher;
}  // namespace QV::Tessel

namespace QV::DRV::GUI {

class ControlPanel;

class AudioSettingsTab : public Tessel::Bar {
public:
    AudioSettingsTab();

    const GP::String& getClass() const override;

    void setControlPanel(ControlPanel* controlPanel) { controlPanel_ = controlPanel; }

    // ---- Called by the control panel.
    void setConnected(bool connected);
    // Every value from the caches.
    void refresh();
    void refreshProcessingState();
    void onShown();

    // ---- The menus' fillers, run just before a menu opens.
    void fillSampleRateMenu();
    void fillProcessBufferMenu();
    void fillUsbBufferMenu();
    void fillMonitoringChannelMenu();

    // ---- The menus' items: one settings change each.
    void onSampleRate(std::uint32_t rate);
    // position: within the rate's presets.
    void onProcessBuffer(std::int32_t position);
    void onUsbBuffer(std::uint32_t ms);

private:
    // Whether a refresh reads the records from the driver first.
    enum eReread { FromCache, FromDriver };

    Tessel::ButtonMenu* addDropDownRow(Tessel::Bar& section, const char16_t* rowId, const char16_t* menuId,
                                       const char16_t* caption, eHelpId helpId);
    void buildProcessingSection(Tessel::Bar& parent);
    void buildDeviceMonitorSection(Tessel::Bar& parent);
    void buildSyncAndMonitoringSections();

    bool isDevicePresent() const;
    void rereadRecords();
    void refreshSampleRate(eReread reread);
    void refreshProcessBuffer(eReread reread);
    void refreshUsbBuffer(eReread reread);
    void refreshLatency();
    // The driver's process buffer at a preset position; false when it refused.
    bool applyProcessBuffer(std::int32_t position);
    // After a successful change: the diagnostics start over once and (Ok, 0) is posted.
    void settingsChanged();

    ControlPanel* controlPanel_ = nullptr;
    Tessel::Bar* processingSection_ = nullptr;
    Tessel::Bar* sampleRateRow_ = nullptr;
    Tessel::Bar* deviceMonitorSection_ = nullptr;
    Tessel::Bar* syncSection_ = nullptr;
    Tessel::Bar* monitoringSection_ = nullptr;
    Tessel::ButtonMenu* sampleRateMenu_ = nullptr;
    Tessel::ButtonMenu* processBufferMenu_ = nullptr;
    Tessel::ButtonMenu* usbBufferMenu_ = nullptr;
    Tessel::ButtonMenu* monitoringMenu_ = nullptr;
    Tessel::Button* monitoringButton_ = nullptr;
    Tessel::Label* processingStateValue_ = nullptr;
    Tessel::Label* latencyValue_ = nullptr;
    Tessel::Switcher* syncInternalSwitch_ = nullptr;
    Tessel::Switcher* syncExternalSwitch_ = nullptr;
};

}  // namespace QV::DRV::GUI
