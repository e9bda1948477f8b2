#include "QV/ControlPanelWindow.h"

#include "QV/ControlPanelApp.h"
#include "QV/DRV/GUI/ControlPanel.h"
#include "QV/DRV/GUI/HelpManager.h"
#include "QV/UIA/Events.h"
#include "QV/UIA/TrayIcon.h"

namespace QV {

ControlPanelWindow::ControlPanelWindow() {
    screen_ = new Screen(this, ControlPanelApp::getDevice());
    setRootWidget(screen_, u"RootPanel", true);
}

void ControlPanelWindow::create(const GP::String& startTab) {
    UIA::WindowParams params;
    params.setTitle(ControlPanelApp::kTitle);
    params.flags |= UIA::WindowParams::Size | UIA::WindowParams::ClientSize;
    params.styleFlags = +UIA::eWindowStyle::FixedSize;
    const Tessel::tSize size = screen_->getSize();
    params.rect = GP::Rect{0, 0, size.width, size.height};
    UIA::StandaloneWindow::create(params);
    setIcon(false, 1);
    loadStyleSheet("DefaultStyles.txt");
    screen_->setStartTab(startTab);
    screen_->start();
    // The page's layout sizes the window now, not at the first tick: the window is shown at its
    // size and painted once.
    update();
}

void ControlPanelWindow::showTrayIcon(bool on) {
    if (on == (trayIcon_ != nullptr)) return;
    if (!on) {
        trayIcon_->remove();
        trayIcon_ = nullptr;
        return;
    }
    trayIcon_ = &UIA::TrayIcon::getInstance();
    // The program has no icon named "ZT1": the entry is blank until the update just after.
    trayIcon_->show(this, u"ZT1", u"ZT1");
    trayIcon_->update(u"SYSTEMTRAY", ControlPanelApp::kTitle);
    buildTrayMenu();
}

void ControlPanelWindow::buildTrayMenu() {
    if (!trayIcon_) return;
    trayIcon_->clearMenu();
    if (isShown())
        trayIcon_->addMenuItem(-1, u"Hide Control Panel", ControlPanelApp::HideWindow, 0, 0);
    else
        trayIcon_->addMenuItem(-1, u"Show Control Panel", ControlPanelApp::ShowWindow, 0, 0);
    trayIcon_->addMenuSeparator(-1, 0);
    trayIcon_->addMenuItem(-1, u"Quit", +UIA::eCommand::Exit, 0, 0);
    trayIcon_->setDoubleClickCommand(ControlPanelApp::ShowWindow);
    trayIcon_->setBeforeMenuCommand(ControlPanelApp::UpdateTrayMenu);
}

void ControlPanelWindow::setShown(bool shown) {
    UIA::DETAIL::WindowImpl* impl = getImpl();
    if (shown && impl && impl->isIconic())
        impl->restore();
    else
        show(shown);
    if (shown) bringToTop();
}

bool ControlPanelWindow::isShown() const {
    UIA::DETAIL::WindowImpl* impl = getImpl();
    return isVisible() && !(impl && impl->isIconic());
}

void ControlPanelWindow::showAbout() { screen_->showAbout(); }

void ControlPanelWindow::refresh() { screen_->pollDevice(); }

void ControlPanelWindow::setShowTooltips(bool on) { screen_->setShowTooltips(on); }

bool ControlPanelWindow::getShowTooltips() const { return screen_->getHelpManager().enabled; }

bool ControlPanelWindow::handleEvent(int event, void* data, std::intptr_t extra) {
    switch (static_cast<UIA::eEvent>(event)) {
    case UIA::eEvent::WindowDestroyed:
        showTrayIcon(false);
        // A device change after the exit must not reach this window any more.
        if (auto* app = dynamic_cast<ControlPanelApp*>(UIA::Application::getInstance()))
            app->onMainWindowDestroyed(this);
        break;
    case UIA::eEvent::WindowCloseRequest:
        // The close button only hides the window; the tray icon stays.
        show(false);
        if (data) *static_cast<bool*>(data) = false;
        return false;
    default:
        break;
    }
    return Tessel::Window<UIA::StandaloneWindow>::handleEvent(event, data, extra);
}

}  // namespace QV
