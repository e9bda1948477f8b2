/*
 * Turns a push button's mouse, timer and Enter-key input into signals. Each path goes through
 * emit, and a false result from emit ends the handling at that point. One widget timer serves two
 * uses: while hoverTimer_ is set it is the hover wait started on mouse enter. Otherwise it is the
 * auto-repeat, started on a press with the repeat delay, renewed with the repeat interval and
 * stopped on release. doubleClick_ carries a double-click press over to the click that ends it.
 */
#include "QV/Tessel/Button.h"

#include "QV/Tessel/HelpManager.h"
#include "QV/Tessel/Pane.h"
#include "QV/Tessel/WidgetEvents.h"
#include "QV/UIA/Keys.h"

namespace QV::Tessel {
namespace {

constexpr int kLeft = +UIA::eMouseButton::Left;
constexpr int kRight = +UIA::eMouseButton::Right;
// The bits of a key code that are not the key: Shift, Control, Alt, Win and the keypad.
constexpr std::uint32_t kKeyModifierBits = +UIA::eModifier::Shift | +UIA::eModifier::Control |
                                           +UIA::eModifier::Alt | +UIA::eModifier::Win | +UIA::eModifier::Keypad;
// The top byte of the key code is passed on as the signal's modifiers.
constexpr std::uint32_t kTopByte = 0xFF000000;

// Mouse signals always carry flag 1, with the modifiers of the mouse event.
Button::tSignalData mouseSignal(const UIA::MouseEventData& data, bool doubleClick) {
    Button::tSignalData signal;
    signal.modifiers = data.modifiers;
    signal.flag = 1;
    signal.doubleClick = doubleClick;
    return signal;
}

}  // namespace

Button::Button() = default;

Button::~Button() = default;

const GP::String& Button::getClass() const {
    static const GP::String name = u"Button";
    return name;
}

Button* Button::init(const GP::String& text, const char* styleClass) {
    // The button takes the left button with hover highlight and DownOnlyInside, binds its panel
    // drawer, then applies its style and text.
    setFlag(AcceptsLeftButton, true);
    setHoverHighlight(true);
    setFlag(DownOnlyInside, true);
    bindPanelDrawer();
    invalidate(kAllBits);
    setStyle(styleClass);
    setText(text);
    return this;
}

void Button::onMouse(int event, const UIA::MouseEventData& data) {
    switch (event) {
    case +UIA::eEvent::MouseEnter:
        if (!emit(onEntered)) return;
        // A hoverDelay of 0 or less starts no hover wait.
        if (hoverDelay > 0) {
            hoverTimer_ = true;
            setTimer(hoverDelay);
        }
        return;
    case +UIA::eEvent::MouseLeave:
        if (!emit(onLeft)) return;
        // Leaving forgets a pending double click and stops a running hover wait; setTimer(0) stops
        // the timer.
        doubleClick_ = false;
        if (hoverTimer_) {
            hoverTimer_ = false;
            setTimer(0);
        }
        return;
    case widgetEvent(ButtonDown, kLeft):
        doubleClick_ = false;
        // The press starts the repeat timer with the repeat delay, and onTimer then emits
        // onRepeat.
        if (!handlePress(getRepeatDelay())) return;
        emit(onPressed, mouseSignal(data, false), data);
        return;
    case widgetEvent(DoubleClick, kLeft): {
        // Remembered so that the Click after this press reports a double click. The press itself
        // still emits onPressed, with doubleClick false, before onDoubleClicked.
        doubleClick_ = true;
        if (!handlePress(getRepeatDelay())) return;
        const tSignalData signal = mouseSignal(data, false);
        if (!emit(onPressed, signal, data)) return;
        emit(onDoubleClicked, signal);
        return;
    }
    case widgetEvent(Click, kLeft): {
        // The release stops the repeat timer. The help manager is told before onClicked, whose
        // signal says whether the press was a double click.
        if (!handlePress(0)) return;
        tellHelpManager();
        const tSignalData signal = mouseSignal(data, doubleClick_);
        doubleClick_ = false;
        emit(onClicked, signal);
        return;
    }
    case widgetEvent(ButtonUpOutside, kLeft):
        // A release outside also stops the repeat timer but gives no click.
        if (!handlePress(0)) return;
        doubleClick_ = false;
        emit(onReleasedOutside);
        return;
    case widgetEvent(Click, kRight):
        emit(onRightClicked, data);
        return;
    default:
        return;
    }
}

bool Button::handlePress(std::int32_t ticks) {
    // A pending hover wait ends with the press: onHoverTimeout fires early, and only then is the
    // timer reused for ticks, replacing the hover wait.
    if (hoverTimer_) {
        hoverTimer_ = false;
        if (!emit(onHoverTimeout)) return false;
    }
    setTimer(ticks);
    return true;
}

void Button::tellHelpManager() {
    Pane* pane = getPane();
    // Without a pane, or a pane without a help manager, nobody is told.
    if (HelpManager* help = pane ? pane->getHelpManager() : nullptr) help->onActivate(0, nullptr, 0);
}

void Button::onTimer() {
    if (hoverTimer_) {
        hoverTimer_ = false;
        emit(onHoverTimeout);
        return;
    }
    if (!emit(onRepeat)) return;
    // Each repeat schedules the next one, so a held button repeats every interval until release
    // stops the timer.
    setTimer(getRepeatInterval());
}

bool Button::onKey(int event, const UIA::KeyEventData& data) {
    if (event != +UIA::eEvent::KeyDown) return false;
    // Enter counts with any of Shift, Control, Alt, Win or the keypad bit, so keypad Enter and
    // Shift+Enter match as well.
    if ((data.keyCode & ~kKeyModifierBits) != +UIA::eKey::Enter) return false;
    tSignalData signal;
    signal.modifiers = data.keyCode & kTopByte;
    // Flag 1 marks the first press and 0 a repeat of a held key.
    signal.flag = data.firstPress ? 1 : 0;
    switch (keyActivation) {
    case EnterClicks:
        tellHelpManager();
        emit(onClicked, signal);
        break;
    case EnterDoubleClicks:
        emit(onDoubleClicked, signal);
        break;
    default:
        break;
    }
    // Enter is the button's in every mode, so the window does not act on it as well.
    return true;
}

}  // namespace QV::Tessel
