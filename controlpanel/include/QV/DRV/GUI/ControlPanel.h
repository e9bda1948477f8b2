#pragma once
// The root widget of the control panel's window: a header with the title and the About button,
// the tab buttons beside a stack with the Audio Settings and Diagnostics pages, the info bar under
// the shown page, the About panel, the two firmware overlays and the tool-tip label. It owns the
// screen's view of the driver: three cached records, polled every 20 window ticks, from which it
// decides the connection and panic messages and keeps the window sized to the shown page.
#include "QV/GP/String.h"
#include "QV/Tessel/Bar.h"

#include "zt1usb.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace QV::UIA {
class WindowBase;
}
namespace QV::DRV::AudioClient {
class Device;
}
namespace QV::Tessel {
class Button;
class Label;
class Stack;
}  // namespace QV::Tessel

namespace QV::DRV::GUI {

class AudioSettingsTab;
class DiagnosticsTab;
class FWNotificationOverlay;
class FWUpdateOverlay;
class HelpManager;
class InfoBar;

class ControlPanel : public Tessel::Bar {
public:
    enum eTab : std::int32_t { AudioSettings = 0, Diagnostics = 1 };
    // Whether a message posted through setInfoMessage falls back to the previous one after a
    // while; nothing in the program posts a timed message.
    enum eInfoTiming { Untimed, Timed };

    // window: the window that hosts this screen's pane, resized to the shown page; device: the
    // application's device object, may be null. Both outlive the screen.
    ControlPanel(UIA::WindowBase* window, AudioClient::Device* device);
    ~ControlPanel() override;

    const GP::String& getClass() const override;
    void onTimer() override;
    void afterLayout() override;

    // The word of "tab=": "settings" or "diagnostics", any letter case; anything else keeps the
    // default page.
    void setStartTab(const GP::String& text);
    // Once, after the window exists: shows the start page, registers the help manager with the
    // pane and polls the device.
    void start();
    void selectTab(std::int32_t tab);
    void showAbout();
    // Reads the driver's records; a change of the settings refreshes both pages. Also the
    // application's device-changed callback.
    void pollDevice();
    // Connection and panic messages; force posts the missing-device message even when the
    // screen was not connected before.
    void updateDeviceState(bool force);
    void updateAboutText();

    // ---- For the pages.
    bool isDevicePresent() const;
    // Each needs an open device; a failed read keeps the cache as it was.
    bool readLatencyInfo();
    bool readBufferSettings();
    bool readStatus();
    const LatencyInfoBlock& getLatencyCache() const { return latency_; }
    const BufferSettingsBlock& getBufferCache() const { return buffer_; }
    const DriverStatusBlock& getStatusCache() const { return status_; }
    AudioClient::Device* getDevice() const { return device_; }
    // An error (kind 1) or the panic message stays until another error or a device decision
    // replaces it; lesser messages are dropped meanwhile.
    void setInfoMessage(std::int32_t kind, std::int32_t code, eInfoTiming timing = Untimed);
    // Shows (Ok, 0) whatever is shown.
    void clearInfoMessage();
    // A change the driver did not take (a setting it could not store, say): told in the info bar
    // for a while, then the message before it comes back; and on standard error and in the log
    // ("zt1cpl: the driver did not take <what>; ..."), once per setting.
    void tellSettingRefused(const GP::String& what);
    // A settings change made in this panel: the Diagnostics page starts its counters over.
    void resetDiagnostics();
    // Opens the troubleshooting guide from the driver's installation folder, or tells why not.
    static void openTroubleshootingGuide();

    // ---- The tool tips, switched by the user setting.
    HelpManager& getHelpManager() { return *helpManager_; }
    void setShowTooltips(bool on);

    // ---- What the screen shows, for the program and the tests.
    std::int32_t getCurrentTab() const { return currentTab_; }
    bool isConnected() const { return connected_; }
    std::int32_t getInfoKind() const { return infoKind_; }
    std::int32_t getInfoCode() const { return infoCode_; }
    InfoBar* getInfoBar() const { return infoBar_; }
    AudioSettingsTab* getAudioSettingsTab() const { return audioSettingsTab_; }
    DiagnosticsTab* getDiagnosticsTab() const { return diagnosticsTab_; }
    Tessel::Button* getAboutPanel() const { return aboutPanel_; }
    FWNotificationOverlay* getNotificationOverlay() const { return notificationOverlay_; }
    FWUpdateOverlay* getUpdateOverlay() const { return updateOverlay_; }

private:
    void buildHeader();
    void buildMainPanel();
    void buildAboutPanel();
    void buildOverlays();
    void buildToolTipLabel();
    void postDeviceMessage(std::int32_t kind, std::int32_t code);
    void resizeWindowToPage();
    void centreAboutBar();
    bool isShown(const Tessel::Widget* widget) const;
    // Sends one request unless the driver stopped answering in this cycle.
    bool ask(const std::function<bool()>& request);
    bool settingsDiffer(const LatencyInfoBlock& latency, const BufferSettingsBlock& buffer) const;

    // How long the device object waits for an answer.
    static constexpr std::uint64_t kRequestTimeoutMs = 500;

    UIA::WindowBase* window_;
    AudioClient::Device* device_;
    LatencyInfoBlock latency_{};
    BufferSettingsBlock buffer_{};
    DriverStatusBlock status_{};
    std::int32_t infoKind_ = 0;
    std::int32_t infoCode_ = 1;
    bool resizePending_ = false;
    // The shown page's size when the window was last sized to it.
    Tessel::tSize sizedPage_;
    bool connected_ = false;
    std::int32_t startTab_ = -1;
    std::int32_t currentTab_ = AudioSettings;
    // A request of this poll cycle ran into its time-out; the rest of the cycle asks nothing.
    bool stalled_ = false;
    // The device was last taken away by a stall, not by a removal.
    bool lostByStall_ = false;
    // Inside a timer cycle, and whether the status was read in it already.
    bool inTimerCycle_ = false;
    bool statusReadInCycle_ = false;

    Tessel::Bar* headerPanel_ = nullptr;
    Tessel::Bar* mainPanel_ = nullptr;
    Tessel::Bar* buttonPanel_ = nullptr;
    Tessel::Bar* tabPanel_ = nullptr;
    AudioSettingsTab* audioSettingsTab_ = nullptr;
    DiagnosticsTab* diagnosticsTab_ = nullptr;
    InfoBar* infoBar_ = nullptr;
    Tessel::Stack* tabStack_ = nullptr;
    Tessel::Button* aboutButton_ = nullptr;
    Tessel::Button* audioSettingsButton_ = nullptr;
    Tessel::Button* diagnosticsButton_ = nullptr;
    Tessel::Label* toolTipLabel_ = nullptr;
    Tessel::Button* aboutPanel_ = nullptr;
    Tessel::Label* aboutVersionLabel_ = nullptr;
    Tessel::Label* aboutSerialLabel_ = nullptr;
    FWNotificationOverlay* notificationOverlay_ = nullptr;
    FWUpdateOverlay* updateOverlay_ = nullptr;

    // The pane's tool-tip hook while this screen is its root; the destructor unhooks it.
    std::unique_ptr<HelpManager> helpManager_;
};

}  // namespace QV::DRV::GUI
