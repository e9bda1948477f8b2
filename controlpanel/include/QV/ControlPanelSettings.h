#pragma once
// The control panel's user choices in the current user's registry: whether the window starts
// hidden, whether tool tips show, and whether the program starts at logon (the Run key). Every
// reader asks the registry anew, so menu check marks show what it holds.
#include "QV/GP/RegistryKey.h"
#include "QV/GP/String.h"

#include <functional>

class ControlPanelSettings {
public:
    // Opens a key of the current user's hive for reading and writing, creating it when missing.
    using KeyOpener = std::function<bool(QV::GP::RegistryKey& key, const QV::GP::String& path)>;

    static constexpr const char16_t* kRunKeyPath = u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    static constexpr const char* kAutostartValue = "Quorvane Zentrel Control Panel";

    // The process's settings, made on first use.
    static ControlPanelSettings& instance();

    // Each key keeps its own result: a Run key that cannot be opened leaves the other two
    // settings working. The opener is the registry's unless a test gives another.
    explicit ControlPanelSettings(const KeyOpener& open = openForUser);
    ControlPanelSettings(const ControlPanelSettings&) = delete;
    ControlPanelSettings& operator=(const ControlPanelSettings&) = delete;

    bool startMinimized();
    void setStartMinimized(bool on);
    bool showTooltips();
    void setShowTooltips(bool on);
    bool autostart();
    void setAutostart(bool on);

    bool isRunKeyOpen() const { return runKeyOpen_; }
    bool isSettingsKeyOpen() const { return settingsKeyOpen_; }

    static bool openForUser(QV::GP::RegistryKey& key, const QV::GP::String& path);
    // "Software\Quorvane\Zentrel Control Panel".
    static QV::GP::String settingsKeyPath();

private:
    bool runKeyOpen_ = false;
    bool settingsKeyOpen_ = false;
    // Released in reverse order: the settings key first, then the Run key.
    QV::GP::RegistryKey runKey_;
    QV::GP::RegistryKey settingsKey_;
};
