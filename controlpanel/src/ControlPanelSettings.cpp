#include "QV/ControlPanelSettings.h"

#include "AutostartEntry.h"
#include "QV/GP/FormatString.h"
#include "QV/GP/TextConversion.h"
#include "QV/Tessel/LibraryContext.h"
#include "QV/UIA/AppModule.h"
#include "platform/PlatformRoot.h"

#include <cstdio>
#include <string>

namespace {

constexpr const char* kStartMinimized = "StartMinimized";
constexpr const char* kShowTooltips = "ShowTooltips";

// An autostart entry that could not be written or removed: told as every file the panel cannot
// use is, on standard error and in its log, once.
void tellEntryFailed(const std::string& why) {
    const std::string file = QV::autostart::entryPath();
    if (QV::Tessel::LibraryContext* library = QV::Tessel::LibraryContext::instance())
        library->getSkinReporter().report(QV::GP::utf8ToWide(file.c_str()), QV::GP::utf8ToWide(why.c_str()));
    else
        std::fprintf(stderr, "%s: %s\n", file.c_str(), why.c_str());
}

}  // namespace

ControlPanelSettings& ControlPanelSettings::instance() {
    static ControlPanelSettings settings;
    return settings;
}

bool ControlPanelSettings::openForUser(QV::GP::RegistryKey& key, const QV::GP::String& path) {
    using Flags = QV::GP::RegistryKey::eOpenFlags;
    return key.open(path, Flags::Read | Flags::Write | Flags::Create | Flags::CurrentUser);
}

QV::GP::String ControlPanelSettings::settingsKeyPath() {
    return QV::GP::widen(std::string("Software\\Quorvane\\").append("Zentrel Control Panel"));
}

ControlPanelSettings::ControlPanelSettings(const KeyOpener& open) {
    runKeyOpen_ = open(runKey_, kRunKeyPath);
    settingsKeyOpen_ = open(settingsKey_, settingsKeyPath());
}

bool ControlPanelSettings::startMinimized() {
    bool on = false;
    return settingsKeyOpen_ && settingsKey_.getBool(kStartMinimized, on) && on;
}

void ControlPanelSettings::setStartMinimized(bool on) {
    if (!settingsKeyOpen_) return;
    settingsKey_.setBool(kStartMinimized, on);
    settingsKey_.flush();
}

bool ControlPanelSettings::showTooltips() {
    bool on = true;
    if (settingsKeyOpen_ && settingsKey_.getBool(kShowTooltips, on)) return on;
    return true;
}

void ControlPanelSettings::setShowTooltips(bool on) {
    if (!settingsKeyOpen_) return;
    settingsKey_.setBool(kShowTooltips, on);
    settingsKey_.flush();
}

// A text counts only with something before its terminator: an empty command starts nothing. On
// only with the desktop's autostart entry as well, which is what starts it at login here: an entry
// removed by other means shows the item off, and turning it on writes both again.
bool ControlPanelSettings::autostart() {
    if (!runKeyOpen_ || !QV::autostart::exists()) return false;
    QV::GP::String command;
    if (runKey_.getString(kAutostartValue, command)) return !command.empty();
    return runKey_.valueExists(QV::GP::widen(kAutostartValue).c_str());
}

void ControlPanelSettings::setAutostart(bool on) {
    if (!runKeyOpen_) return;
    std::string why;
    if (!on) {
        runKey_.deleteValue(QV::GP::widen(kAutostartValue).c_str());
        if (!QV::autostart::remove(why)) tellEntryFailed(why);
        return;
    }
    const QV::UIA::AppModule* module = QV::UIA::AppModule::getInstance();
    const QV::GP::String program = module ? module->getModulePath().getFullPath() : QV::GP::String();
    runKey_.setString(kAutostartValue, QV::GP::formatString(u"\"%1%\"", program));
    if (!QV::autostart::write(QV::autostart::runCommand(platform::platformRoot()), why)) tellEntryFailed(why);
}
