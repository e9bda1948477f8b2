#include "QV/ControlPanelApp.h"

#include "QV/ControlPanelSettings.h"
#include "QV/ControlPanelWindow.h"
#include "QV/DRV/AudioClient/Device.h"
#include "QV/GP/DirectoryIterator.h"
#include "QV/GP/FileTypeRegistry.h"
#include "QV/GP/FormatString.h"
#include "QV/GP/MessageBox.h"
#include "QV/GP/TextConversion.h"
#include "QV/GP/Translator.h"
#include "QV/Tessel/LibraryContext.h"
#include "QV/Tessel/StyleService.h"
#include "QV/UIA/AppModule.h"
#include "QV/UIA/Events.h"
#include "QV/UIA/Menu.h"
#include "platform/Display.h"

#include <boost/algorithm/string/replace.hpp>

namespace QV {
namespace {

DRV::AudioClient::Device* processDevice = nullptr;

// The driver holds a system-wide timer resolution while its latency test runs; nothing else
// ends the test when the program ends. Stopping a test that does not run changes nothing.
void stopLatencyTest(DRV::AudioClient::Device& device) {
    if (device.isOpen()) device.stopLatencyTest();
}

// A menu takes '&' as the mark of its mnemonic: a name shows as written with each '&' doubled.
GP::String menuText(const GP::String& name) {
    return boost::replace_all_copy(name, GP::String(u"&"), GP::String(u"&&"));
}

// The hand-over goes to the panel this user runs already, wherever it shows: the desktop is the
// user's, not the display's. On the same display the user sees its window come up; elsewhere
// nothing would happen here, so the user hears where it is.
void tellWhereTheRunningOneShows(const GP::String& uniqueName) {
    const HWND running = FindWindowW(nullptr, uniqueName.c_str());
    std::string there;
    if (!running || !platform::displayOfWindow(running, there)) return;
    const std::string here = platform::shownDisplay();
    if (there == here) return;
    Tessel::LibraryContext* context = Tessel::LibraryContext::instance();
    if (!context) return;
    const std::string line =
        there.empty() ? "it runs without a window (ZT_PRESENT=0), so nothing is shown; this one ends"
                      : "its window is shown on the X display " + there + (here.empty() ? "" : ", not on " + here) +
                            "; this one ends";
    context->getSkinReporter().report(u"zt1cpl", u"the control panel runs already for this user: " +
                                                     GP::utf8ToWide(line.c_str()));
}

UIA::HMenu makePopup() {
    UIA::PopupMenu popup;
    popup.create();
    return UIA::HMenu(popup.release());
}

}  // namespace

bool ControlPanelApp::tCmdLnInfo::parseParam(const GP::String& text, bool isSwitch, bool) {
    if (!isSwitch) return false;
    static const GP::String prefix = u"tab=";
    if (text.compare(0, prefix.size(), prefix) == 0) startTab = text.substr(prefix.size());
    return true;
}

ControlPanelApp::ControlPanelApp() = default;

ControlPanelApp::~ControlPanelApp() = default;

DRV::AudioClient::Device* ControlPanelApp::getDevice() { return processDevice; }

bool ControlPanelApp::start() {
    setName(kTitle);
    const GP::String uniqueName = GP::formatString(u"%1%-977D93A0-478A-439b-9099-DB73088DE274", u"zt1cpl");
    if (!checkSingleInstance(uniqueName.c_str(), 0)) {
        startResult_ = eStartResult::OtherInstanceRuns;
        tellWhereTheRunningOneShows(uniqueName);
        return false;
    }
    if (Tessel::LibraryContext* context = Tessel::LibraryContext::instance())
        if (Tessel::StyleService* styles = context->getStyleService()) styles->loadDefaultStyleSheet("DefaultStyles.txt");

    device_ = std::make_unique<DRV::AudioClient::Device>();
    processDevice = device_.get();
    // The search calls back for a device present now; at this moment there is no window yet.
    // A device it reported that way has been read already: its figures are not asked twice.
    const std::uint32_t changesBefore = deviceChanges_;
    if (device_->start([this] { onDeviceChanged(); }) && deviceChanges_ == changesBefore) onDeviceChanged();

    buildMenuBar();
    parseCommandLine(commandLine_);

    mainWindow_ = new ControlPanelWindow;
    mainWindow_->create(commandLine_.startTab);
    if (!mainWindow_->getHandle()) {
        // Without its system window the window object would never delete itself.
        delete mainWindow_;
        mainWindow_ = nullptr;
        startResult_ = eStartResult::WindowNotCreated;
        return false;
    }
    mainWindow_->setAutoDelete(true);
    mainWindow_->showTrayIcon(true);
    ControlPanelSettings& settings = ControlPanelSettings::instance();
    const bool hidden = settings.startMinimized();
    mainWindow_->setShown(!hidden);
    // Only the tray icon shows, which is easy to miss (and on a display nobody looks at, there is
    // nothing to see at all): the user hears where the window went.
    if (hidden)
        if (Tessel::LibraryContext* context = Tessel::LibraryContext::instance())
            context->getSkinReporter().report(u"zt1cpl", u"the window starts hidden (File > Hide Window on Startup); "
                                                         u"double-click the tray icon, or run zt1cpl again, to show it");
    mainWindow_->setShowTooltips(settings.showTooltips());
    return true;
}

void ControlPanelApp::buildMenuBar() {
    UIA::HMenuBar bar;
    bar.create();

    UIA::HMenu file = makePopup();
    file.insertItem(-1, u"Enable auto start on login", AutoStart);
    file.insertItem(-1, u"Hide Window on Startup", HideOnStartup);
    file.insertSeparator(-1);
    file.insertItem(-1, u"E&xit", +UIA::eCommand::Exit);
    bar.insertSubMenu(-1, u"&File", file);

    UIA::HMenu view = makePopup();
    view.insertItem(-1, u"Show Tooltips", ShowTooltips);
    bar.insertSubMenu(-1, u"&View", view);

    collectManuals();
    UIA::HMenu help = makePopup();
    if (!manuals_.empty()) {
        UIA::HMenu open = makePopup();
        for (std::size_t n = 0; n < manuals_.size(); ++n)
            open.insertItem(-1, menuText(manuals_[n].getFileName(true)).c_str(),
                            OpenManual + static_cast<std::uint32_t>(n));
        help.insertSubMenu(-1, GP::Translator::application().translate("Open Manual").c_str(), open);
        help.insertSeparator(-1);
    }
    help.insertItem(-1, GP::formatString(u"Visit %s on the web", "Zentrel").c_str(), VisitProductPage);
    help.insertItem(-1, u"Visit the Knowledge Base", VisitKnowledgeBase);
    help.insertSeparator(-1);
    help.insertItem(-1, GP::formatString(u"&About %s", "Zentrel Control Panel").c_str(), About);
    bar.insertSubMenu(-1, u"&Help", help);

    setMenuBar(bar);
}

void ControlPanelApp::collectManuals() {
    const UIA::AppModule* module = UIA::AppModule::getInstance();
    if (!module) return;
    GP::FilePath folder;
    folder.setDirectory(module->getModulePath().getDirectory(true) + u"Documentation", true);
    if (!folder.isExistingDirectory()) return;
    GP::FileTypeRegistry::init();
    const GP::FileTypeRegistry::tScope scope = GP::FileTypeRegistry::beginRegistration();
    const GP::FileType* pdf = GP::FileTypeRegistry::registerType(u"PDF Document", u"PDF Documents", u"pdf", 0);
    GP::FileTypeRegistry::endRegistration(scope);
    if (pdf) {
        GP::DirectoryIterator listing(pdf, folder, 0);
        GP::FilePath entry;
        // Each manual's command must stay below the fixed commands; further files are not listed.
        while (manuals_.size() < kMaxManuals && listing.next(entry)) manuals_.push_back(entry);
        listing.close();
    }
    GP::FileTypeRegistry::unregisterScope(scope);
}

bool ControlPanelApp::handleEvent(int event, void* data, std::intptr_t extra) {
    if (event == +UIA::eEvent::Command && data) {
        const std::uint32_t command = *static_cast<std::uint32_t*>(data);
        if (handleCommand(command)) return true;
        if (command == UpdateTrayMenu && mainWindow_) mainWindow_->buildTrayMenu();
        if (command >= OpenManual && command - OpenManual < manuals_.size())
            UIA::openDocument(manuals_[command - OpenManual]);
    } else if (event == +UIA::eEvent::CommandState && data) {
        auto& item = *static_cast<UIA::tMenuCommand*>(data);
        if (item.commandId == AutoStart || item.commandId == HideOnStartup || item.commandId == ShowTooltips) {
            updateCheckMark(item);
            return true;
        }
    }
    return Tessel::App::handleEvent(event, data, extra);
}

// A page that did not open is said in a box, as a document that did not open is; the shell
// said why on standard error and in the log.
void ControlPanelApp::openWebPage(const char* url) {
    UIA::AppModule* module = getModule();
    if (!module || module->openURL(url)) return;
    GP::showMessageBox(GP::formatString(u"Error opening %1%.", GP::widen(url)), GP::eMessageBoxButtons::Ok,
                       GP::eMessageBoxResult::Ok, GP::eMessageBoxIcon::None);
}

// The commands that end here; the others go on to the base handler.
bool ControlPanelApp::handleCommand(std::uint32_t command) {
    ControlPanelSettings& settings = ControlPanelSettings::instance();
    switch (command) {
    case About:
        if (mainWindow_) mainWindow_->showAbout();
        return true;
    case AutoStart:
        settings.setAutostart(!settings.autostart());
        return true;
    case HideOnStartup:
        settings.setStartMinimized(!settings.startMinimized());
        return true;
    case VisitProductPage:
        openWebPage(kProductPage);
        return true;
    case VisitKnowledgeBase:
        openWebPage(kKnowledgeBase);
        return true;
    case ShowWindow:
        // Shown already, the window may be behind another program's: it comes to the front.
        if (mainWindow_) mainWindow_->setShown(true);
        return true;
    case HideWindow:
        if (mainWindow_ && mainWindow_->isShown()) mainWindow_->setShown(false);
        return true;
    case ShowTooltips:
        settings.setShowTooltips(!settings.showTooltips());
        if (mainWindow_) mainWindow_->setShowTooltips(settings.showTooltips());
        return true;
    default:
        return false;
    }
}

// Check marks show what the registry holds now.
void ControlPanelApp::updateCheckMark(UIA::tMenuCommand& item) {
    ControlPanelSettings& settings = ControlPanelSettings::instance();
    switch (item.commandId) {
    case AutoStart:
        item.check(settings.autostart());
        break;
    case HideOnStartup:
        item.check(settings.startMinimized());
        break;
    default:
        item.check(settings.showTooltips());
        break;
    }
}

void ControlPanelApp::onDeviceChanged() {
    if (!device_) return;
    ++deviceChanges_;
    if (device_->isOpen()) {
        device_->updateLatencyInfo();
        device_->updateBufferSettings();
    }
    if (mainWindow_) mainWindow_->refresh();
}

void ControlPanelApp::onMainWindowDestroyed(const ControlPanelWindow* window) {
    if (window == mainWindow_) mainWindow_ = nullptr;
}

void ControlPanelApp::shutdown(bool startResult) {
    if (device_) {
        stopLatencyTest(*device_);
        device_->stop();
        device_.reset();
        processDevice = nullptr;
    }
    Tessel::App::onShutdown(startResult);
}

}  // namespace QV
