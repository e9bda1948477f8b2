// The widget's own state: tree, flags, geometry clamps, invalidation words, timers, attributes
// and the box model that applyStyle reads from a style sheet.
#include "TesselFixture.h"

#include "QV/UIA/Picture.h"

namespace tessel_test {
namespace {

using WidgetTest = TesselTest;

TEST_F(WidgetTest, StartsDetachedWithTheInitialFlags) {
    TestWidget w;
    // The whole flags word is compared, so a change to any default flag changes this number.
    EXPECT_EQ(w.getFlags(), 0x18007Au);
    EXPECT_EQ(w.helpId, -1);
    EXPECT_EQ(w.getParent(), nullptr);
    EXPECT_EQ(w.getPane(), nullptr);
    EXPECT_EQ(w.getChild(0), nullptr);
    // A negative or out-of-range index gives nullptr.
    EXPECT_EQ(w.getChild(-1), nullptr);
    EXPECT_EQ(w.getInvalidation(), 0u);
    EXPECT_FALSE(w.isLayoutPending());
}

TEST_F(WidgetTest, AddChildTakesTheChildFromItsFormerParentAndMovesARepeatToTheEnd) {
    TestWidget a, b;
    auto* x = new TestWidget;
    auto* y = new TestWidget;
    // addChild returns the index the child ends up at.
    EXPECT_EQ(a.addChild(x, u"x", true), 0);
    EXPECT_EQ(a.addChild(y, u"y", true), 1);
    EXPECT_EQ(a.addChild(x, u"x2", true), 1);  // already a child: moves to the end
    EXPECT_EQ(a.getChild(0), y);
    EXPECT_EQ(a.getChild(1), x);
    // The repeat's id replaces the old one.
    EXPECT_EQ(x->getId(), u"x2");
    // Adding x to another parent takes it away from a, which keeps only y.
    EXPECT_EQ(b.addChild(x, u"x", true), 0);
    EXPECT_EQ(a.getChildCount(), 1);
    EXPECT_EQ(x->getParent(), &b);
    // The move marks the child for restyle and its new parent for layout.
    EXPECT_TRUE(x->hasFlag(Widget::StyleDirty));
    EXPECT_TRUE(b.isLayoutPending());
}

TEST_F(WidgetTest, RemoveAndBringToFront) {
    TestWidget parent, stranger;
    auto* first = child(parent, 1, 1);
    auto* second = child(parent, 1, 1);
    // Removing a widget that is not a child returns false and changes nothing.
    EXPECT_FALSE(parent.removeChild(&stranger));
    parent.bringChildToFront(first);
    // Bringing a child to the front moves it to the last index.
    EXPECT_EQ(parent.getChild(1), first);
    EXPECT_TRUE(parent.removeChild(second));
    EXPECT_EQ(second->getParent(), nullptr);
    EXPECT_EQ(parent.getChildCount(), 1);
    // A removed child has no parent left, so the test deletes it itself.
    delete second;
}

TEST_F(WidgetTest, DestroyingAParentDeletesOwnedChildrenAndDetachesTheOthers) {
    TestWidget kept;
    {
        TestWidget parent;
        child(parent, 1, 1);
        // false means not owned, so the parent's destructor only detaches it; kept outlives parent
        // by scope.
        parent.addChild(&kept, u"kept", false);
        EXPECT_TRUE(kept.hasFlag(Widget::NotOwned));
    }
    EXPECT_EQ(kept.getParent(), nullptr);
}

TEST_F(WidgetTest, SizesAreClampedToTheLimits) {
    struct tCase {
        tSize minimum, maximum, requested, expected;
    };
    const tCase cases[] = {
        {{10, 10}, {0, 0}, {5, 3}, {10, 10}},      // below the minimum
        {{10, 10}, {0, 0}, {500, 400}, {500, 400}},  // maximum 0: none
        {{10, 10}, {50, 60}, {500, 400}, {50, 60}},
        {{40, 40}, {20, 30}, {35, 35}, {20, 30}},  // maximum below minimum: the maximum wins
    };
    for (const tCase& c : cases) {
        TestWidget w;
        w.setMinSize(c.minimum);
        w.setMaxSize(c.maximum);
        w.setSize(c.requested);
        EXPECT_EQ(w.getSize().width, c.expected.width);
        EXPECT_EQ(w.getSize().height, c.expected.height);
    }
}

TEST_F(WidgetTest, DisablingUnderADisabledParentKeepsTheOwnBit) {
    TestPane pane;
    auto* root = new TestWidget;
    pane.setRootWidget(root, u"root", true);
    auto* c = child(*root, 10, 10);
    tick(pane);
    // The root's disabled state reaches the child by the next tick, while the child's own Enabled
    // bit stays set.
    root->setEnabled(false);
    tick(pane);
    EXPECT_FALSE(c->isEnabled());
    c->setEnabled(false);  // already not enabled: nothing changes
    EXPECT_TRUE(c->hasFlag(Widget::Enabled));
    // Re-enabling the root restores the child, because the child's own bit was never cleared.
    root->setEnabled(true);
    tick(pane);
    EXPECT_TRUE(c->isEnabled());
}

TEST_F(WidgetTest, InvalidationOrsBitsAndAsksThePaneForARepaint) {
    TestPane pane;
    auto* root = new TestWidget;
    pane.setRootWidget(root, u"root", true);
    tick(pane);
    ASSERT_EQ(pane.getWork(), 0u);
    // Bits combine by OR, so 4 then 1 gives 5, and the pane is asked only for a repaint.
    root->invalidate(4);
    root->invalidate(1);
    EXPECT_EQ(root->getInvalidation(), 5u);
    EXPECT_EQ(pane.getWork(), +Pane::Repaint);
    // invalidateLayout sets every bit and adds the update pass to the pane's work.
    root->invalidateLayout();
    EXPECT_EQ(pane.getWork(), +Pane::Repaint | Pane::UpdatePass);
    EXPECT_EQ(root->getInvalidation(), 0xFFFFFFFFu);
}

TEST_F(WidgetTest, AttributesRestyleOnlyWhenTheValueChanges) {
    TestPane pane;
    auto* root = new TestWidget;
    pane.setRootWidget(root, u"root", true);
    // Set before the first tick, so the attribute is already in place when the widget is first
    // styled.
    root->setAttribute("isSmall", u"true");
    tick(pane);
    ASSERT_FALSE(root->hasFlag(Widget::StyleDirty));
    ASSERT_NE(root->getAttribute("isSmall"), nullptr);
    EXPECT_EQ(*root->getAttribute("isSmall"), u"true");
    EXPECT_EQ(root->getAttribute("missing"), nullptr);
    // The same value again leaves the style clean; only a different value marks it dirty.
    root->setAttribute("isSmall", u"true");
    EXPECT_FALSE(root->hasFlag(Widget::StyleDirty));
    root->setAttribute("isSmall", u"false");
    EXPECT_TRUE(root->hasFlag(Widget::StyleDirty));
}

TEST_F(WidgetTest, ATimerSetWithoutAPaneIsHandedOverByTheUpdatePass) {
    TestPane pane;
    auto* root = new TestWidget;
    TestWidget* later = new TestWidget;
    // A negative period leaves the pending timer at 0.
    later->setTimer(-3);
    EXPECT_EQ(later->getPendingTimer(), 0);
    // Without a pane, the period waits on the widget.
    later->setTimer(2);
    EXPECT_EQ(later->getPendingTimer(), 2);
    pane.setRootWidget(root, u"root", true);
    root->addChild(later, u"later", true);
    // The tick after attaching hands the period to the pane and clears the widget's copy.
    tick(pane);
    EXPECT_EQ(later->getPendingTimer(), 0);
    EXPECT_EQ(pane.getTimer(later), 2);
    // 0 stops the timer at the pane as well.
    later->setTimer(0);
    EXPECT_EQ(pane.getTimer(later), 0);
}

TEST_F(WidgetTest, ApplyStyleReadsTheBoxModel) {
    style->addInt("box", "margin", 4);
    // No clears the left margin to 0, while the general margin rule still gives 4 to the other
    // sides.
    style->add("box", "margin-left", {tFakeValue::No});
    style->addInt("box", "outer-margin-top", 7);
    style->addInt("box", "width", 100);
    style->addInt("box", "min-height", 30);
    TestPane pane;
    auto* root = new TestWidget;
    pane.setRootWidget(root, u"root", true);
    pane.setSize({300, 300});
    auto* box = new TestWidget;
    box->setStyle("box");
    root->addChild(box, u"box", true);
    // Asked for before the tick; the styled width and min-height then override it.
    box->setSize({20, 10});
    tick(pane);
    const tMargins& m = box->getMargins();
    EXPECT_EQ(m.left, 0);
    EXPECT_EQ(m.top, 4);
    EXPECT_EQ(m.right, 4);
    EXPECT_EQ(m.bottom, 4);
    EXPECT_EQ(box->getOuterMargins().top, 7);
    EXPECT_EQ(box->getSize().width, 100);   // "width" fixes it whatever is asked
    EXPECT_EQ(box->getSize().height, 30);
    // A width set in code is still held to the styled 100.
    box->setWidth(250);
    EXPECT_EQ(box->getSize().width, 100);
    ASSERT_FALSE(style->computed.empty());
    EXPECT_FALSE(box->hasFlag(Widget::StyleDirty));
}

TEST_F(WidgetTest, CodeSetMarginsSurviveARestyleThatDoesNotNameThem) {
    // An empty class applies to every widget, so the root is styled by this rule too.
    style->addInt("", "margin-top", 9);
    TestPane pane;
    auto* root = new TestWidget;
    root->setMargins(1, 2, 3, 4);
    pane.setRootWidget(root, u"root", true);
    tick(pane);
    // Only the side the sheet names changes: top becomes 9, and the other sides keep the values
    // from setMargins.
    EXPECT_EQ(root->getMargins(), (tMargins{1, 9, 3, 4}));
}

TEST_F(WidgetTest, DrawForegroundChoosesThePaintPass) {
    // draw_foreground true moves the widget's painting after its children and false moves it
    // before, whatever was set in code; a widget without the rule keeps painting before.
    style->add("fg", "draw_foreground", {tFakeValue::Flag, 0, true});
    style->add("bg", "draw_foreground", {tFakeValue::Flag, 0, false});
    TestPane pane;
    auto* root = new TestWidget;
    pane.setRootWidget(root, u"root", true);
    auto* fg = child(*root, 5, 5);
    auto* bg = child(*root, 5, 5);
    auto* plain = child(*root, 5, 5);
    fg->setStyle("fg");
    bg->setStyle("bg");
    // Set in code and then overridden by the bg rule.
    bg->setFlag(Widget::PaintAfterChildren, true);
    tick(pane);
    EXPECT_TRUE(fg->hasFlag(Widget::PaintAfterChildren));
    EXPECT_FALSE(fg->hasFlag(Widget::PaintBeforeChildren));
    EXPECT_FALSE(bg->hasFlag(Widget::PaintAfterChildren));
    EXPECT_TRUE(bg->hasFlag(Widget::PaintBeforeChildren));
    EXPECT_TRUE(plain->hasFlag(Widget::PaintBeforeChildren));
}

// A hostile skin must not make a widget ask for a huge surface or push coordinates to overflow.
TEST_F(WidgetTest, StyleLengthsOutOfRangeAreIgnored) {
    // Each out-of-range value leaves the code-set value in place: width stays 10, min-height stays
    // 5 and the root's margins stay 1. The in-range max-height 40 and margin-right 3 apply.
    style->addInt("", "width", 0x7FFFFFFF);
    style->addInt("", "min-height", -5);
    style->addInt("", "max-height", 40);
    style->addInt("", "margin", -2000000000);
    style->addInt("", "margin-right", 3);
    TestPane pane;
    auto* root = new TestWidget;
    root->setMargins(1, 1, 1, 1);
    pane.setRootWidget(root, u"root", true);
    auto* c = child(*root, 10, 10);
    c->setMinSize({5, 5});
    tick(pane);
    EXPECT_EQ(c->getMinSize().width, 5);
    EXPECT_EQ(c->getMinSize().height, 5);
    EXPECT_EQ(c->getMaxSize().height, 40);
    EXPECT_EQ(c->getSize().width, 10);
    EXPECT_EQ(root->getMargins(), (tMargins{1, 1, 3, 1}));
}

TEST_F(WidgetTest, SetStyleStartsAtTheDefaultSize) {
    TestWidget w;
    w.setMinSize({40, 40});
    w.setSize({80, 90});
    // A new style resets the size and the minimum to 18 by 18, dropping the 40 minimum and the 80
    // by 90 size set before.
    w.setStyle("anything");
    EXPECT_EQ(w.getStyle(), "anything");
    EXPECT_EQ(w.getMinSize().width, 18);
    EXPECT_EQ(w.getSize().width, 18);
    EXPECT_EQ(w.getSize().height, 18);
    // A null style is ignored, and the old one stays.
    w.setStyle(nullptr);
    EXPECT_EQ(w.getStyle(), "anything");
}

TEST_F(WidgetTest, TypedReadersGiveDefaultsForOtherKindsAndZeroForNo) {
    style->add("", "text", {tFakeValue::Text});
    style->add("", "off", {tFakeValue::No});
    style->add("", "flag", {tFakeValue::Flag, 0, true});
    TestPane pane;
    auto* root = new TestWidget;
    pane.setRootWidget(root, u"root", true);
    bool found = true;
    // A Text value is not an int, so the default comes back and found is false.
    EXPECT_EQ(root->getStyleInt("text", 7, &found), 7);
    EXPECT_FALSE(found);
    // No reads as 0 with found true for an int, and as false for a flag.
    EXPECT_EQ(root->getStyleInt("off", 7, &found), 0);
    EXPECT_TRUE(found);
    EXPECT_FALSE(root->getStyleFlag("off", true, &found));
    EXPECT_TRUE(found);
    EXPECT_TRUE(root->getStyleFlag("flag", false));
    // For a picture it reads as nullptr; the root pointer is just a non-null default, so the two
    // results can be told apart.
    EXPECT_EQ(root->getStylePicture("off", reinterpret_cast<UIA::Picture*>(root), &found), nullptr);
    EXPECT_EQ(root->getStyleInt("missing", 3, &found), 3);
    EXPECT_FALSE(found);
    TestWidget detached;  // no pane: no sheet
    EXPECT_EQ(detached.getStyleInt("flag", 11), 11);
}

}  // namespace
}  // namespace tessel_test

namespace tessel_test {
namespace {

TEST_F(WidgetTest, APictureThatCannotStretchFixesTheSizeToItsFrame) {
    UIA::Picture strip;  // two frames of 10 x 6 stacked
    ASSERT_TRUE(strip.resize(10, 12, false));
    // With two frames, each frame is a 10 by 6 slice of the 12-high picture.
    strip.setFrameCount(2);
    UIA::Picture wideOnly;  // stretches left to right
    ASSERT_TRUE(wideOnly.resize(10, 6, false));
    wideOnly.setLeftRightBorders(true);
    style->add("strip", "picture", {tFakeValue::PictureValue, 0, false, &strip});
    style->add("inside", "picture", {tFakeValue::PictureValue, 0, false, &strip});
    style->add("inside", "picture-includes-margin", {tFakeValue::Flag, 0, true});
    style->add("wide", "picture", {tFakeValue::PictureValue, 0, false, &wideOnly});
    // Margin 2 on every widget, the root included.
    style->addInt("", "margin", 2);
    TestPane pane;
    auto* root = new TestWidget;
    pane.setSize({200, 200});
    pane.setRootWidget(root, u"root", true);
    auto* a = child(*root, 50, 50);
    auto* b = child(*root, 50, 50);
    auto* c = child(*root, 50, 50);
    a->setStyle("strip");
    b->setStyle("inside");
    c->setStyle("wide");
    c->setSize({50, 50});
    tick(pane);
    // One 10 by 6 frame plus margin 2 on each side gives 14 by 10.
    EXPECT_EQ(a->getSize().width, 14);
    EXPECT_EQ(a->getSize().height, 10);
    // With picture-includes-margin, the size is the frame alone, 10 by 6.
    EXPECT_EQ(b->getSize().width, 10);
    EXPECT_EQ(b->getSize().height, 6);
    // The height is fixed to 6 + 2 + 2, while the width, which stretches, is left without a
    // maximum.
    EXPECT_EQ(c->getSize().height, 10);
    EXPECT_EQ(c->getMaxSize().width, 0) << "a picture that stretches leaves that direction alone";
}

}  // namespace
}  // namespace tessel_test
