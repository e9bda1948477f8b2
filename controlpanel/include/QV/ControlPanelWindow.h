#pragma once
// The program's one top-level window: hosts the control panel screen in a widget pane, owns the
// notification-area icon with its small menu, and hides (rather than closes) on the close button.
#include "QV/GP/String.h"
#include "QV/Tessel/Window.h"
#include "QV/UIA/Window.h"

#include <cstdint>

namespace QV::UIA {
class TrayIcon;
}
namespace QV::DRV::GUI {
class ControlPanel;
}

namespace QV {

class ControlPanelWindow : public Tessel::Window<UIA::StandaloneWindow> {
public:
    using Screen = DRV::GUI::ControlPanel;

    // The screen is made here, with the application's device object, as the pane's root.
    ControlPanelWindow();

    // Creates the system window (hidden) and starts the screen on the given page.
    void create(const GP::String& startTab);
    void showTrayIcon(bool on);
    // The first item matches the shown state; rebuilt before the menu opens.
    void buildTrayMenu();
    // Shown again, a minimised window is restored.
    void setShown(bool shown);
    // Shown is what the system window is: a show from outside (a second instance handing over)
    // counts as much as the program's own, and a window minimised (by the program or the window
    // manager) is not shown.
    bool isShown() const;
    bool isTrayIconShown() const { return trayIcon_ != nullptr; }
    void showAbout();
    // The device changed: the screen polls it.
    void refresh();
    // The screen's tool-tip switch.
    void setShowTooltips(bool on);
    bool getShowTooltips() const;

    bool handleEvent(int event, void* data, std::intptr_t extra) override;

    Screen* getScreen() const { return screen_; }

private:
    Screen* screen_ = nullptr;  // owned by the pane
    UIA::TrayIcon* trayIcon_ = nullptr;
};

}  // namespace QV
