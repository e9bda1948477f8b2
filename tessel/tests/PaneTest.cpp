// A pane driven by injected mouse, key and drag events: routing, tracked widgets, widget events,
// timers in ticks, the layout loop and the repaint region.
#include "TesselFixture.h"

#include "QV/Tessel/HelpManager.h"
#include "QV/Tessel/Orientation.h"

namespace tessel_test {
namespace {


// Shorthand for mouseAt so each test reads as a point. Button and action default to 0, as the
// move, drag and leave events here pass them.
UIA::MouseEventData at(std::int32_t x, std::int32_t y, std::int32_t button = 0, std::int32_t action = 0) {
    return mouseAt(x, y, button, action);
}

// A column of rows, each a row of buttons: a tree of a few dozen widgets.
class Column : public TestWidget {
public:
    using TestWidget::TestWidget;
    // Stacks the lines with no spacing, so line r sits at y = 20r inside the 200 x 100 pane.
    void layout() override { arrangeChildren(TopToBottom, 0); }
};
class Line : public TestWidget {
public:
    using TestWidget::TestWidget;
    // Lays the buttons out with no gaps, so button c of a line sits at x = 20c.
    void layout() override { arrangeChildren(LeftToRight, 0); }
};

// The fixture builds the grid once per test in build(). It keeps the buttons row by row so
// button(r, c) can index them.
class PaneTest : public TesselTest {
protected:
    // 4 rows of 8 buttons 20 x 20 in a pane 200 x 100: button (r, c) at (20c, 20r).
    void build() {
        pane.setSize({200, 100});
        root = new Column(&log, "root");
        // The buttons themselves are not focusable, so a press on one moves focus to this root, as
        // the step-by-step press test checks.
        root->setFlag(Widget::Focusable, true);
        pane.setRootWidget(root, u"root", true);
        for (int r = 0; r < 4; ++r) {
            auto* line = new Line(&log, "line" + std::to_string(r));
            line->setSize({200, 20});
            root->addChild(line, u"line", true);
            for (int c = 0; c < 8; ++c) {
                // Each button is a logging 20 x 20 widget named "b" plus its row and column, so
                // "b12" in the log is button(1, 2).
                auto* b = child(*line, 20, 20, "b" + std::to_string(r) + std::to_string(c));
                // Taking the left button makes a press capture the button. Down-only-inside clears
                // isDown while a drag is outside it. Hover highlight repaints it as the hover
                // moves.
                b->setFlag(Widget::AcceptsLeftButton, true);
                b->setFlag(Widget::DownOnlyInside, true);
                b->setFlag(Widget::HoverHighlight, true);
                buttons.push_back(b);
            }
        }
        // One tick runs the layout so every button has its position before any event is sent.
        // Clearing the log afterwards means each test sees only its own events.
        tick(pane);
        log.clear();
    }
    // Row-major index: button(1, 2) is entry 1 * 8 + 2 = 10.
    TestWidget* button(int r, int c) { return buttons[static_cast<std::size_t>(r * 8 + c)]; }
    bool send(int event, const UIA::MouseEventData& data) {
        // handleEvent takes a mutable pointer, so a copy is passed and anything the pane writes
        // into it is discarded.
        UIA::MouseEventData copy = data;
        return pane.handleEvent(event, &copy, 0);
    }

    TestPane pane;
    Column* root = nullptr;
    std::vector<TestWidget*> buttons;
};

TEST_F(PaneTest, PressMoveOutAndReleaseStepByStep) {
    build();
    // Button (1, 2) covers x 40..60 and y 20..40, the bRect below.
    TestWidget* b = button(1, 2);  // (40, 20)
    const GP::Rect bRect{40, 20, 60, 40};
    ASSERT_EQ(pane.getHoveredWidget(), button(0, 0)) << "the layout loop hovers the last point (0, 0)";

    // (45, 25) lies inside button (1, 2), so both the hovered and the pointer widget move to it.
    EXPECT_TRUE(send(kMove, at(45, 25)));
    EXPECT_EQ(pane.getHoveredWidget(), b);
    EXPECT_EQ(pane.getPointerWidget(), b);
    GP::Region hoverChange;
    hoverChange.addRect({0, 0, 20, 20});
    hoverChange.addRect(bRect);
    // The highlight leaves button (0, 0), whose area is {0, 0, 20, 20}, and moves to bRect, so
    // both areas are repainted.
    EXPECT_EQ(tick(pane), rectsOf(hoverChange)) << "hover highlight repaints the old and the new button";

    EXPECT_TRUE(send(kButton, at(45, 25, 1, 1)));
    EXPECT_EQ(pane.getPressedWidget(), b);
    EXPECT_TRUE(b->isDown());
    EXPECT_EQ(pane.getFocusedWidget(), root) << "the nearest focusable ancestor";
    // Focus moves to the root, so the repaint is the whole 200 x 100 root and it covers the
    // button's own change.
    EXPECT_EQ(tick(pane), (std::vector<GP::Rect>{{0, 0, 200, 100}})) << "the newly focused root";

    // At (70, 25) the pointer is 10 pixels right of bRect. The button stays the pressed and
    // hovered widget but is no longer down.
    EXPECT_TRUE(send(kDrag, at(70, 25)));  // over button (1, 3)
    EXPECT_FALSE(b->isDown()) << "down only inside";
    EXPECT_EQ(pane.getPressedLeftWidget(), b);
    EXPECT_EQ(pane.getHoveredWidget(), b) << "no hover while pressed";
    EXPECT_EQ(tick(pane), std::vector<GP::Rect>{bRect});

    // (41, 21) is one pixel inside the button's top-left corner, which is the "1,1" entry in the
    // expected log.
    EXPECT_TRUE(send(kDrag, at(41, 21)));
    EXPECT_TRUE(b->isDown()) << "back inside";
    EXPECT_EQ(tick(pane), std::vector<GP::Rect>{bRect});

    EXPECT_TRUE(send(kDrag, at(70, 25)));
    // The release happens over button (1, 3), so hover moves there and the held button count goes
    // back to 0.
    EXPECT_TRUE(send(kButton, at(70, 25, 1, 2)));
    EXPECT_EQ(pane.getPressedWidget(), nullptr);
    EXPECT_EQ(pane.getPressedLeftWidget(), nullptr);
    EXPECT_EQ(pane.getHoveredWidget(), button(1, 3));
    EXPECT_EQ(pane.getHeldButton(), 0);
    GP::Region releaseChange;
    releaseChange.addRect(bRect);
    // Button (1, 3) covers x 60..80, so the release repaints the old pressed button and the newly
    // hovered one.
    releaseChange.addRect({60, 20, 80, 40});
    EXPECT_EQ(tick(pane), rectsOf(releaseChange));
    // The second tick finds nothing left dirty.
    EXPECT_TRUE(tick(pane).empty());

    // The pointer widget changes with the release, before the pressed widget hears of it.
    const std::vector<std::string> expected{
        "b12:mouse 1004 5,5",    "b12:mouse 100002 5,5", "b12:mouse 100026 30,5", "b12:mouse 100026 1,1",
        "b12:mouse 100026 30,5", "b12:mouse 1005 30,5",  "b13:mouse 1004 10,5",   "b12:mouse 100008 30,5",
    };
    // The logged points are local to each widget. (45, 25) minus b12's origin (40, 20) gives 5,5,
    // and (70, 25) gives 30,5. b13 hears (70, 25) minus (60, 20), which is 10,5.
    EXPECT_EQ(log, expected);
}

TEST_F(PaneTest, ClickDoubleClickAndOtherButtons) {
    build();
    TestWidget* b = button(0, 0);
    send(kButton, at(5, 5, 1, 1));
    // Releasing the right button does not end the left-button press, so the press still belongs to
    // the button.
    send(kButton, at(5, 5, 2, 2));  // releasing the right button while the left one is held
    EXPECT_EQ(pane.getPressedWidget(), b);
    send(kButton, at(5, 5, 1, 2));
    send(kButton, at(5, 5, 1, 3));  // a double-click arrives as a press
    send(kButton, at(5, 5, 1, 2));
    send(kButton, at(5, 5, 2, 1));  // the right button is not taken
    // After the left release nothing is pressed, and the later right-button press does not capture
    // the button either.
    EXPECT_EQ(pane.getPressedWidget(), nullptr);
    const std::vector<std::string> expected{"b00:mouse 100002 5,5", "b00:mouse 100014 5,5", "b00:mouse 100020 5,5",
                                            "b00:mouse 100014 5,5"};
    std::vector<std::string> widgetEvents;
    for (const auto& line : log) {
        // Keeps only the button's "mouse 1000…" entries. The four entries expected below come in
        // the same order as the four left-button sends; the right-button sends add none.
        if (line.find("mouse 1000") != std::string::npos) widgetEvents.push_back(line);
    }
    EXPECT_EQ(widgetEvents, expected);
}

TEST_F(PaneTest, APressOnAWidgetThatTakesNoButtonStillMovesFocusAndInput) {
    build();
    TestWidget* plain = button(2, 2);
    // With the left button refused, the press captures nothing, yet focus and key input still move
    // to this widget. Its "input" entry is the only thing logged.
    plain->setFlag(Widget::AcceptsLeftButton, false);
    plain->setFlag(Widget::Focusable, true);
    plain->setFlag(Widget::AcceptsKeyInput, true);
    send(kButton, at(45, 45, 1, 1));
    EXPECT_EQ(pane.getFocusedWidget(), plain);
    EXPECT_EQ(pane.getInputWidget(), plain);
    EXPECT_EQ(pane.getPressedWidget(), nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"b22:input"}));
}

TEST_F(PaneTest, AClickOnADisabledButtonGoesToItsParent) {
    build();
    // The first line holds row 0. Letting it take the left button gives the press somewhere to go
    // once the button under it is disabled.
    auto* line = static_cast<TestWidget*>(root->getChild(0));
    line->setFlag(Widget::AcceptsLeftButton, true);
    button(0, 1)->setEnabled(false);
    // The tick runs a pass after the change and before the press is sent.
    tick(pane);
    // (25, 5) lies on the disabled button (0, 1), which covers x 20..40. The press goes to the
    // line, its parent.
    send(kButton, at(25, 5, 1, 1));
    EXPECT_EQ(pane.getPressedWidget(), line);
}

TEST_F(PaneTest, TheWheelGoesToTheTargetOnlyWhileNothingIsPressed) {
    build();
    // Button (3, 7) covers x 140..160 and y 60..80, so every send at (145, 65) targets it.
    TestWidget* b = button(3, 7);
    b->takesWheel = true;
    send(kWheel, at(145, 65, -120, 1));  // one notch towards the user
    // The deltas are logged as -120 → 1 and 240 → -2, one unit per 120, with the sign reversed.
    send(kWheel, at(145, 65, 240, 1));
    send(kButton, at(145, 65, 1, 1));
    // This wheel event comes while the button is pressed, so it is not delivered and no third
    // entry appears.
    send(kWheel, at(145, 65, -120, 1));
    std::vector<std::string> wheels;
    for (const auto& line : log) {
        if (line.find("wheel") != std::string::npos) wheels.push_back(line);
    }
    EXPECT_EQ(wheels, (std::vector<std::string>{"b37:wheel 1", "b37:wheel -2"}));
}

TEST_F(PaneTest, KeysGoUpTheInputChainThenTheFocusChain) {
    build();
    TestWidget* field = button(0, 3);
    field->setFlag(Widget::AcceptsKeyInput, true);
    field->setFlag(Widget::Focusable, true);
    pane.setInputWidget(field);
    // Clears what setInputWidget logged, so only the key's route is checked.
    log.clear();
    UIA::KeyEventData key;
    key.keyCode = 5;
    EXPECT_FALSE(pane.handleEvent(+UIA::eEvent::KeyDown, &key, 0)) << "nobody handles it";
    // The input chain asks the field; the focus chain asks the field and the focusable root.
    EXPECT_EQ(log, (std::vector<std::string>{"b03:key 1100", "b03:key 1100", "root:key 1100"}));
    // From here the root handles every key, so the focus chain stops at it and handleEvent returns
    // true.
    root->handlesKey = [](int, const UIA::KeyEventData&) { return true; };
    pane.setFocusWidget(root);
    log.clear();
    EXPECT_TRUE(pane.handleEvent(+UIA::eEvent::KeyUp, &key, 0));
    // The field is asked once through the input chain. In the focus chain the root is asked and
    // answers, so nothing after it is logged.
    EXPECT_EQ(log, (std::vector<std::string>{"b03:key 1101", "root:key 1101"}));
}

TEST_F(PaneTest, TimersCountTicksAndPauseWhileHidden) {
    build();
    TestWidget* b = button(2, 5);
    b->setVisible(false);
    b->setTimer(20);
    // The widget is hidden, so 30 ticks neither run its timer nor count down its 20 ticks.
    for (int i = 0; i < 30; ++i) pane.onTimerTick();
    EXPECT_EQ(b->timerRuns, 0);
    EXPECT_EQ(pane.getTimer(b), 20);
    b->setVisible(true);
    // The tick takes in the change to visible before counting starts.
    tick(pane);
    // Nineteen ticks leave one tick to go. The twentieth runs the timer once.
    for (int i = 0; i < 19; ++i) pane.onTimerTick();
    EXPECT_EQ(b->timerRuns, 0);
    pane.onTimerTick();
    EXPECT_EQ(b->timerRuns, 1);
    pane.onTimerTick();
    pane.onTimerTick();
    EXPECT_EQ(b->timerRuns, 1) << "one-shot";

    b->onTimerDo = [b] { b->setTimer(2); };  // re-arming from onTimer keeps it running
    b->setTimer(1);
    // setTimer(1) fires on the first tick. Each run re-arms for 2, so it fires on ticks 1, 3 and
    // 5. Those 3 runs plus the earlier 1 make 4.
    for (int i = 0; i < 5; ++i) pane.onTimerTick();
    EXPECT_EQ(b->timerRuns, 4);
}

TEST_F(PaneTest, ARemovedWidgetIsForgottenAndItsTimerDoesNotRun) {
    build();
    TestWidget* b = button(1, 1);
    send(kMove, at(25, 25));
    send(kButton, at(25, 25, 1, 1));
    b->setTimer(1);
    ASSERT_EQ(pane.getHoveredWidget(), b);
    // Removal clears every reference the pane holds: hover, press, pointer and the timer set
    // above.
    b->getParent()->removeChild(b);
    EXPECT_EQ(pane.getHoveredWidget(), nullptr);
    EXPECT_EQ(pane.getPressedWidget(), nullptr);
    EXPECT_EQ(pane.getPointerWidget(), nullptr);
    pane.onTimerTick();
    EXPECT_EQ(b->timerRuns, 0);
    // The widget is no longer in the tree, so the test deletes it itself.
    delete b;
    pane.onTimerTick();  // the entry of the deleted widget goes without touching it
    EXPECT_EQ(pane.getTimer(b), 0);
}

TEST_F(PaneTest, TheLayoutLoopStopsAfterFiveUpdatePasses) {
    build();
    TestWidget* restless = button(0, 0);
    // Every layout asks for another, so the loop never settles by itself.
    restless->layoutHook = [](TestWidget& w) { w.invalidateLayout(); };
    int before = restless->layouts;
    restless->invalidateLayout();
    tick(pane);
    // One tick runs exactly five layout passes and then leaves no work pending.
    EXPECT_EQ(restless->layouts - before, 5);
    EXPECT_EQ(pane.getWork(), 0u);
    before = restless->layouts;
    tick(pane);
    EXPECT_EQ(restless->layouts - before, 0) << "what the fifth pass asked for was dropped";
}

TEST_F(PaneTest, TheEventFilterSeesEveryMouseEventFirst) {
    build();
    TestWidget* owner = button(0, 0);
    std::vector<std::pair<Widget*, int>> filtered;
    pane.setEventFilter(
        [&](Widget* target, int event, const UIA::MouseEventData&) {
            filtered.emplace_back(target, event);
            // A true result swallows the event: the press at (45, 45) on button (2, 2) is
            // swallowed, while the one at (5, 5) on the owner reaches routing.
            return target != owner;  // swallows everything outside the owner
        },
        owner);
    send(kButton, at(45, 45, 1, 1));
    EXPECT_EQ(pane.getPressedWidget(), nullptr);
    send(kButton, at(5, 5, 1, 1));
    EXPECT_EQ(pane.getPressedWidget(), owner);
    // A leave has no target, so the filter sees nullptr.
    send(kLeave, at(0, 0));
    EXPECT_EQ(filtered, (std::vector<std::pair<Widget*, int>>{{button(2, 2), kButton}, {owner, kButton}, {nullptr, kLeave}}));
    root->getChild(0)->removeChild(owner);  // the owner leaves: its filter goes
    send(kButton, at(45, 45, 1, 1));
    // With the owner removed, its filter goes too: the press is not recorded and the count stays
    // 3.
    EXPECT_EQ(filtered.size(), 3u);
    delete owner;
}

class RecordingHelp : public HelpManager {
public:
    // Only help id 7 has a text, so widgets whose nearest id is 99 or none get no text.
    RecordingHelp() { texts_[7] = u"Seven"; }
    void showHelp(Widget& widget, const GP::String& text) override { shown.emplace_back(&widget, text); }
    // Counts hides so the test can check how often the help was taken down.
    void hideHelp() override { ++hidden; }
    std::vector<std::pair<Widget*, GP::String>> shown;
    int hidden = 0;
};

TEST_F(PaneTest, TheHelpManagerShowsTheNearestHelpTextForTheHoveredWidget) {
    build();
    RecordingHelp help;
    pane.setHelpManager(&help);
    root->getChild(1)->helpId = 7;
    button(2, 0)->helpId = 99;  // no text
    send(kMove, at(5, 25));
    send(kMove, at(5, 45));
    send(kMove, at(5, 5));
    send(kLeave, at(0, 0));
    ASSERT_EQ(help.shown.size(), 1u);
    EXPECT_EQ(help.shown[0].first, button(1, 0));
    EXPECT_EQ(help.shown[0].second, u"Seven");
    // Over the four events there is one show, for button (1, 0) at (5, 25), and three hides.
    EXPECT_EQ(help.hidden, 3);
}

TEST_F(PaneTest, DragOverIsOfferedFromTheWidgetUpToItsAncestors) {
    build();
    struct Accepting : DropHandler {
        std::vector<std::pair<std::int32_t, std::int32_t>> points;
        bool drop(UIA::DragEventData&) override { return true; }
        bool accept(UIA::DragEventData& data, const UIA::InternalClipBoardFormat*) override {
            points.emplace_back(data.x, data.y);
            return true;
        }
    } handler;
    root->getChild(2)->addDropHandler(&handler);
    UIA::DragEventData data;
    data.x = 65;
    data.y = 45;
    EXPECT_TRUE(pane.handleEvent(+UIA::eEvent::DragOver, &data, 0));
    // The handler sees the point in the line's own coordinates: (65, 45) minus the line's origin
    // (0, 40) gives (65, 5).
    EXPECT_EQ(handler.points, (std::vector<std::pair<std::int32_t, std::int32_t>>{{65, 5}}));
    EXPECT_EQ(data.x, 65) << "the point is put back";
    EXPECT_EQ(data.acceptingTarget, root->getChild(2));
    data.y = 5;
    EXPECT_FALSE(pane.handleEvent(+UIA::eEvent::DragOver, &data, 0));
    EXPECT_FALSE(pane.handleEvent(+UIA::eEvent::Drop, &data, 0)) << "drops are not routed by the pane";
}

TEST_F(PaneTest, WithoutARootNothingIsRouted) {
    // A pane with no root widget: no event is handled and an update adds nothing to the region.
    TestPane empty;
    UIA::MouseEventData d = at(1, 1, 1, 1);
    UIA::KeyEventData key;
    EXPECT_FALSE(empty.handleEvent(kButton, &d, 0));
    EXPECT_FALSE(empty.handleEvent(+UIA::eEvent::KeyDown, &key, 0));
    EXPECT_FALSE(empty.handleEvent(+UIA::eEvent::Timer, &d, 0));
    GP::Region dirty;
    empty.update(dirty);
    EXPECT_TRUE(dirty.isEmpty());
}

TEST_F(PaneTest, CaptureLossDropsHoverAndPressButKeepsTheHeldButton) {
    build();
    send(kButton, at(5, 5, 1, 1));
    // Losing capture clears hover and press, while the held button count of 1 from the press
    // stays.
    pane.onCaptureLost();
    EXPECT_EQ(pane.getPressedWidget(), nullptr);
    EXPECT_EQ(pane.getHoveredWidget(), nullptr);
    EXPECT_EQ(pane.getHeldButton(), 1);
}

TEST_F(PaneTest, LosingTheWindowFocusOrTheHighlightDropsInputAndHover) {
    build();
    TestWidget* field = button(3, 0);
    field->setFlag(Widget::AcceptsKeyInput, true);
    pane.setInputWidget(field);
    // The field is not focusable, so making it the input widget leaves focus on the root.
    EXPECT_EQ(pane.getFocusedWidget(), root);
    pane.onFocusLost();
    EXPECT_EQ(pane.getInputWidget(), nullptr);
    EXPECT_EQ(pane.getFocusedWidget(), root) << "only the input widget goes";
    // Button (3, 0) covers x 0..20 and y 60..80, so (5, 65) hovers the field.
    send(kMove, at(5, 65));
    ASSERT_EQ(pane.getHoveredWidget(), field);
    // Turning the highlight off drops the hover at once, with no further move.
    field->setHoverHighlight(false);
    EXPECT_EQ(pane.getHoveredWidget(), nullptr);
    field->setEnabled(false);
    // The tick runs a pass on the disabled field before the pane is asked to give it input.
    tick(pane);
    pane.setInputWidget(field);
    EXPECT_EQ(pane.getInputWidget(), nullptr) << "a disabled widget takes no input";
}

}  // namespace
}  // namespace tessel_test
