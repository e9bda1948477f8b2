#include "QV/ControlPanelSettings.h"

#include "QV/GP/FormatString.h"
#include "QV/GP/TextConversion.h"
#include "QV/UIA/AppModule.h"

#include <string>

namespace {

constexpr const char* kStartMinimized = "StartMinimized";
constexpr const char* kShowTooltips = "ShowTooltips";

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

// A text counts only with something before its terminator: an empty command starts nothing.
bool ControlPanelSettings::autostart() {
    if (!runKeyOpen_) return false;
    QV::GP::String command;
    if (runKey_.getString(kAutostartValue, command)) return !command.empty();
    return runKey_.valueExists(QV::GP::widen(kAutostartValue).c_str());
}

void ControlPanelSettings::setAutostart(bool on) {
    if (!runKeyOpen_) return;
    if (!on) {
        runKey_.deleteValue(QV::GP::widen(kAutostartValue).c_str());
        return;
    }
    const QV::UIA::AppModule* module = QV::UIA::AppModule::getInstance();
    const QV::GP::String program = module ? module->getModulePath().getFullPath() : QV::GP::String();
    runKey_.setString(kAutostartValue, QV::GP::formatString(u"\"%1%\"", program));
}
