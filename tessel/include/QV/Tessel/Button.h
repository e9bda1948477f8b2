#pragma once
// The push button: a text panel that turns the pane's widget mouse events and the Enter key into
// nine signals. A held button repeats after the pane's repeat delay and then every repeat
// interval; a button with a hover delay reports when the pointer has rested on it that long.
#include "QV/Tessel/Lifetime.h"
#include "QV/Tessel/TextPanel.h"
#include "QV/UIA/Events.h"

#include <cstdint>
#include <functional>

namespace QV::Tessel {

class Button : public TextPanel<Button> {
public:
    // The payload of the press, click and double-click signals.
    struct tSignalData {
        std::uint32_t modifiers = 0;  // the mouse modifiers, or the Enter key code's top byte
        std::uint8_t flag = 0;        // 1 for the mouse; the key event's first-press flag for Enter
        bool doubleClick = false;     // the click that ends a double-click
    };
    // What Enter does (keyActivation).
    enum eKeyActivation : std::int32_t { EnterDoesNothing = 0, EnterClicks = 1, EnterDoubleClicks = 2 };

    Button();
    ~Button() override;

    const GP::String& getClass() const override;
    void onMouse(int event, const UIA::MouseEventData& data) override;
    bool onKey(int event, const UIA::KeyEventData& data) override;
    void onTimer() override;

    // Takes the left button, highlights on hover, is down only while the pointer is inside,
    // paints background and text, sets the style class (null keeps it) and shows the text.
    Button* init(const GP::String& text, const char* styleClass);

    bool isDoubleClickPending() const { return doubleClick_; }
    bool isHoverTimerRunning() const { return hoverTimer_; }

    // Any signal may delete the button; the button touches nothing of itself after one that did.
    std::function<void(const tSignalData&, const UIA::MouseEventData&)> onPressed;
    std::function<void(const tSignalData&)> onClicked;
    std::function<void(const tSignalData&)> onDoubleClicked;
    std::function<void()> onEntered;
    std::function<void(const UIA::MouseEventData&)> onRightClicked;
    std::function<void()> onRepeat;
    std::function<void()> onHoverTimeout;
    std::function<void()> onLeft;
    std::function<void()> onReleasedOutside;

    std::int32_t keyActivation = EnterDoesNothing;
    // Pane ticks from entering to onHoverTimeout; 0 = no hover timing.
    std::int32_t hoverDelay = 0;

private:
    // False when the signal deleted the button.
    template <class Signal, class... Args>
    bool emit(const Signal& signal, const Args&... args) {
        return lifetime_.emit(signal, args...);
    }
    // Ends a running hover time-out, then sets the widget timer (0 cancels it); false when the
    // time-out signal deleted the button.
    bool handlePress(std::int32_t ticks);
    void tellHelpManager();

    bool doubleClick_ = false;
    bool hoverTimer_ = false;
    Lifetime lifetime_;
};

}  // namespace QV::Tessel
