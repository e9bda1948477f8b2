// Buttons driven by input scripts on the pane's ticks: the nine signals in order, the repeat
// timer (5 ticks, then every tick), the hover delay, the Enter modes, the states the style
// sheet sees and the buttons that their own signals delete.
#include "TesselFixture.h"

#include "QV/Tessel/Button.h"
#include "QV/Tessel/HelpManager.h"
#include "QV/UIA/Keys.h"

namespace tessel_test {
namespace {


// Each test drives the pane through send, key and windowTick and reads the signal lines back with
// take, so the order of lines in the log is what the tests check.
class ButtonTest : public TesselTest {
protected:
    // Two buttons 40 x 20 at (10, 10) and (50, 10) in a pane 100 x 40.
    void SetUp() override {
        TesselTest::SetUp();
        pane.setSize({100, 40});
        root = new TestWidget(&log, "root");
        pane.setRootWidget(root, u"root", true);
        button = addButton({10, 10}, "b");
        other = addButton({50, 10}, "o");
        send(kMove, mouseAt(95, 35));  // the pointer starts over the root
        // This first tick lays the tree out before any test input arrives, so the buttons' hit
        // rectangles are in place.
        tick(pane);
        // The parking move writes a root line to the log; clearing it lets each test's expected
        // log start with its own events.
        log.clear();
    }
    // The tree goes before the library, whose region store it uses.
    void TearDown() override {
        pane.setRootWidget(nullptr, u"", false);
        TesselTest::TearDown();
    }
    Button* addButton(tPoint position, const std::string& name) {
        auto* b = (new Button)->init(u"OK", "button");
        root->addChild(b, u"button", true);
        b->setSize({40, 20});
        b->setPosition(position);
        // Recording after size and position are set means every signal from the first test event
        // on appears under the given name.
        record(*b, name);
        return b;
    }
    // Every signal of the button writes a line to the log.
    void record(Button& b, const std::string& name) {
        // The name is captured by value, so the signal lambdas keep working after this call
        // returns; the log is reached through the fixture.
        auto line = [this, name](std::string text) { log.push_back(name + ":" + text); };
        b.onPressed = [line](const Button::tSignalData& s, const UIA::MouseEventData& d) {
            // The coordinates are the button's own: a press at pane (20, 15) on the button at (10,
            // 10) logs 10,5.
            line("pressed " + std::to_string(s.modifiers) + " " + std::to_string(d.x) + "," + std::to_string(d.y));
        };
        b.onClicked = [line](const Button::tSignalData& s) {
            // A mouse click logs a bare "clicked", so its flag is nonzero; a key press with
            // firstPress false gives flag 0 and adds " repeat-key".
            line(std::string("clicked") + (s.doubleClick ? " double" : "") + (s.flag ? "" : " repeat-key"));
        };
        b.onDoubleClicked = [line](const Button::tSignalData&) { line("doubleClicked"); };
        b.onEntered = [line] { line("entered"); };
        b.onLeft = [line] { line("left"); };
        b.onRightClicked = [line](const UIA::MouseEventData&) { line("rightClicked"); };
        b.onRepeat = [line] { line("repeat"); };
        b.onHoverTimeout = [line] { line("hoverTimeout"); };
        b.onReleasedOutside = [line] { line("releasedOutside"); };
    }
    bool send(int event, const UIA::MouseEventData& data) {
        // handleEvent takes a non-const pointer, so the event goes out on a copy and the caller's
        // data stays as built.
        UIA::MouseEventData copy = data;
        return pane.handleEvent(event, &copy, 0);
    }
    bool key(std::uint32_t code, bool firstPress = true) {
        UIA::KeyEventData data;
        data.keyCode = code;
        data.firstPress = firstPress;
        // The key goes straight to the fixture's first button, with no focus routing through the
        // pane, and always as KeyDown.
        return button->onKey(+UIA::eEvent::KeyDown, data);
    }
    // One window tick: the widget timers, then the layout loop and the dirty collection.
    std::vector<GP::Rect> windowTick() {
        pane.onTimerTick();
        // The returned rectangles are what this tick repaints, which lets tests check that only
        // the button's area is redrawn.
        return tick(pane);
    }
    // Emptying the log on each read means every expectation sees only the lines written since the
    // previous take.
    std::vector<std::string> take() { return std::exchange(log, {}); }

    TestPane pane;
    TestWidget* root = nullptr;
    Button* button = nullptr;
    Button* other = nullptr;
};

TEST_F(ButtonTest, HeldButtonRepeatsAfterFiveTicksThenEveryTickUntilReleased) {
    // The button's rectangle as left, top, right, bottom: 10 + 40 = 50 and 10 + 20 = 30.
    const GP::Rect rect{10, 10, 50, 30};
    send(kMove, mouseAt(20, 15));
    EXPECT_TRUE(button->isOver());
    EXPECT_EQ(windowTick(), std::vector<GP::Rect>{rect}) << "hover highlight repaints the button only";
    // In mouseAt the third argument is the mouse button (1 left, 2 right) and the fourth the
    // action: 1 press, 2 release, 3 double-click press, as the logged signals in these tests show.
    send(kButton, mouseAt(20, 15, 1, 1));
    EXPECT_TRUE(button->isDown());
    EXPECT_EQ(take(), (std::vector<std::string>{"root:mouse 1005 20,15", "b:entered", "b:pressed 0 10,5"}));

    // Tick by tick from the press: the repeat comes at tick 5 and then at every tick, also
    // while the pointer is outside (where the button is not down). Only the ticks after a
    // change of state repaint the button.
    const struct {
        int tick;
        bool moveOut;
        bool repeats;
        bool down;
    } script[] = {{1, false, false, true}, {2, false, false, true}, {3, false, false, true},
                  {4, false, false, true}, {5, false, true, true},  {6, false, true, true},
                  {7, true, true, false},  {8, false, true, false}};
    for (const auto& step : script) {
        SCOPED_TRACE(step.tick);
        // (70, 15) lies on the other button, which spans 50 to 90, so the drag leaves the held
        // button.
        if (step.moveOut) send(kDrag, mouseAt(70, 15));
        // Tick 1 repaints because the press made the button down; tick 7 repaints because dragging
        // out cleared the down state.
        const bool repaints = step.tick == 1 || step.moveOut;
        EXPECT_EQ(windowTick(), repaints ? std::vector<GP::Rect>{rect} : std::vector<GP::Rect>{});
        EXPECT_EQ(take(), step.repeats ? std::vector<std::string>{"b:repeat"} : std::vector<std::string>{});
        EXPECT_EQ(button->isDown(), step.down);
        EXPECT_TRUE(button->isOver()) << "no other widget is hovered while the button is held";
    }

    // Releasing over the other button first reports the hover change and only then
    // releasedOutside.
    send(kButton, mouseAt(70, 15, 1, 2));
    EXPECT_EQ(take(), (std::vector<std::string>{"b:left", "o:entered", "b:releasedOutside"}));
    // Ten ticks reach well past the point where further repeats would come, had the timer kept
    // running.
    for (int i = 0; i < 10; ++i) windowTick();
    EXPECT_TRUE(take().empty()) << "the release stopped the repeat";
    EXPECT_TRUE(other->isOver());
}

TEST_F(ButtonTest, ClickDoubleClickAndRightClickInOrder) {
    send(kMove, mouseAt(20, 15));
    send(kButton, mouseAt(20, 15, 1, 1));
    send(kButton, mouseAt(20, 15, 1, 2));
    send(kButton, mouseAt(20, 15, 1, 3));
    // The double-click press leaves a double-click pending until its release, which then reports
    // "clicked double" after doubleClicked.
    EXPECT_TRUE(button->isDoubleClickPending());
    send(kButton, mouseAt(20, 15, 1, 2));
    EXPECT_FALSE(button->isDoubleClickPending());
    send(kButton, mouseAt(20, 15, 1, 1));
    send(kButton, mouseAt(20, 15, 1, 2));
    EXPECT_EQ(take(), (std::vector<std::string>{"root:mouse 1005 20,15", "b:entered", "b:pressed 0 10,5", "b:clicked",
                                                "b:pressed 0 10,5", "b:doubleClicked", "b:clicked double",
                                                "b:pressed 0 10,5", "b:clicked"}));
    // A double-click press followed by leaving: the pending double-click is dropped.
    send(kButton, mouseAt(20, 15, 1, 3));
    // Dragging out while the double-click is pending cancels it: the release outside gives
    // releasedOutside and no "clicked double".
    send(kDrag, mouseAt(70, 15));
    send(kButton, mouseAt(70, 15, 1, 2));
    send(kMove, mouseAt(20, 15));
    // The plain "clicked" that follows shows that the dropped double-click did not carry over to
    // this press.
    send(kButton, mouseAt(20, 15, 1, 1));
    send(kButton, mouseAt(20, 15, 1, 2));
    EXPECT_EQ(take(), (std::vector<std::string>{"b:pressed 0 10,5", "b:doubleClicked", "b:left", "o:entered",
                                                "b:releasedOutside", "o:left", "b:entered", "b:pressed 0 10,5",
                                                "b:clicked"}));

    // The right button reaches a button only when it takes the right button.
    send(kButton, mouseAt(20, 15, 2, 1));
    // Without the flag, a right press and release reach no button signal at all.
    send(kButton, mouseAt(20, 15, 2, 2));
    EXPECT_TRUE(take().empty());
    button->setFlag(Widget::AcceptsRightButton, true);
    send(kButton, mouseAt(20, 15, 2, 1));
    send(kButton, mouseAt(20, 15, 2, 2));
    // With the flag set, a right press and release give one rightClicked and neither pressed nor
    // clicked.
    EXPECT_EQ(take(), std::vector<std::string>{"b:rightClicked"});
}

TEST_F(ButtonTest, HoverDelayTimesOutOrEndsAtAPressOrAtLeaving) {
    button->hoverDelay = 8;
    send(kMove, mouseAt(20, 15));
    // The hover timer starts at the entering move itself, not at a later tick.
    EXPECT_TRUE(button->isHoverTimerRunning());
    // Seven of the eight ticks pass without a time-out; the eighth tick below fires it.
    for (int i = 1; i <= 7; ++i) windowTick();
    EXPECT_EQ(take(), (std::vector<std::string>{"root:mouse 1005 20,15", "b:entered"}));
    windowTick();
    EXPECT_EQ(take(), std::vector<std::string>{"b:hoverTimeout"});
    EXPECT_FALSE(button->isHoverTimerRunning());

    // A press before the delay ran out ends it at once, before the press is reported; the
    // held button then repeats as usual.
    send(kMove, mouseAt(95, 35));
    // Leaving and re-entering starts a new delay of 8; only one tick passes before the press, so
    // the timer is still running.
    send(kMove, mouseAt(20, 15));
    windowTick();
    send(kButton, mouseAt(20, 15, 1, 1));
    EXPECT_EQ(take(), (std::vector<std::string>{"b:left", "root:mouse 1004 95,35", "root:mouse 1005 20,15", "b:entered",
                                                "b:hoverTimeout", "b:pressed 0 10,5"}));
    // The repeat timing matches the first test: five ticks after the press give one repeat.
    for (int i = 0; i < 5; ++i) windowTick();
    EXPECT_EQ(take(), std::vector<std::string>{"b:repeat"});
    send(kButton, mouseAt(20, 15, 1, 2));
    // The release lines are discarded so the next part starts with an empty log.
    take();

    // Leaving cancels the hover timer without a time-out.
    send(kMove, mouseAt(95, 35));
    send(kMove, mouseAt(20, 15));
    // Leaving follows entering with no tick between, and the ten ticks after it outrun the delay
    // of 8, so a time-out left running would show up.
    send(kMove, mouseAt(95, 35));
    for (int i = 0; i < 10; ++i) windowTick();
    for (const std::string& line : take()) EXPECT_NE(line, "b:hoverTimeout");
}

TEST_F(ButtonTest, EnterActsByTheKeyActivationModeAndIsAlwaysTheButtons) {
    // Key code and modifier bits are combined by OR into a single 32-bit code, as the cases below
    // do.
    constexpr std::uint32_t kEnter = +UIA::eKey::Enter;
    constexpr std::uint32_t kShift = +UIA::eModifier::Shift;
    constexpr std::uint32_t kKeypad = +UIA::eModifier::Keypad;
    const struct {
        std::int32_t mode;
        std::uint32_t code;
        bool handled;
        std::vector<std::string> signals;
    } cases[] = {
        {Button::EnterDoesNothing, kEnter, true, {}},
        {Button::EnterClicks, kEnter, true, {"b:clicked"}},
        {Button::EnterClicks, kEnter | kKeypad | kShift, true, {"b:clicked"}},
        {Button::EnterDoubleClicks, kEnter, true, {"b:doubleClicked"}},
        {Button::EnterClicks, +UIA::eKey::Escape, false, {}},
        {Button::EnterClicks, +UIA::eKey::Space, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // The same button serves every case, so each case sets its own mode.
        button->keyActivation = c.mode;
        EXPECT_EQ(key(c.code), c.handled);
        EXPECT_EQ(take(), c.signals);
    }
    UIA::KeyEventData up;
    up.keyCode = kEnter;
    EXPECT_FALSE(button->onKey(+UIA::eEvent::KeyUp, up)) << "only key-down counts";

    // The signal data: the top byte of the key code, the first-press flag.
    Button::tSignalData seen;
    button->keyActivation = Button::EnterClicks;
    button->onClicked = [&](const Button::tSignalData& s) { seen = s; };
    // Shift and Keypad are both set, yet modifiers holds Shift alone; firstPress false makes the
    // flag 0, and a key click is never a double click.
    key(kEnter | kShift | kKeypad, false);
    EXPECT_EQ(seen.modifiers, kShift);
    EXPECT_EQ(seen.flag, 0);
    EXPECT_FALSE(seen.doubleClick);
}

TEST_F(ButtonTest, ClicksAndKeyActivationTellTheHelpManager) {
    struct Help : HelpManager {
        std::vector<std::int32_t> kinds;
        // Only the activation kind is kept; the rectangle and the last argument are ignored.
        void onActivate(std::int32_t kind, const GP::Rect*, std::int32_t) override { kinds.push_back(kind); }
        void showHelp(Widget&, const GP::String&) override {}
        void hideHelp() override {}
    } help;
    pane.setHelpManager(&help);
    // A press and release on the button with no prior move, followed by two Enter activations,
    // three activations in all.
    send(kButton, mouseAt(20, 15, 1, 1));
    send(kButton, mouseAt(20, 15, 1, 2));
    button->keyActivation = Button::EnterClicks;
    key(+UIA::eKey::Enter);
    button->keyActivation = Button::EnterDoubleClicks;
    key(+UIA::eKey::Enter);
    // The three activations record two kinds, both 0.
    EXPECT_EQ(help.kinds, (std::vector<std::int32_t>{0, 0}));
}

TEST_F(ButtonTest, AButtonDeletedByItsOwnSignalIsNotTouchedAgain) {
    // Each case: the signal that deletes the button and the script that raises it.
    enum eSignal { Clicked, Pressed, HoverTimeout, Repeat, Entered, Left, Key };
    const struct {
        const char* name;
        eSignal signal;
        std::vector<std::pair<int, UIA::MouseEventData>> script;
        int ticks;
    } cases[] = {
        {"its click", Clicked, {{kButton, mouseAt(20, 15, 1, 1)}, {kButton, mouseAt(20, 15, 1, 2)}}, 0},
        {"its press at a double-click", Pressed, {{kButton, mouseAt(20, 15, 1, 3)}}, 0},
        {"a hover time-out at a press", HoverTimeout, {{kMove, mouseAt(20, 15)}, {kButton, mouseAt(20, 15, 1, 1)}}, 0},
        {"a repeat", Repeat, {{kButton, mouseAt(20, 15, 1, 1)}}, 5},
        {"entering", Entered, {{kMove, mouseAt(20, 15)}}, 0},
        {"leaving", Left, {{kMove, mouseAt(20, 15)}, {kMove, mouseAt(95, 35)}}, 0},
        {"Enter", Key, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh button is made in each case and placed exactly over the fixture's first button,
        // with a hover delay of 8 and Enter clicking.
        Button* b = (new Button)->init(u"Go", "button");
        root->addChild(b, u"go", true);
        b->setSize({40, 20});
        b->setPosition({10, 10});
        b->hoverDelay = 8;
        b->keyActivation = Button::EnterClicks;
        // The tick lays out the new button before its script runs.
        tick(pane);
        int afterwards = 0;  // signals that reached the script after the deletion
        // doom deletes the button from inside the handler of its own signal; later counts handlers
        // that would still run after that.
        auto doom = [b] { delete b; };
        auto later = [&afterwards] { ++afterwards; };
        switch (c.signal) {
        case Clicked:
        case Key:
            b->onClicked = [doom](const Button::tSignalData&) { doom(); };
            break;
        case Pressed:
            b->onPressed = [doom](const Button::tSignalData&, const UIA::MouseEventData&) { doom(); };
            // A double-click press raises pressed and then doubleClicked; the press deletes the
            // button, so doubleClicked must not arrive.
            b->onDoubleClicked = [later](const Button::tSignalData&) { later(); };
            break;
        case HoverTimeout:
            b->onHoverTimeout = doom;
            // At a press, the hover time-out fires before pressed, so pressed must not arrive once
            // the time-out has deleted the button.
            b->onPressed = [later](const Button::tSignalData&, const UIA::MouseEventData&) { later(); };
            break;
        case Repeat:
            b->onRepeat = doom;
            break;
        case Entered:
            b->onEntered = doom;
            break;
        case Left:
            b->onLeft = doom;
            break;
        }
        // The child count is taken before the script, so the deletion must lower it by exactly
        // one.
        const int children = root->getChildCount();
        for (const auto& [event, data] : c.script) send(event, data);
        if (c.signal == Key) {
            UIA::KeyEventData enter;
            enter.keyCode = +UIA::eKey::Enter;
            EXPECT_TRUE(b->onKey(+UIA::eEvent::KeyDown, enter));
        }
        // Only the repeat case needs ticks: five, the delay before the first repeat.
        for (int i = 0; i < c.ticks; ++i) windowTick();
        EXPECT_EQ(root->getChildCount(), children - 1);
        EXPECT_EQ(afterwards, 0);
        // Releasing, moving away and ticking clears any press, hover or timer left on the
        // fixture's buttons, and the log is cleared, so the next case starts from the same state.
        send(kButton, mouseAt(20, 15, 1, 2));
        send(kMove, mouseAt(95, 35));
        for (int i = 0; i < 10; ++i) windowTick();
        log.clear();
    }
}

TEST_F(ButtonTest, WithoutAPaneAHeldButtonDoesNotRepeat) {
    Button loose;
    // A button made outside any pane, with no class name given, still reports the class Button and
    // these default flags.
    loose.init(u"", nullptr);
    EXPECT_EQ(loose.getClass(), u"Button");
    EXPECT_TRUE(loose.hasFlag(Widget::AcceptsLeftButton));
    EXPECT_TRUE(loose.hasFlag(Widget::DownOnlyInside));
    EXPECT_TRUE(loose.hasFlag(Widget::HoverHighlight));
    int pressed = 0;
    loose.onPressed = [&](const Button::tSignalData&, const UIA::MouseEventData&) { ++pressed; };
    loose.onMouse(widgetEvent(ButtonDown, 1), mouseAt(1, 1));
    EXPECT_EQ(pressed, 1);
    // The press is reported, but with no pane no repeat timer is armed.
    EXPECT_EQ(loose.getPendingTimer(), 0);
}

}  // namespace
}  // namespace tessel_test
