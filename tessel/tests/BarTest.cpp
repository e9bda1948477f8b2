// Bars: the stretch child, the fits along and across, the limits and the style "spacing", as
// geometry tables over small trees.
#include "TesselFixture.h"

#include "QV/Tessel/Bar.h"

namespace tessel_test {
namespace {

// Each test builds a tree under one pane, and the fixture's style holds fake rules keyed by style
// class, such as "bar".
class BarTest : public TesselTest {
protected:
    // A root bar of the pane, init'ed with the orientation, style class "bar".
    Bar* rootBar(Bar::eOrientation orientation, tSize size) {
        pane.setSize(size);
        auto* bar = new Bar;
        bar->init(orientation, "bar");
        pane.setRootWidget(bar, u"bar", true);
        return bar;
    }
    // A bar child of parent with the given size.
    Bar* barChild(Widget& parent, tSize size) {
        auto* bar = new Bar;
        bar->init(Bar::TopToBottom, "child");
        parent.addChild(bar, u"c", true);
        // The minimum is set to zero so the size set next is not raised by a styled minimum; an
        // unsized styled widget gets 18 in the last test.
        bar->setMinSize({0, 0});
        bar->setSize(size);
        return bar;
    }
    TestPane pane;
};

// Each case gives the root bar's spacing and margins, the middle child's outer margins and the
// expected results along the axis.
struct tStretchCase {
    Bar::eOrientation orientation;
    std::int32_t spacing;
    tMargins margins;
    tMargins middleOuter;
    std::int32_t expectedLength;  // of the middle child along the axis
    std::int32_t expectedThirdStart;  // the third child's position along the axis
};

TEST_F(BarTest, TheStretchChildTakesTheRoomTheOthersLeaveInEveryOrientation) {
    // Left to right, 300 wide, two 50 children with spacing 5, margins 10+10: 300-20-55-55 = 170
    // for the middle, and the third starts at 10+55+170+5 = 240. Top to bottom, margins 3+7,
    // middle margins 2+4: 300-10-6-100 = 184, and the third starts at 243. The reversed
    // orientations lay the third child out first, at the leading margin.
    const tStretchCase cases[] = {
        {Bar::LeftToRight, 5, {10, 0, 10, 0}, {}, 300 - 20 - 55 - 55, 10 + 55 + 170 + 5},
        {Bar::RightToLeft, 5, {10, 0, 10, 0}, {}, 170, 10},
        {Bar::TopToBottom, 0, {0, 3, 0, 7}, {0, 2, 0, 4}, 300 - 10 - 6 - 100, 3 + 50 + 2 + 184 + 4},
        {Bar::BottomToTop, 0, {0, 3, 0, 7}, {0, 2, 0, 4}, 184, 3},
    };
    for (const tStretchCase& c : cases) {
        // The rules are cleared each round so one case's margins do not pile onto the next case's;
        // rootBar then replaces the pane's root bar.
        style->rules.clear();
        style->addInt("bar", "spacing", c.spacing);
        style->addInt("bar", "margin-left", c.margins.left);
        style->addInt("bar", "margin-right", c.margins.right);
        style->addInt("bar", "margin-top", c.margins.top);
        style->addInt("bar", "margin-bottom", c.margins.bottom);
        Bar* bar = rootBar(c.orientation, {300, 300});
        const bool horizontal = bar->isHorizontal();
        const tSize fifty = horizontal ? tSize{50, 20} : tSize{20, 50};
        barChild(*bar, fifty);
        Bar* middle = barChild(*bar, fifty);
        middle->setOuterMargins(c.middleOuter.left, c.middleOuter.top, c.middleOuter.right, c.middleOuter.bottom);
        Bar* third = barChild(*bar, fifty);
        // Index 1 is the middle child, which takes what the two fixed 50 children, the spacing and
        // the margins leave.
        bar->setStretchIndex(1);
        tick(pane);
        SCOPED_TRACE(c.orientation);
        EXPECT_EQ(bar->getSpacing(), c.spacing);
        EXPECT_EQ(horizontal ? middle->getSize().width : middle->getSize().height, c.expectedLength);
        const GP::Rect r = third->getRect();
        EXPECT_EQ(horizontal ? r.left : r.top, c.expectedThirdStart);
        // Across the axis every child fills the bar's inner size.
        EXPECT_EQ(horizontal ? r.bottom - r.top : r.right - r.left,
                  300 - (horizontal ? c.margins.top + c.margins.bottom : c.margins.left + c.margins.right));
    }
}

// The height comes out as the content length. With margins 2+2, children 20, 30 and 40, and two
// gaps of 4, that gives 102; the hidden and undrawn 1000-high children add neither length nor
// spacing.
TEST_F(BarTest, FitAlongSumsTheDrawnChildrenAndIgnoresSizeRequestsAlongTheAxis) {
    style->addInt("bar", "spacing", 4);
    style->addInt("bar", "margin-top", 2);
    style->addInt("bar", "margin-bottom", 2);
    Bar* root = rootBar(Bar::LeftToRight, {400, 400});
    auto* bar = new Bar;
    bar->init(Bar::TopToBottom, "bar");
    root->addChild(bar, u"column", true);
    // The fit is switched on before any child exists, and it follows children added later.
    bar->fitAlongToContent();
    barChild(*bar, {10, 20});
    barChild(*bar, {10, 30});
    barChild(*bar, {10, 40});
    Bar* hidden = barChild(*bar, {10, 1000});
    hidden->setVisible(false);
    Bar* undrawn = barChild(*bar, {10, 1000});
    undrawn->setDrawn(false);
    tick(pane);
    EXPECT_EQ(bar->getContentLength(), 2 + 20 + 4 + 30 + 4 + 40 + 2);
    EXPECT_EQ(bar->getSize().height, 102);
    bar->setHeight(10);
    EXPECT_EQ(bar->getSize().height, 102) << "a vertical bar fitting along ignores setHeight";
    // Across its axis a fitting bar still takes the size it is given.
    bar->setWidth(77);
    EXPECT_EQ(bar->getSize().width, 77);
}

// The height follows the tallest child with its outer margins: 35+1+2 = 38, then 60+1+2 = 63 after
// that child grows. The hidden 500 child is ignored.
TEST_F(BarTest, FitAcrossFollowsChildrenBeforeAndAfterTheirLayout) {
    Bar* root = rootBar(Bar::TopToBottom, {400, 400});
    auto* bar = new Bar;
    bar->init(Bar::LeftToRight, "row");
    root->addChild(bar, u"row", true);
    bar->fitAcrossToContent();
    barChild(*bar, {10, 20});
    Bar* tall = barChild(*bar, {10, 35});
    tall->setOuterMargins(0, 1, 0, 2);
    Bar* hidden = barChild(*bar, {10, 500});
    hidden->setVisible(false);
    tick(pane);
    EXPECT_EQ(bar->getSize().height, 38);
    tall->setSize({10, 60});
    tick(pane);
    EXPECT_EQ(bar->getSize().height, 63);
    EXPECT_EQ(bar->getSize().width, 400) << "along the axis the parent's arrangement decides";
}

// The minimum is the largest child minimum with outer margins, max(12, 15+1+1) = 17. The maximum
// comes from a, the only child with one: 40. The bar's 100 is then clamped to 40.
TEST_F(BarTest, FitAcrossLimitsTakesTheChildrensMinimaAndMaxima) {
    Bar* bar = rootBar(Bar::LeftToRight, {400, 100});
    Bar* a = barChild(*bar, {10, 10});
    a->setMinSize({0, 12});
    a->setMaxSize({0, 40});
    Bar* b = barChild(*bar, {10, 10});
    b->setMinSize({0, 15});
    b->setOuterMargins(0, 1, 0, 1);
    Bar::fitAcrossLimits(*bar);
    EXPECT_EQ(bar->getMinSize().height, 17);
    EXPECT_EQ(bar->getMaxSize().height, 40);
    EXPECT_EQ(bar->getSize().height, 40) << "the new maximum clamps the current size at once";

    // b would now need 50+1+1 = 52, above the maximum of 40.
    b->setMinSize({0, 50});  // lower bound above the upper one: nothing changes
    Bar::fitAcrossLimits(*bar);
    EXPECT_EQ(bar->getMinSize().height, 17);
}

// An integer, even a negative one, is taken; "no" means 0. Any other kind of value, or an integer
// at the limits of int32, leaves the previous spacing of 3.
TEST_F(BarTest, SpacingFromTheStyleTakesIntegersAndNoAndIsBounded) {
    struct tCase {
        tFakeValue value;
        std::int32_t expected;
    } cases[] = {
        {{tFakeValue::Int, 8}, 8},
        {{tFakeValue::No}, 0},
        {{tFakeValue::Flag, 0, true}, 3},       // another kind keeps the spacing
        {{tFakeValue::Int, -20}, -20},
        {{tFakeValue::Int, INT32_MAX}, 3},      // beyond any style length
        {{tFakeValue::Int, INT32_MIN}, 3},
    };
    for (const tCase& c : cases) {
        style->rules.clear();
        // A valid spacing of 3 is applied first so a rejected value shows up as 3 being kept.
        style->add("bar", "spacing", {tFakeValue::Int, 3});
        Bar* bar = rootBar(Bar::LeftToRight, {100, 20});
        tick(pane);
        style->rules.clear();
        style->add("bar", "spacing", c.value);
        // The rules changed under the bar, and invalidating its style makes the next tick read
        // them again.
        bar->invalidateStyle();
        tick(pane);
        EXPECT_EQ(bar->getSpacing(), c.expected);
        EXPECT_GE(bar->getContentLength(), 0);
    }
}

TEST_F(BarTest, ContentLengthIsNeverNegative) {
    style->addInt("bar", "spacing", 50);
    Bar* bar = rootBar(Bar::LeftToRight, {100, 20});
    tick(pane);
    // A bar with no children has no gaps, so spacing 50 adds nothing.
    EXPECT_EQ(bar->getContentLength(), 0) << "no child, so no spacing to take back";
    barChild(*bar, {10, 10});
    style->rules.clear();
    style->addInt("bar", "spacing", -16000);
    bar->invalidateStyle();
    barChild(*bar, {10, 10});
    // Two 10-wide children with spacing -16000 sum to 10-16000+10 = -15980, which is clamped to 0.
    tick(pane);
    EXPECT_EQ(bar->getSpacing(), -16000);
    EXPECT_EQ(bar->getContentLength(), 0);
    Bar::fitAlong(*bar);
    // fitAlong with a content length of 0 leaves the bar at the styled minimum width.
    EXPECT_EQ(bar->getSize().width, 18) << "the minimum size of a styled widget";
}

}  // namespace
}  // namespace tessel_test
