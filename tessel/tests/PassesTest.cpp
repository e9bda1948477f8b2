// The passes over a tree: arrangement, attach and detach, dirty collection, painting, hit tests
// and shapes.
#include "TesselFixture.h"

#include "QV/Tessel/Orientation.h"

namespace tessel_test {
namespace {

using PassesTest = TesselTest;

// A container that lines up its children in its layout.
class Row : public TestWidget {
public:
    // Spacing is the gap left between neighbouring children along the orientation.
    Row(int orientation, std::int32_t spacing) : orientation_(orientation), spacing_(spacing) {}
    void layout() override { arrangeChildren(orientation_, spacing_); }

private:
    int orientation_;
    std::int32_t spacing_;
};

// One arrangement: the row's orientation, spacing and margins, each child's starting size, and
// each child's expected position and size after a tick.
struct tArrangeCase {
    int orientation;
    std::int32_t spacing;
    tMargins margins;
    std::vector<tSize> children;
    std::vector<tPoint> positions;
    std::vector<tSize> sizes;
};

TEST_F(PassesTest, ArrangeChildrenAlongEachOrientation) {
    // Left to right with margins 1, 2, 3, 4: children get the inner height 100 - 2 - 4 = 94, and
    // the second starts at 10 + 2 = 12. Right to left: the inner width is 100 - 6 - 4 = 90, so a
    // 40-wide child starts at x = 50. Bottom to top: y = 100 - 10 = 90, then 90 - 5 - 20 = 65.
    const tArrangeCase cases[] = {
        // left to right: children stretched to the inner height
        {LeftToRight, 2, {1, 2, 3, 4}, {{10, 5}, {20, 5}}, {{0, 0}, {12, 0}}, {{10, 94}, {20, 94}}},
        // top to bottom with spacing 3: y = 0 and 13
        {TopToBottom, 3, {0, 0, 0, 0}, {{5, 10}, {5, 20}}, {{0, 0}, {0, 13}}, {{100, 10}, {100, 20}}},
        // right to left with margins 6 and 4: the first child's right edge at the inner edge
        {RightToLeft, 0, {6, 0, 4, 0}, {{40, 5}}, {{50, 0}}, {{40, 100}}},
        // bottom to top
        {BottomToTop, 5, {0, 0, 0, 0}, {{5, 10}, {5, 20}}, {{0, 90}, {0, 65}}, {{100, 10}, {100, 20}}},
        // an unknown orientation places nothing
        {2, 0, {0, 0, 0, 0}, {{5, 10}}, {{0, 0}}, {{5, 10}}},
    };
    for (const tArrangeCase& c : cases) {
        SCOPED_TRACE(c.orientation);
        TestPane pane;
        auto* row = new Row(c.orientation, c.spacing);
        row->setMargins(c.margins.left, c.margins.top, c.margins.right, c.margins.bottom);
        pane.setSize({100, 100});
        pane.setRootWidget(row, u"row", true);
        std::vector<TestWidget*> kids;
        for (const tSize& s : c.children) kids.push_back(child(*row, s.width, s.height));
        // One tick runs the row's layout, which places every child.
        tick(pane);
        for (std::size_t i = 0; i < kids.size(); ++i) {
            EXPECT_EQ(kids[i]->getPosition().x, c.positions[i].x) << i;
            EXPECT_EQ(kids[i]->getPosition().y, c.positions[i].y) << i;
            EXPECT_EQ(kids[i]->getSize().width, c.sizes[i].width) << i;
            EXPECT_EQ(kids[i]->getSize().height, c.sizes[i].height) << i;
        }
    }
}

TEST_F(PassesTest, FloatingAndHiddenChildrenTakeNoPlaceButUndrawnOnesDo) {
    TestPane pane;
    auto* row = new Row(LeftToRight, 0);
    pane.setSize({100, 20});
    pane.setRootWidget(row, u"row", true);
    auto* floating = child(*row, 7, 7);
    // A floating child keeps the position and size it was given and takes no place in the line.
    floating->setFlag(Widget::Floating, true);
    floating->setPosition({50, 3});
    auto* hidden = child(*row, 10, 5);
    hidden->setVisible(false);
    auto* undrawn = child(*row, 10, 5);
    undrawn->setDrawn(false);
    auto* last = child(*row, 10, 5);
    tick(pane);
    EXPECT_EQ(floating->getPosition().x, 50);
    EXPECT_EQ(floating->getSize().height, 7);
    // An undrawn child still takes the first 10 pixels, so the last child starts at x = 10. The
    // hidden one takes none.
    EXPECT_EQ(undrawn->getPosition().x, 0);
    EXPECT_EQ(last->getPosition().x, 10);
    RecordingCanvas canvas;
    GP::Region all;
    pane.paint(canvas, all);
    const std::vector<std::pair<std::int32_t, std::int32_t>> painted{{0, 0}, {50, 3}, {10, 0}};
    // Paint origins in order. The hidden child is not painted either.
    EXPECT_EQ(canvas.origins, painted) << "the root, the floating child and the last; not the undrawn one";
}

TEST_F(PassesTest, TheRootSitsAtTheOriginWhateverItsPosition) {
    TestPane pane;
    auto* root = new TestWidget;
    root->setPosition({30, 40});
    pane.setSize({50, 50});
    pane.setRootWidget(root, u"root", true);
    auto* c = child(*root, 10, 10);
    c->setPosition({5, 6});
    // The root's own position (30, 40) is ignored. Its margins still shift its children: (2, 3) +
    // (5, 6) = (7, 9).
    root->setMargins(2, 3, 0, 0);
    tick(pane);
    EXPECT_EQ(root->getAbsolutePosition().x, 0);
    EXPECT_EQ(root->getAbsolutePosition().y, 0);
    EXPECT_EQ(c->getAbsolutePosition().x, 7);
    EXPECT_EQ(c->getAbsolutePosition().y, 9);
    EXPECT_EQ(c->getVisibleRect(), (GP::Rect{7, 9, 17, 19}));
}

TEST_F(PassesTest, DirtyCollectionRepaintsOnlyWhatChanged) {
    TestPane pane;
    auto* root = new TestWidget;
    pane.setSize({200, 100});
    pane.setRootWidget(root, u"root", true);
    auto* a = child(*root, 10, 10);
    auto* b = child(*root, 10, 10);
    b->setPosition({50, 0});
    tick(pane);
    // The first tick repaints the new tree. A second tick with no change finds nothing dirty.
    EXPECT_TRUE(tick(pane).empty()) << "an unchanged tree repaints nothing";

    a->invalidate();
    EXPECT_EQ(tick(pane), (std::vector<GP::Rect>{{0, 0, 10, 10}}));

    // b covered x 50..60 and y 0..10. At (60, 20) it covers x 60..70 and y 20..30, so both areas
    // are repainted.
    b->setPosition({60, 20});  // old and new areas
    const auto rects = tick(pane);
    GP::Region expected;
    expected.addRect({50, 0, 60, 10});
    expected.addRect({60, 20, 70, 30});
    EXPECT_EQ(rects, rectsOf(expected));
}

TEST_F(PassesTest, ALayoutThatChangesNoVisibleRectangleRepaintsNothing) {
    TestPane pane;
    auto* root = new TestWidget;
    pane.setSize({100, 100});
    pane.setRootWidget(root, u"root", true);
    auto* a = child(*root, 10, 10);
    auto* b = child(*a, 4, 4);
    // a sits at (0, 0), so b's local positions are also its pane positions.
    a->onLayout = [b](TestWidget&) { b->setPosition({1, 1}); };  // the same place every time
    tick(pane);
    tick(pane);
    const int before = a->layouts;
    a->requestLayout();
    // The requested layout runs, but b ends where it was, so nothing is repainted.
    EXPECT_TRUE(tick(pane).empty());
    EXPECT_EQ(a->layouts, before + 1);

    a->onLayout = [b](TestWidget&) { b->setPosition({5, 5}); };
    a->requestLayout();
    GP::Region expected;
    // b is 4 x 4: its old area (1, 1)–(5, 5) and its new area (5, 5)–(9, 9).
    expected.addRect({1, 1, 5, 5});
    expected.addRect({5, 5, 9, 9});
    EXPECT_EQ(tick(pane), rectsOf(expected)) << "a layout that moves a child repaints its old and new areas";
}

TEST_F(PassesTest, PaintingGoesBeforeAndAfterChildrenInListOrder) {
    TestPane pane;
    auto* root = new TestWidget;
    pane.setSize({100, 100});
    pane.setRootWidget(root, u"root", true);
    root->setFlag(Widget::PaintAfterChildren, true);  // both passes
    auto* a = child(*root, 10, 10);
    a->setPosition({1, 1});
    auto* b = child(*root, 10, 10);
    b->setPosition({20, 1});
    // At (80, 80) this child lies outside the 40 x 40 paint region below and is skipped.
    auto* outside = child(*root, 10, 10);
    outside->setPosition({80, 80});
    tick(pane);
    std::vector<std::uint32_t> rootPasses;
    root->paintHook = [&](TestWidget&, PaintContext& c) { rootPasses.push_back(c.pass); };
    RecordingCanvas canvas;
    GP::Region region;
    region.setRect({0, 0, 40, 40});
    pane.paint(canvas, region);
    // The root paints at (0, 0) before and after its children. a and b paint in between, in the
    // order they were added.
    const std::vector<std::pair<std::int32_t, std::int32_t>> expected{{0, 0}, {1, 1}, {20, 1}, {0, 0}};
    EXPECT_EQ(canvas.origins, expected);
    EXPECT_EQ(rootPasses, (std::vector<std::uint32_t>{PaintContext::BeforeChildren, PaintContext::AfterChildren}));

    RecordingCanvas none;
    GP::Region empty;
    root->paintTree(none, empty);
    // paintTree always paints the root in both passes, but it skips children outside the region.
    EXPECT_EQ(none.origins.size(), 2u) << "the root itself; its children lie outside an empty region";
    RecordingCanvas whole;
    pane.paint(whole, empty);  // the pane turns an empty region into the whole root
    // Given an empty region, the pane paints the whole root: its two passes plus all three
    // children, 5 origins.
    EXPECT_EQ(whole.origins.size(), 5u);
}

TEST_F(PassesTest, HitTestPrefersTheLastChildAndSkipsDisabledSubtrees) {
    TestPane pane;
    auto* root = new TestWidget;
    pane.setSize({100, 100});
    pane.setRootWidget(root, u"root", true);
    auto* under = child(*root, 50, 50);
    // over is added after under and covers the same 50 x 50 area, so it is tried first.
    auto* over = child(*root, 50, 50);
    auto* inner = child(*over, 10, 10);
    tick(pane);
    // inner sits at (0, 0) inside over and is 10 x 10, so (5, 5) finds it. (20, 20) lies only in
    // over.
    EXPECT_EQ(root->hitTest({5, 5}), inner);
    EXPECT_EQ(root->hitTest({20, 20}), over);
    // (50, 5) is just past the right edge of both children, so it lands on the root.
    EXPECT_EQ(root->hitTest({50, 5}), root) << "right edge exclusive";
    over->setEnabled(false);
    tick(pane);
    // With over disabled, its whole subtree is skipped, including inner, so under gets the point.
    EXPECT_EQ(root->hitTest({5, 5}), under);
    // (100, 5) is outside the 100-wide root, so nothing is hit.
    EXPECT_EQ(root->hitTest({100, 5}), nullptr);
}

TEST_F(PassesTest, ShapesAreTheUnionOfTheChildrensShapes) {
    TestPane pane;
    auto* root = new TestWidget;
    pane.setSize({100, 100});
    pane.setRootWidget(root, u"root", true);
    auto* a = child(*root, 10, 10);
    a->setFlag(Widget::ShapeIsRect, true);
    auto* b = child(*root, 20, 20);
    b->setPosition({30, 30});
    b->setMargins(5, 5, 5, 5);
    // b at (30, 30) is 20 x 20 with 5-pixel margins, so its inner rectangle is (35, 35)–(45, 45).
    b->setFlag(Widget::ShapeIsInnerRect, true);
    auto* plain = child(*root, 10, 10);
    plain->setPosition({70, 70});
    tick(pane);
    GP::Region shape;
    EXPECT_TRUE(root->getShape(shape));
    GP::Region expected;
    expected.addRect({0, 0, 10, 10});
    expected.addRect({35, 35, 45, 45});
    EXPECT_EQ(rectsOf(shape), rectsOf(expected));
    GP::Region none;
    // A widget with neither shape flag gives no shape, so getShape returns false and plain adds
    // nothing to the root's shape.
    EXPECT_FALSE(plain->getShape(none));
}

TEST_F(PassesTest, HidingMovesTheFocusUpAndShowingAttachesAgain) {
    TestPane pane;
    auto* root = new TestWidget(&log, "root");
    pane.setSize({100, 100});
    pane.setRootWidget(root, u"root", true);
    auto* panel = child(*root, 50, 50, "panel");
    panel->setFlag(Widget::Focusable, true);
    auto* box = child(*panel, 20, 20, "box");
    auto* inner = child(*box, 5, 5, "inner");
    inner->setFlag(Widget::Focusable, true);
    inner->setFlag(Widget::AcceptsKeyInput, true);
    tick(pane);
    pane.setInputWidget(inner);
    ASSERT_EQ(pane.getFocusedWidget(), inner);
    log.clear();
    box->setVisible(false);
    tick(pane);
    // Hiding box takes focus up to panel, the nearest focusable ancestor above inner. It also
    // clears the input widget and detaches box and inner.
    EXPECT_EQ(pane.getFocusedWidget(), panel);
    EXPECT_EQ(pane.getInputWidget(), nullptr);
    EXPECT_FALSE(box->hasFlag(Widget::Attached));
    EXPECT_FALSE(inner->hasFlag(Widget::Attached));
    log.clear();
    box->setVisible(true);
    tick(pane);
    // Showing again logs each widget shown then attached, the parent before its child.
    EXPECT_EQ(log, (std::vector<std::string>{"box:shown", "box:attached", "inner:shown", "inner:attached"}));
}

}  // namespace
}  // namespace tessel_test

namespace tessel_test {
namespace {

// Asks to repaint only a strip of itself.
class StripWidget : public TestWidget {
public:
    // Reports only the 5 x 1 strip at its top-left corner as dirty, in its own coordinates.
    eDirtyAnswer getDirtyRegion(GP::Region& region, std::uint32_t) override {
        region.setRect({0, 0, 5, 1});
        return PartDirty;
    }
};

TEST_F(PassesTest, APartialDirtyAnswerStillRepaintsWhereAFloatingChildWas) {
    TestPane pane;
    auto* root = new TestWidget;
    pane.setSize({100, 100});
    pane.setRootWidget(root, u"root", true);
    auto* strip = new StripWidget;
    strip->setSize({60, 60});
    root->addChild(strip, u"strip", true);
    // The floating child is inside the strip widget, so its move falls outside the strip it
    // reports.
    auto* floating = child(*strip, 10, 10);
    floating->setFlag(Widget::Floating, true);
    floating->setPosition({20, 20});
    tick(pane);
    floating->setPosition({40, 40});
    GP::Region expected;
    expected.addRect({0, 0, 5, 1});
    expected.addRect({20, 20, 30, 30});  // the old pixels
    expected.addRect({40, 40, 50, 50});
    // The repaint covers the strip plus the floating child's old area (20, 20)–(30, 30) and new
    // area (40, 40)–(50, 50).
    EXPECT_EQ(tick(pane), rectsOf(expected));
}

TEST_F(PassesTest, AHitTestRightAfterSetRootWidgetFindsChildrenAnywhereInThePane) {
    TestPane pane;
    pane.setSize({300, 300});
    auto* root = new TestWidget;
    auto* far = child(*root, 20, 20);
    far->setPosition({250, 250});
    // No tick runs after setRootWidget.
    pane.setRootWidget(root, u"root", true);
    // setRootWidget alone gives far its absolute rectangle, so a hit test at (255, 255), five
    // pixels into far, finds it.
    EXPECT_EQ(far->getVisibleRect(), (GP::Rect{250, 250, 270, 270}));
    EXPECT_EQ(root->hitTest({255, 255}), far);
}

}  // namespace
}  // namespace tessel_test
