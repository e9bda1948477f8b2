// Switchers stepping through their range and stacks showing one child.
#include "TesselFixture.h"

#include "QV/Tessel/Stack.h"
#include "QV/Tessel/Switcher.h"
#include "QV/Tessel/WidgetEvents.h"
#include "QV/UIA/Keys.h"

namespace tessel_test {
namespace {

// Fixture for a single Switcher that is made the root of its pane; every value that onValueChanged
// reports is collected in values.
class SwitcherTest : public TesselTest {
protected:
    Switcher* make(std::int32_t first, std::int32_t count) {
        switcher = new Switcher;
        switcher->onValueChanged = [this](std::int32_t v) { values.push_back(v); };
        switcher->init(u"s", first, count, "switch");
        pane.setSize({100, 100});
        pane.setRootWidget(switcher, u"s", true);
        return switcher;
    }
    // The Click goes straight to the switcher's onMouse and skips the pane's hit testing, so no
    // position is needed.
    void click() { switcher->onMouse(widgetEvent(Click, 1), {}); }

    TestPane pane;
    Switcher* switcher = nullptr;
    std::vector<std::int32_t> values;
};

// With a range of two values starting at 0, each click advances and wraps: 0 to 1, then 0, then 1.
TEST_F(SwitcherTest, ClicksWrapThroughTheRangeAndInitClampsTheValueIntoIt) {
    make(0, 2);
    click();
    click();
    click();
    EXPECT_EQ(values, (std::vector<std::int32_t>{1, 0, 1}));

    values.clear();
    make(5, 3);
    EXPECT_EQ(values, (std::vector<std::int32_t>{5}));
    EXPECT_EQ(switcher->getValue(), 5);
}

// The press and the double-click do not advance the value; only the two Click events do (0 to 1 to
// 2), and onDoubleClicked runs once.
TEST_F(SwitcherTest, ADoubleClickAdvancesOncePerClickAndReportsItsPress) {
    make(0, 3);
    int doubles = 0;
    switcher->onDoubleClicked = [&](const UIA::MouseEventData&) { ++doubles; };
    switcher->onMouse(widgetEvent(ButtonDown, 1), {});
    click();
    switcher->onMouse(widgetEvent(DoubleClick, 1), {});
    click();
    EXPECT_EQ(values, (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(doubles, 1);
}

TEST_F(SwitcherTest, EnterAdvancesAndOtherKeysAreLeft) {
    make(0, 2);
    UIA::KeyEventData enter;
    // Keypad Enter carries the Keypad modifier bit and still advances the value.
    enter.keyCode = +UIA::eKey::Enter | +UIA::eModifier::Keypad;
    EXPECT_TRUE(switcher->onKey(+UIA::eEvent::KeyDown, enter));
    EXPECT_FALSE(switcher->onKey(+UIA::eEvent::KeyUp, enter));
    UIA::KeyEventData a;
    a.keyCode = 'A';
    EXPECT_FALSE(switcher->onKey(+UIA::eEvent::KeyDown, a));
    EXPECT_EQ(values, (std::vector<std::int32_t>{1}));
}

// A count of 1, 0 or -3 each leaves a count of 1, so only the starting value from init is ever
// reported.
TEST_F(SwitcherTest, RangesOfOneOrNoValueNeverChange) {
    for (std::int32_t count : {1, 0, -3}) {
        values.clear();
        make(7, count);
        EXPECT_EQ(switcher->getCount(), 1);
        click();
        click();
        EXPECT_EQ(values, (std::vector<std::int32_t>{7})) << count;
    }
}

TEST_F(SwitcherTest, TheValueSelectsItsFramesOfTheStrip) {
    style->addInt("switch", "animations_for_range", 2);
    make(0, 2);
    GP::Region dirty;
    pane.update(dirty);
    ASSERT_EQ(switcher->getAnimationRange(), 2);
    // addValueFrames shifts each frame index by the current value: at value 0 they stay {0, 2, 4},
    // at value 1 they become {1, 3, 5}.
    std::int32_t frames[3] = {0, 2, 4};  // normal, down, hovered
    for (std::int32_t& f : frames) switcher->addValueFrames(f);
    EXPECT_EQ(frames[1], 2) << "value 0 keeps the frames";
    click();
    std::int32_t shifted[3] = {0, 2, 4};
    for (std::int32_t& f : shifted) switcher->addValueFrames(f);
    EXPECT_EQ(std::vector<std::int32_t>(shifted, shifted + 3), (std::vector<std::int32_t>{1, 3, 5}));

    style->rules.clear();
    style->add("switch", "animations_for_range", {tFakeValue::No});
    // Replacing the rule is not enough by itself; invalidateStyle makes the next update read "No",
    // which gives a range of 0.
    switcher->invalidateStyle();
    pane.update(dirty);
    EXPECT_EQ(switcher->getAnimationRange(), 0);
}

class StackTest : public TesselTest {
protected:
    void SetUp() override {
        TesselTest::SetUp();
        pane.setSize({100, 80});
        stack = new Stack;
        pane.setRootWidget(stack, u"stack", true);
        stack->setMargins(2, 3, 4, 5);
        a = child(*stack, 10, 10, "a");
        b = child(*stack, 10, 10, "b");
        b->setOuterMargins(1, 1, 1, 1);
        floating = child(*stack, 7, 7, "f");
        floating->setFlag(Widget::Floating, true);
        floating->setPosition({50, 50});
        tick(pane);
    }
    TestPane pane;
    Stack* stack = nullptr;
    TestWidget* a = nullptr;
    TestWidget* b = nullptr;
    TestWidget* floating = nullptr;
};

TEST_F(StackTest, OnlyTheCurrentChildIsShownOverTheInnerArea) {
    // No current index has been set yet, so no ordinary child is shown; the floating child is
    // shown whatever the index.
    EXPECT_FALSE(a->isVisible()) << "index -1 shows none";
    EXPECT_FALSE(b->isVisible());
    EXPECT_TRUE(floating->isVisible());

    stack->setCurrentIndex(1);
    tick(pane);
    EXPECT_TRUE(b->isVisible());
    EXPECT_FALSE(a->isVisible());
    EXPECT_EQ(b->getRect(), (GP::Rect{3, 4, 100 - 4 - 1, 80 - 5 - 1}));
    EXPECT_EQ(floating->getPosition().x, 50);
    EXPECT_EQ(stack->getCurrentWidget(), b);

    // An index past the two ordinary children selects nothing; b is hidden and getCurrentWidget
    // returns null.
    stack->setCurrentIndex(7);
    tick(pane);
    EXPECT_FALSE(b->isVisible());
    EXPECT_EQ(stack->getCurrentWidget(), nullptr);
    EXPECT_TRUE(floating->isVisible());
}

TEST_F(StackTest, FitToCurrentWrapsTheChildAndDoesNothingWithoutOne) {
    stack->setCurrentIndex(-1);
    stack->fitToCurrent();
    EXPECT_EQ(stack->getSize().width, 100);
    stack->setCurrentIndex(1);
    b->setSize({30, 20});
    stack->fitToCurrent();
    // The width is left margin 2, b's outer 1, its width 30, outer 1 and right margin 4, which is
    // 38; the height is 3+1+20+1+5, which is 30.
    EXPECT_EQ(stack->getSize().width, 2 + 1 + 30 + 1 + 4);
    EXPECT_EQ(stack->getSize().height, 3 + 1 + 20 + 1 + 5);
}

}  // namespace
}  // namespace tessel_test
