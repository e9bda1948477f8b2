#pragma once
// The control panel's application: starts with one instance per user, loads the style sheet,
// owns the device object, builds the menus, opens the main window with its tray icon, and
// carries out every menu and tray command.
#include "QV/GP/FilePath.h"
#include "QV/GP/String.h"
#include "QV/Tessel/App.h"
#include "QV/UIA/CommandLineInfo.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace QV::DRV::AudioClient {
class Device;
}

namespace QV {

class ControlPanelWindow;

class ControlPanelApp : public Tessel::App {
public:
    // The menu and tray commands (Command 1200); Exit is UIA::eCommand::Exit (30002).
    enum eCommand : std::uint32_t {
        About = 30003,
        AutoStart = 40000,
        HideOnStartup = 40001,
        VisitProductPage = 40003,
        VisitKnowledgeBase = 40004,
        OpenManual = 40005,  // + the manual's index
        ShowWindow = 40025,
        HideWindow = 40026,
        ShowTooltips = 40028,
        UpdateTrayMenu = 40029,
    };
    // The manual commands must stay below the fixed commands that follow them: the Help menu
    // lists at most this many manuals.
    static constexpr std::size_t kMaxManuals = ShowWindow - OpenManual;

    // Why a start ended the program.
    enum class eStartResult { Started, OtherInstanceRuns, WindowNotCreated };

    static constexpr const char16_t* kTitle = u"Quorvane Zentrel Control Panel";
    static constexpr const char* kProductPage = "https://zentrel.example.com/";
    static constexpr const char* kKnowledgeBase = "https://zentrel.example.com/knowledge-base/";

    // The command line: "/tab=<page>" or "-tab=<page>" chooses the page shown first.
    class tCmdLnInfo : public UIA::CommandLineInfo {
    public:
        bool parseParam(const GP::String& text, bool isSwitch, bool isLast) override;
        GP::String startTab;
    };

    ControlPanelApp();
    ~ControlPanelApp() override;

    bool handleEvent(int event, void* data, std::intptr_t extra) override;
    bool onStartup() override { return start(); }
    void onShutdown(bool startResult) override { shutdown(startResult); }

    bool start();
    void shutdown(bool startResult);
    // After a device was opened or closed: the device object's figures, then the screen.
    void onDeviceChanged();
    void collectManuals();

    // The main window forgets itself here when its system window is destroyed.
    void onMainWindowDestroyed(const ControlPanelWindow* window);

    // The process's device object, between start and shut-down; null otherwise.
    static DRV::AudioClient::Device* getDevice();

    ControlPanelWindow* getMainWindow() const { return mainWindow_; }
    const std::vector<GP::FilePath>& getManuals() const { return manuals_; }
    const tCmdLnInfo& getCommandLineInfo() const { return commandLine_; }
    eStartResult getStartResult() const { return startResult_; }

private:
    void openWebPage(const char* url);
    void buildMenuBar();
    bool handleCommand(std::uint32_t command);
    void updateCheckMark(UIA::tMenuCommand& command);

    ControlPanelWindow* mainWindow_ = nullptr;  // deletes itself with its system window
    std::vector<GP::FilePath> manuals_;
    tCmdLnInfo commandLine_;
    std::unique_ptr<DRV::AudioClient::Device> device_;
    std::uint32_t deviceChanges_ = 0;  // device changes handled, to read a device once at start
    eStartResult startResult_ = eStartResult::Started;
};

}  // namespace QV
