#pragma once
// The control panel's status line: a coloured strip under the shown tab with an icon and one
// message about the interface. A message is a look (the kind) and a code into the message
// table; a timed message falls back to the one shown before it.
#include "QV/DRV/GUI/InfoMessageTable.h"
#include "QV/GP/String.h"
#include "QV/Tessel/Bar.h"

#include <cstdint>
#include <functional>

namespace QV::Tessel {
class Button;
class Label;
}  // namespace QV::Tessel

namespace QV::DRV::GUI {

class InfoBar : public Tessel::Bar {
public:
    enum eMessageKind : std::int32_t { Ok = 0, Error = 1, Info = 2, Lock = 3, Confirm = 4 };

    InfoBar();
    ~InfoBar() override;

    const GP::String& getClass() const override;
    // The timed restore: one expiry per tick while a timed message runs.
    void onTimer() override;
    void applyStyle() override;
    // The message wraps to the width it is given; a message of more lines than the styled
    // height holds makes the bar one line taller for each further line.
    void layout() override;

    // timeout: widget-timer expiries the message stays; 0 keeps it until the next call. kind
    // is an eMessageKind, any other value looks like Ok without an icon.
    void setMessage(std::int32_t kind, std::int32_t code, std::uint32_t timeout);
    // Applies the current kind and code to the children.
    void showMessage();

    void onLockClicked();
    void onSaveClicked();
    void onDiscardClicked();

    std::int32_t getKind() const { return kind_; }
    std::int32_t getCode() const { return code_; }

    // The word the style sheet sees as "background" of the bar and "icon" of the icon label.
    static const char16_t* styleWord(std::int32_t kind);

    std::function<void()> lockCallback;
    std::function<void()> saveCallback;
    std::function<void()> discardCallback;
    // Called when a message changed the bar's height, for the window to follow.
    std::function<void()> resizeCallback;

private:
    Tessel::Button* lockButton_ = nullptr;
    Tessel::Button* saveButton_ = nullptr;
    Tessel::Button* discardButton_ = nullptr;
    Tessel::Label* iconLabel_ = nullptr;
    Tessel::Label* messageLabel_ = nullptr;
    std::int32_t kind_ = Ok;
    std::int32_t code_ = 0;
    std::int32_t savedKind_ = Ok;
    std::int32_t savedCode_ = 0;
    std::uint32_t timeout_ = 0;
    std::uint32_t elapsed_ = 0;
    // The height limits the style sheet gave, before a long message raised them.
    std::int32_t styledMinHeight_ = 0;
    std::int32_t styledMaxHeight_ = 0;
    std::int32_t laidOutHeight_ = 0;
};

}  // namespace QV::DRV::GUI
