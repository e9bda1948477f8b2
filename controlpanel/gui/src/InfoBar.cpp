#include "QV/DRV/GUI/InfoBar.h"

#include "QV/Tessel/Button.h"
#include "QV/Tessel/Label.h"

namespace QV::DRV::GUI {

namespace {

template <class T>
T* addOwned(Tessel::Widget& parent, T* child, const char16_t* id) {
    parent.addChild(child, id, true);
    return child;
}

}  // namespace

InfoBar::InfoBar() {
    init(Tessel::LeftToRight, nullptr);
    lockButton_ = addOwned(*this, (new Tessel::Button())->init(u"", nullptr), u"btnLock");
    iconLabel_ = addOwned(*this, (new Tessel::Label())->init(u"", nullptr), u"labelInfoIcon");
    messageLabel_ = addOwned(*this, (new Tessel::Label())->init(u"", nullptr), u"labelInfoMessage");
    saveButton_ = addOwned(*this, (new Tessel::Button())->init(u"SAVE", nullptr), u"btnSaveSettings");
    discardButton_ = addOwned(*this, (new Tessel::Button())->init(u"CANCEL", nullptr), u"btnDiscardSettings");
    lockButton_->setVisible(false);
    saveButton_->setVisible(false);
    discardButton_->setVisible(false);
    lockButton_->onClicked = [this](const Tessel::Button::tSignalData&) { onLockClicked(); };
    saveButton_->onClicked = [this](const Tessel::Button::tSignalData&) { onSaveClicked(); };
    discardButton_->onClicked = [this](const Tessel::Button::tSignalData&) { onDiscardClicked(); };
    setStretchIndex(2);
}

InfoBar::~InfoBar() {
    lockCallback = nullptr;
    saveCallback = nullptr;
    discardCallback = nullptr;
}

const GP::String& InfoBar::getClass() const {
    static const GP::String name = u"InfoBar";
    return name;
}

const char16_t* InfoBar::styleWord(std::int32_t kind) {
    switch (kind) {
    case Error:
    case Confirm:
        return u"error";
    case Info:
    case Lock:
        return u"info";
    default:
        return u"ok";
    }
}

void InfoBar::setMessage(std::int32_t kind, std::int32_t code, std::uint32_t timeout) {
    // While a timed message runs, the message to return to stays the one from before it.
    if (timeout_ == 0) {
        savedKind_ = kind_;
        savedCode_ = code_;
    }
    if (timeout != 0) {
        timeout_ = timeout;
        elapsed_ = 0;
        setTimer(1);
    }
    kind_ = kind;
    code_ = code;
    if (kind == Confirm) lockButton_->setSelected(true);
    if (kind == Lock) lockButton_->setSelected(false);
    showMessage();
}

void InfoBar::showMessage() {
    const GP::String word = styleWord(kind_);
    setAttribute("background", word);
    iconLabel_->setAttribute("icon", word);
    iconLabel_->setVisible(kind_ < Info);
    lockButton_->setVisible(kind_ > Info);
    saveButton_->setVisible(kind_ == Confirm);
    discardButton_->setVisible(kind_ == Confirm);
    // A code without a text keeps the text shown.
    const auto it = InfoMessageTable.find(code_);
    if (it != InfoMessageTable.end()) messageLabel_->setText(it->second);
}

void InfoBar::onTimer() {
    if (timeout_ == 0) return;
    ++elapsed_;
    if (elapsed_ > timeout_) {
        timeout_ = 0;
        kind_ = savedKind_;
        code_ = savedCode_;
        showMessage();
    }
    setTimer(1);
}

void InfoBar::onLockClicked() {
    if (lockCallback) lockCallback();
}

void InfoBar::onSaveClicked() {
    if (saveCallback) saveCallback();
}

void InfoBar::onDiscardClicked() {
    if (discardCallback) discardCallback();
}

}  // namespace QV::DRV::GUI
