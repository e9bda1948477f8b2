#include "QV/DRV/GUI/InfoBar.h"

#include "QV/Tessel/Button.h"
#include "QV/Tessel/Label.h"
#include "QV/UIA/Font.h"

#include <algorithm>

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
    // The message takes the lines the bar's height holds, broken at words to its width.
    messageLabel_->wordWrap = true;
    setStretchIndex(2);
}

InfoBar::~InfoBar() {
    lockCallback = nullptr;
    saveCallback = nullptr;
    discardCallback = nullptr;
    resizeCallback = nullptr;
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

void InfoBar::applyStyle() {
    // The sheet's limits are read over the ones the bar had before a long message raised them.
    setMinSize({getMinSize().width, styledMinHeight_});
    setMaxSize({getMaxSize().width, styledMaxHeight_});
    Bar::applyStyle();
    styledMinHeight_ = getMinSize().height;
    styledMaxHeight_ = getMaxSize().height;
}

void InfoBar::layout() {
    Bar::layout();
    const UIA::Font* font = messageLabel_->getFont();
    const std::int32_t lineHeight = font ? font->getLineHeight() : 0;
    if (lineHeight < 1) return;
    const Tessel::tMargins& margins = getMargins();
    const Tessel::tMargins& outer = messageLabel_->getOuterMargins();
    const Tessel::tMargins& inner = messageLabel_->getMargins();
    const std::int32_t styledRoom = styledMinHeight_ - margins.top - margins.bottom - outer.top - outer.bottom -
                                    inner.top - inner.bottom;
    const std::int32_t held = std::max(0, styledRoom / lineHeight);
    const std::int32_t extra = std::max(0, Tessel::countLines(messageLabel_->getShownText()) - held) * lineHeight;
    const std::int32_t minimum = styledMinHeight_ + extra;
    const std::int32_t maximum = styledMaxHeight_ > 0 ? std::max(styledMaxHeight_ + extra, minimum) : 0;
    if (minimum != getMinSize().height || maximum != getMaxSize().height) {
        setMinSize({getMinSize().width, minimum});
        setMaxSize({getMaxSize().width, maximum});
        // The message takes the new height at once.
        Bar::layout();
    }
    // A restyle puts the styled height back before this runs, so the change is judged against
    // the height the page last had, whichever way it came.
    if (getSize().height == laidOutHeight_) return;
    laidOutHeight_ = getSize().height;
    if (resizeCallback) resizeCallback();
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
