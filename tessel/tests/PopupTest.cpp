// Pop-ups: placement next to an anchor and inside the pane, fitting to the children, and the
// outside-press filter that closes them.
#include "TesselFixture.h"

#include "QV/Tessel/HelpManager.h"
#include "QV/Tessel/Popup.h"

namespace tessel_test {
namespace {


// Each case checks only the top-left corner on a 200 x 100 pane. In "below: too low", the anchor's
// bottom 90 plus the height 50 passes 100, so the pop-up goes above: 70 - 50 = 20. In "below: too
// far right", 170 + 60 passes 200, so x is pulled back to 200 - 60 = 140. In "right of: no room
// right", x = 130 - 60 = 70.
TEST(PopupPlacementTest, KeepsThePopupInsideThePane) {
    const tSize pane{200, 100};
    const GP::Rect button{40, 20, 100, 40};
    struct tCase {
        const char* what;
        GP::Rect anchor;
        tSize size;
        Popup::ePlacement placement;
        tPoint expected;
    };
    const tCase cases[] = {
        {"below fits", button, {60, 50}, Popup::Below, {40, 40}},
        {"below: too low, opens above", {40, 70, 100, 90}, {60, 50}, Popup::Below, {40, 20}},
        {"below: fits neither side, as much room above", {40, 40, 100, 60}, {60, 50}, Popup::Below, {40, 60}},
        {"below: fits neither side, more room below", {40, 30, 100, 50}, {60, 60}, Popup::Below, {40, 50}},
        {"below: too far right", {170, 20, 190, 40}, {60, 50}, Popup::Below, {140, 40}},
        {"below: wider than the pane", button, {250, 50}, Popup::Below, {0, 40}},
        {"right of fits", button, {60, 30}, Popup::RightOf, {100, 20}},
        {"right of: no room right, opens left", {130, 20, 190, 40}, {60, 30}, Popup::RightOf, {70, 20}},
        {"right of: fits neither side", {50, 20, 180, 40}, {60, 30}, Popup::RightOf, {0, 20}},
        {"right of: too low", {100, 80, 120, 100}, {60, 30}, Popup::RightOf, {120, 70}},
        {"at fits", {10, 10, 10, 10}, {60, 30}, Popup::At, {10, 10}},
        {"at: too low, ends at the point", {10, 90, 10, 90}, {60, 30}, Popup::At, {10, 60}},
        {"at: top equals the height", {10, 80, 10, 80}, {60, 80}, Popup::At, {10, 20}},
        {"at: taller than the pane", {10, 80, 10, 80}, {60, 120}, Popup::At, {10, 0}},
        {"at: too far right", {180, 10, 180, 10}, {60, 30}, Popup::At, {140, 10}},
    };
    for (const tCase& c : cases) {
        const tPoint p = Popup::computePlacement(c.anchor, c.size, pane, c.placement);
        EXPECT_EQ(p.x, c.expected.x) << c.what;
        EXPECT_EQ(p.y, c.expected.y) << c.what;
    }
}

// Counts its own destructor runs into an int owned by the fixture. This lets a test tell whether
// closing deleted or kept the pop-up, and that it was deleted exactly once.
class CountedPopup : public Popup {
public:
    CountedPopup(eOnClose onClose, int* deleted) : Popup(onClose), deleted_(deleted) {}
    ~CountedPopup() override { ++*deleted_; }

private:
    // Not owned: it points at the fixture's counter, which must outlive the pop-up.
    int* deleted_;
};

// The child "under" covers the whole root and takes presses and the wheel, so any event that gets
// past a pop-up shows up as under's.
class PopupTest : public TesselTest {
protected:
    void SetUp() override {
        TesselTest::SetUp();
        pane.setSize({200, 100});
        root = new TestWidget(&log, "root");
        pane.setRootWidget(root, u"root", true);
        under = child(*root, 200, 100, "under");
        under->setFlag(Widget::AcceptsLeftButton, true);
        under->takesWheel = true;
        // Settles layout and hover before each test sends events.
        tick(pane);
    }
    // The tree goes while the library (and its region pool) is still there.
    void TearDown() override {
        pane.setRootWidget(nullptr, u"", false);
        TesselTest::TearDown();
    }
    // A pop-up with one 60 x 50 child "item" and margins 2.
    CountedPopup* make(Popup::eOnClose onClose) {
        // init comes before the child is added. With margins 2 the fitted size is 60 + 4 by 50 +
        // 4, that is 64 x 54.
        auto* p = new CountedPopup(onClose, &deleted);
        p->init(nullptr);
        p->setMargins(2, 2, 2, 2);
        item = child(*p, 60, 50, "item");
        item->setFlag(Widget::AcceptsLeftButton, true);
        return p;
    }
    // Returns whether the pane handled the event, which is how the filter's swallowing is seen.
    // Unlike the menu tests, there is no tick afterwards.
    bool send(int event, const UIA::MouseEventData& data) {
        UIA::MouseEventData copy = data;
        return pane.handleEvent(event, &copy, 0);
    }

    TestPane pane;
    TestWidget* root = nullptr;
    TestWidget* under = nullptr;
    TestWidget* item = nullptr;
    int deleted = 0;
};

TEST_F(PopupTest, OpensAsTheRootsLastChildFittedToItsChildrenBelowTheAnchor) {
    CountedPopup* p = make(Popup::DeleteOnClose);
    p->popup(pane, {40, 10, 100, 30}, Popup::Below);
    // The pop-up is appended to the root after "under".
    EXPECT_EQ(root->getChild(root->getChildCount() - 1), p);
    EXPECT_EQ(p->getId(), u"popup");
    // The size is fitted to the children only on a tick, so it is checked after one.
    tick(pane);
    EXPECT_EQ(p->getSize().width, 64);
    EXPECT_EQ(p->getSize().height, 54);
    EXPECT_EQ(p->getRect(), (GP::Rect{40, 30, 104, 84}));

    p->popup(pane, {0, 0, 10, 10}, Popup::RightOf);
    EXPECT_EQ(p->getAnchor(), (GP::Rect{40, 10, 100, 30})) << "opening an open pop-up changes nothing";

    // Near the bottom edge it opens upwards: directly above its anchor.
    p->close();
    EXPECT_EQ(deleted, 1);
    CountedPopup* low = make(Popup::DeleteOnClose);
    // 90 + 54 passes 100, so the pop-up ends at the anchor's top instead: 70 - 54 = 16.
    low->popup(pane, {40, 70, 100, 90}, Popup::Below);
    tick(pane);
    EXPECT_EQ(low->getRect(), (GP::Rect{40, 16, 104, 70}));
    low->close();
}

// A pop-up placed below its anchor that fits on neither side is cut to the larger room beside the
// anchor and lies there, so that a press on the anchor never lands on it.
TEST_F(PopupTest, OneTooTallForEitherSideIsCutToTheLargerRoomBesideItsAnchor) {
    struct tCase {
        const char* what;
        GP::Rect anchor;
        GP::Rect expected;
    };
    // The pop-up is 54 high. For anchor 50..70 there are 50 pixels above and 30 below, so it is
    // cut to {40, 0, 104, 50}, ending at the anchor's top.
    const tCase cases[] = {
        {"as much room above as below", {40, 40, 100, 60}, {40, 60, 104, 100}},
        {"more room below", {40, 30, 100, 50}, {40, 50, 104, 100}},
        {"more room above", {40, 50, 100, 70}, {40, 0, 104, 50}},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        CountedPopup* p = make(Popup::DeleteOnClose);
        p->popup(pane, c.anchor, Popup::Below);
        tick(pane);
        EXPECT_EQ(p->getRect(), c.expected);
        GP::Rect overlap = p->getRect();
        overlap.intersect(c.anchor);
        EXPECT_TRUE(overlap.isEmpty()) << "the pop-up covers its anchor";
        // Closing deletes it, so each case starts from the same tree.
        p->close();
    }
}

// Records every onActivate call. Help is never shown or hidden.
class ActivationLog : public HelpManager {
public:
    void onActivate(std::int32_t kind, const GP::Rect* rect, std::int32_t mode) override {
        // A null rect is stored as an empty rect.
        calls.push_back({kind, rect ? *rect : GP::Rect{}, mode});
    }
    void showHelp(Widget&, const GP::String&) override {}
    void hideHelp() override {}
    struct tCall {
        std::int32_t kind;
        GP::Rect rect;
        std::int32_t mode;
    };
    std::vector<tCall> calls;
};

TEST_F(PopupTest, OpeningTellsTheHelpManager) {
    ActivationLog help;
    // Registered before the pop-up opens so that opening reports to it.
    pane.setHelpManager(&help);
    CountedPopup* p = make(Popup::DeleteOnClose);
    p->popup(pane, {40, 10, 100, 30}, Popup::RightOf);
    ASSERT_EQ(help.calls.size(), 1u);
    EXPECT_EQ(help.calls[0].kind, 1);
    EXPECT_EQ(help.calls[0].rect, (GP::Rect{40, 10, 100, 30}));
    EXPECT_EQ(help.calls[0].mode, Popup::RightOf);
    p->close();
    // Unregistered before the stack object goes.
    pane.setHelpManager(nullptr);
}

TEST_F(PopupTest, ItsSizeIsLimitedToThePane) {
    CountedPopup* p = make(Popup::DeleteOnClose);
    item->setSize({300, 40});
    p->popup(pane, {10, 10, 20, 20}, Popup::At);
    tick(pane);
    EXPECT_EQ(p->getMaxSize().width, 200);
    // The 300-wide child is capped at the pane's 200, which leaves no room to shift, so x is 0.
    // The height is 40 + 2 + 2 = 44 from the At point's y of 10.
    EXPECT_EQ(p->getRect(), (GP::Rect{0, 10, 200, 54}));
    p->close();
}

TEST_F(PopupTest, APressOutsideClosesItAndIsSwallowed) {
    CountedPopup* p = make(Popup::DeleteOnClose);
    p->popup(pane, {40, 10, 100, 30}, Popup::Below);
    tick(pane);
    log.clear();

    // Moves, the wheel and releases outside are swallowed and keep it open.
    Widget* const hovered = pane.getHoveredWidget();
    EXPECT_TRUE(send(kMove, mouseAt(150, 90)));
    EXPECT_TRUE(send(kWheel, mouseAt(150, 90, -120, 1)));
    EXPECT_TRUE(send(kButton, mouseAt(150, 90, 1, 2)));
    EXPECT_EQ(pane.getHoveredWidget(), hovered);
    EXPECT_EQ(deleted, 0);
    // Inside, events reach its widgets.
    send(kButton, mouseAt(50, 40, 1, 1));
    send(kButton, mouseAt(50, 40, 1, 2));
    EXPECT_EQ(deleted, 0);
    // Leaving the window is not swallowed.
    send(kLeave, mouseAt(-1, -1));

    // A press outside returns true and deletes the pop-up at once.
    EXPECT_TRUE(send(kButton, mouseAt(150, 90, 2, 1)));
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(root->getChildCount(), 1);
    // The matching release after the close still reaches nobody: the log below has no line from
    // "under".
    send(kButton, mouseAt(150, 90, 2, 2));
    // The last line is the leave at (-1, -1), mapped into the item's frame at (42, 32), which
    // gives -43, -33.
    const std::vector<std::string> expected{"item:mouse 100002 8,8", "item:mouse 1004 8,8", "item:mouse 100014 8,8",
                                            "item:mouse 1005 -43,-33"};
    EXPECT_EQ(log, expected) << "nothing reaches the widget under the pop-up";

    // With the pop-up gone, the same press reaches that widget again.
    send(kButton, mouseAt(150, 90, 1, 1));
    EXPECT_EQ(pane.getPressedWidget(), under);
}

TEST_F(PopupTest, AKeptPopupHidesAndOpensAgain) {
    // With KeepOnClose, the outside press hides and detaches the pop-up instead of deleting it.
    CountedPopup* p = make(Popup::KeepOnClose);
    p->popup(pane, {0, 0, 10, 10}, Popup::Below);
    tick(pane);
    send(kButton, mouseAt(150, 90, 1, 1));
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(p->getParent(), nullptr);
    EXPECT_FALSE(p->isVisible());
    p->popup(pane, {100, 0, 110, 10}, Popup::Below);
    tick(pane);
    // It reopens below the new anchor: 10 + 54 = 64 and 100 + 64 = 164.
    EXPECT_EQ(p->getRect(), (GP::Rect{100, 10, 164, 64}));
    delete p;  // an open pop-up that goes takes its filter with it
    EXPECT_EQ(deleted, 1);
    // With the filter gone, the press reaches "under".
    send(kButton, mouseAt(150, 90, 1, 1));
    EXPECT_EQ(pane.getPressedWidget(), under);
}

// A widget that deletes the pop-up it opened when it goes, as a button menu does.
class Opener : public TestWidget {
public:
    // Deletes the pop-up it opened even while the root is tearing down its children.
    ~Opener() override { delete opened; }
    Popup* opened = nullptr;
};

TEST_F(PopupTest, AWidgetDeletingTheOpenPopupItOpenedWhileTheRootGoesDeletesItOnce) {
    auto* opener = new Opener();
    root->addChild(opener, u"opener", true);
    CountedPopup* p = make(Popup::DeleteOnClose);
    opener->opened = p;
    p->popup(pane, {0, 0, 10, 10}, Popup::Below);
    tick(pane);
    ASSERT_EQ(root->getChild(root->getChildCount() - 1), p) << "an owned child of the root, after the opener";
    // The root goes with both the opener and the pop-up as owned children. The counter proves the
    // pop-up was deleted exactly once.
    pane.setRootWidget(nullptr, u"", false);
    EXPECT_EQ(deleted, 1);
}

}  // namespace
}  // namespace tessel_test
