#pragma once
// Two panels that lie over the whole control panel: the firmware-update progress and the notice
// that newer firmware is available. The control panel builds both hidden; nothing in this
// program shows them.
#include "QV/Tessel/Bar.h"

#include <functional>

namespace QV::Tessel {
class Button;
class Label;
class Switcher;
}  // namespace QV::Tessel

namespace QV::DRV::GUI {

// The name of the setting that would keep the notice away; nothing reads or writes it.
extern const char* const SuppressFWNotification;

class FWUpdateOverlay : public Tessel::Bar {
public:
    FWUpdateOverlay();
    ~FWUpdateOverlay() override;

    // "Cancel" and "Exit".
    void hide();

    Tessel::Button* getCancelButton() const { return cancelButton_; }
    Tessel::Button* getUpgradeButton() const { return upgradeButton_; }
    Tessel::Button* getExitButton() const { return exitButton_; }

private:
    Tessel::Bar* progressBar_ = nullptr;
    Tessel::Bar* messageBar_ = nullptr;
    Tessel::Bar* warningBar_ = nullptr;
    Tessel::Bar* buttonsBar_ = nullptr;
    Tessel::Label* currentVersionLabel_ = nullptr;
    Tessel::Label* newVersionLabel_ = nullptr;
    Tessel::Label* progressLabel_ = nullptr;
    Tessel::Label* messageLabel_ = nullptr;
    Tessel::Label* warningLabel_ = nullptr;
    Tessel::Button* cancelButton_ = nullptr;
    Tessel::Button* upgradeButton_ = nullptr;
    Tessel::Button* exitButton_ = nullptr;
};

class FWNotificationOverlay : public Tessel::Bar {
public:
    FWNotificationOverlay();
    ~FWNotificationOverlay() override;

    // "OK": tells the owner, then hides.
    void onOK();

    Tessel::Switcher* getSuppressSwitch() const { return suppressSwitch_; }
    Tessel::Button* getOkButton() const { return okButton_; }

    std::function<void()> closedCallback;

private:
    Tessel::Label* currentVersionLabel_ = nullptr;
    Tessel::Label* newVersionLabel_ = nullptr;
    Tessel::Switcher* suppressSwitch_ = nullptr;
    Tessel::Button* okButton_ = nullptr;
};

}  // namespace QV::DRV::GUI
