// Sliders, grips and scroll bars: the thumb arithmetic (64-bit), dragging within the move
// borders, paging towards the pointer with its repeat, the wheel, and the scroll bar's buttons,
// visibility and forwarding.
#include "TesselFixture.h"

#include "QV/Tessel/Scrollbar.h"

#include <climits>
#include <cmath>

namespace tessel_test {
namespace {


class ScrollbarTest : public TesselTest {
protected:
    void SetUp() override {
        TesselTest::SetUp();
        pane.setSize({200, 200});
        root = new TestWidget(&log, "root");
        pane.setRootWidget(root, u"root", true);
    }
    // The tree goes before the library, whose region store it uses.
    void TearDown() override {
        pane.setRootWidget(nullptr, u"", false);
        TesselTest::TearDown();
    }
    // A slider of the size at (0, 0); its thumb is placed by the next tick.
    Slider* addSlider(eAxis axis, std::int32_t total, std::int32_t page, tSize size) {
        auto* slider = (new Slider)->init(axis, total, page, "slider");
        root->addChild(slider, u"slider", true);
        slider->setSize(size);
        slider->onValueChanged = [this](std::int32_t position, float relative) {
            values.emplace_back(position, relative);
        };
        tick(pane);
        return slider;
    }
    bool send(int event, const UIA::MouseEventData& data) {
        UIA::MouseEventData copy = data;
        return pane.handleEvent(event, &copy, 0);
    }
    void windowTick() {
        pane.onTimerTick();
        tick(pane);
    }
    static std::int32_t thumbTop(const Slider& s) { return s.getThumb()->getPosition().y; }

    TestPane pane;
    TestWidget* root = nullptr;
    std::vector<std::pair<std::int32_t, float>> values;
};

TEST_F(ScrollbarTest, TheThumbLengthAndOffsetFollowPageAndPositionIn64Bits) {
    // A track of 100; the thumb is at least 18 long (the default minimum size).
    const struct {
        eAxis axis;
        std::int32_t total, page, position;
        std::int32_t length, offset;
        bool enabled;
    } cases[] = {
        {VerticalAxis, 10, 4, 3, 40, 30, true},
        {HorizontalAxis, 10, 4, 3, 40, 30, true},
        {VerticalAxis, 0, 1, 0, 100, 0, false},  // nothing to scroll: the whole track
        {VerticalAxis, 5, 10, 0, 200, 0, false},  // a page beyond the total
        {VerticalAxis, 1000, 1, 500, 18, 82 * 500 / 999, true},
        {VerticalAxis, 2000000000, 1000000000, 1000000000, 50, 50, true},
        {VerticalAxis, INT32_MAX, 1, INT32_MAX - 1, 18, 82, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.total) + "/" + std::to_string(c.page));
        const bool horizontal = c.axis == HorizontalAxis;
        Slider* s = addSlider(c.axis, c.total, c.page, horizontal ? tSize{100, 20} : tSize{20, 100});
        s->setPositionAndPlace(c.position, Silently);
        tick(pane);
        const Grip* thumb = s->getThumb();
        EXPECT_EQ(s->getPosition(), c.position);
        EXPECT_EQ(horizontal ? thumb->getSize().width : thumb->getSize().height, c.length);
        EXPECT_EQ(horizontal ? thumb->getSize().height : thumb->getSize().width, 20) << "across: the inner width";
        EXPECT_EQ(horizontal ? thumb->getPosition().x : thumb->getPosition().y, c.offset);
        EXPECT_EQ(s->isEnabled(), c.enabled);
        delete s;
    }
}

TEST_F(ScrollbarTest, TheRelativePositionIsFiniteForEveryTotal) {
    Slider* s = addSlider(VerticalAxis, 10, 1, {20, 100});
    const struct {
        std::int32_t total, page, before;
        std::pair<std::int32_t, float> reported;
    } cases[] = {
        {10, 1, 9, {9, 1.0f}},  // the setPosition before the range reports this one
        {1, 1, 9, {0, 0.0f}},   // a divisor total - 1 of 0
        {0, 1, 9, {0, 0.0f}},
        {5, 10, 3, {0, 0.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.total);
        s->setRange(10, 1, Silently);
        s->setPosition(c.before, Silently);
        values.clear();
        if (c.total == 10) {
            s->setPosition(0, Silently);
            s->setPosition(c.before, Notify);
        } else {
            s->setRange(c.total, c.page, Notify);
        }
        ASSERT_EQ(values.size(), 1u);
        EXPECT_EQ(values[0].first, c.reported.first);
        EXPECT_TRUE(std::isfinite(values[0].second));
        EXPECT_EQ(values[0].second, c.reported.second);
    }
    s->setRange(10, 4, Silently);
    s->setPosition(3, Silently);
    values.clear();
    s->setRange(5, 10, Silently);
    EXPECT_EQ(s->getPosition(), 0);
    EXPECT_TRUE(values.empty()) << "silently";
    EXPECT_FALSE(s->isEnabled());
}

TEST_F(ScrollbarTest, DraggingTheThumbSetsThePositionAndTheReleasePlacesItExactly) {
    Slider* s = addSlider(VerticalAxis, 10, 4, {20, 100});
    int thumbMoves = 0;
    s->onThumbMoved = [&] { ++thumbMoves; };
    s->setPositionAndPlace(3, Silently);
    tick(pane);
    ASSERT_EQ(thumbTop(*s), 30);
    thumbMoves = 0;
    send(kButton, mouseAt(10, 35, 1, 1));
    EXPECT_EQ(pane.getPressedWidget(), s->getThumb());
    send(kDrag, mouseAt(10, 36));
    EXPECT_EQ(thumbTop(*s), 31);
    EXPECT_EQ(s->getPosition(), 3) << "31 x 6 / 60 truncates to 3";
    EXPECT_EQ(thumbMoves, 1);
    send(kButton, mouseAt(10, 36, 1, 2));
    EXPECT_EQ(thumbTop(*s), 30) << "the release puts it back where 3 belongs";
    EXPECT_TRUE(values.empty());

    send(kButton, mouseAt(10, 35, 1, 1));
    send(kDrag, mouseAt(10, 45));
    EXPECT_EQ(s->getPosition(), 4);
    send(kDrag, mouseAt(10, 500));
    EXPECT_EQ(thumbTop(*s), 60) << "kept inside the track";
    EXPECT_EQ(s->getPosition(), 6);
    send(kButton, mouseAt(10, 500, 1, 2));
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].first, 4);
    EXPECT_FLOAT_EQ(values[0].second, 4.0f / 9.0f);
    EXPECT_EQ(values[1].first, 6);
}

TEST_F(ScrollbarTest, MoveBordersKeepTheThumbOffTheEdgesAndCannotInvertTheTrack) {
    style->addInt("", "move-border", 2);
    Slider* s = addSlider(VerticalAxis, 10, 4, {20, 50});
    Grip* thumb = s->getThumb();
    EXPECT_EQ(thumb->getMoveBorders(), (tMargins{2, 2, 2, 2}));
    const std::int32_t length = thumb->getSize().height;
    EXPECT_EQ(length, 4 * 46 / 10 < 18 ? 18 : 4 * 46 / 10);
    EXPECT_EQ(thumbTop(*s), 2);
    // Pressing the label drags the grip it decorates.
    GripLabel* label = thumb->getLabel();
    label->setSize({10, 6});
    tick(pane);
    const tPoint labelAt = label->getAbsolutePosition();
    EXPECT_EQ(labelAt.y, 2 + (length - 6) / 2) << "centred";
    send(kButton, mouseAt(labelAt.x + 1, labelAt.y + 1, 1, 1));
    EXPECT_EQ(pane.getPressedWidget(), label);
    send(kDrag, mouseAt(labelAt.x + 1, 500));
    EXPECT_EQ(thumbTop(*s), 48 - length);
    send(kDrag, mouseAt(labelAt.x + 1, -500));
    EXPECT_EQ(thumbTop(*s), 2);
    send(kButton, mouseAt(labelAt.x + 1, -500, 1, 2));

    // Borders wider than the slider leave a track of length 0 at the top border.
    style->rules.clear();
    style->addInt("", "move-border-top", 40);
    style->addInt("", "move-border-bottom", 40);
    s->invalidateStyle();
    tick(pane);
    EXPECT_EQ(thumb->getTrack(), (GP::Rect{2, 40, 18, 40}));
    EXPECT_EQ(thumbTop(*s), 40);
    send(kButton, mouseAt(5, 41, 1, 1));
    send(kDrag, mouseAt(5, 100));
    EXPECT_EQ(thumbTop(*s), 40);
    send(kDrag, mouseAt(5, 0));
    EXPECT_EQ(thumbTop(*s), 40);
    EXPECT_EQ(s->getPosition(), 0);
    send(kButton, mouseAt(5, 0, 1, 2));
}

TEST_F(ScrollbarTest, HoldingTheTrackPagesAtOnceAfterFiveTicksThenEveryTickUntilTheThumbCoversThePointer) {
    Slider* s = addSlider(VerticalAxis, 100, 10, {20, 100});  // an 18-long thumb at 82 x position / 90
    send(kButton, mouseAt(10, 95, 1, 1));
    EXPECT_EQ(s->getPosition(), 10);
    // Tick by tick: the positions after each tick.
    const std::int32_t expected[] = {10, 10, 10, 10, 20, 30, 40, 50, 60, 70, 80, 90, 90, 90};
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        windowTick();
        EXPECT_EQ(s->getPosition(), expected[i]) << "tick " << i + 1;
    }
    EXPECT_EQ(thumbTop(*s), 82);
    // Moving the pointer while holding moves where it stops.
    send(kDrag, mouseAt(10, 5));
    windowTick();
    EXPECT_EQ(s->getPosition(), 80);
    windowTick();
    EXPECT_EQ(s->getPosition(), 70);
    send(kButton, mouseAt(10, 5, 1, 2));
    windowTick();
    windowTick();
    EXPECT_EQ(s->getPosition(), 70) << "the release ends the paging";

    // A press on the thumb's own line drags it; nothing pages and no timer is armed.
    const std::int32_t top = thumbTop(*s);
    values.clear();
    send(kButton, mouseAt(10, top + 1, 1, 1));
    EXPECT_EQ(pane.getPressedWidget(), s->getThumb());
    for (int i = 0; i < 8; ++i) windowTick();
    EXPECT_TRUE(values.empty());
    EXPECT_EQ(pane.getTimer(s), 0);
    send(kButton, mouseAt(10, top + 1, 1, 2));
}

// The thumb sits inside the slider's margins, so where the pointer is against it is measured
// there too: a press in the margin's width before the thumb pages back, and a held press stops
// once the thumb as drawn covers the pointer.
TEST_F(ScrollbarTest, PagingTowardsThePointerMeasuresTheThumbWhereItIsDrawnInsideTheMargins) {
    style->addInt("slider", "margin-left", 10);
    style->addInt("slider", "margin-top", 10);
    style->addInt("slider", "margin-right", 4);
    style->addInt("slider", "margin-bottom", 4);
    // A track of 86 with an 18-long thumb: at position 40 it covers 30..48 of the track, that
    // is 40..58 of the slider; at 50 it covers 47..65 of the slider, at 60 55..73.
    const struct {
        eAxis axis;
        std::int32_t pointer;   // along the axis, in the slider
        std::int32_t expected;  // position after the press and a held second
    } cases[] = {
        {VerticalAxis, 35, 30},   // before the thumb as drawn, within the margin's width of it
        {VerticalAxis, 39, 30},
        {VerticalAxis, 60, 50},   // after it: one page, which brings the thumb over the pointer
        {VerticalAxis, 65, 50},
        {VerticalAxis, 66, 60},
        {HorizontalAxis, 35, 30},
        {HorizontalAxis, 60, 50},
    };
    for (const auto& c : cases) {
        const bool vertical = c.axis == VerticalAxis;
        Slider* s = addSlider(c.axis, 100, 10, vertical ? tSize{30, 100} : tSize{100, 30});
        s->setPositionAndPlace(40, Silently);
        tick(pane);
        const std::int32_t across = 15;
        send(kButton, vertical ? mouseAt(across, c.pointer, 1, 1) : mouseAt(c.pointer, across, 1, 1));
        ASSERT_EQ(pane.getPressedWidget(), s) << c.pointer;
        for (int i = 0; i < 30; ++i) windowTick();
        EXPECT_EQ(s->getPosition(), c.expected) << (vertical ? "vertical " : "horizontal ") << c.pointer;
        send(kButton, vertical ? mouseAt(across, c.pointer, 1, 2) : mouseAt(c.pointer, across, 1, 2));
        delete s;
    }
}

TEST_F(ScrollbarTest, TheWheelMovesASliderOnlyOnItsOwnAxis) {
    Slider* vertical = addSlider(VerticalAxis, 100, 10, {20, 100});
    vertical->setStep(3);
    send(kWheel, mouseAt(10, 50, -240, 1));  // two notches towards the user
    EXPECT_EQ(vertical->getPosition(), 6);
    send(kWheel, mouseAt(10, 50, -120, 0));  // with Shift
    EXPECT_EQ(vertical->getPosition(), 6);
    send(kWheel, mouseAt(10, 50, 120 * 5, 1));
    EXPECT_EQ(vertical->getPosition(), 0);
    delete vertical;
    Slider* horizontal = addSlider(HorizontalAxis, 100, 10, {100, 20});
    send(kWheel, mouseAt(50, 10, -120, 1));
    EXPECT_EQ(horizontal->getPosition(), 0);
    send(kWheel, mouseAt(50, 10, -120, 0));
    EXPECT_EQ(horizontal->getPosition(), 1);
}

class ScrollbarBarTest : public ScrollbarTest {
protected:
    // A vertical scroll bar 20 x 100 at (0, 0): buttons 18 high at 0 and 82, the slider between.
    Scrollbar* addScrollbar(std::int32_t total, std::int32_t page) {
        auto* bar = (new Scrollbar)->init(VerticalAxis, total, page, "scroll");
        root->addChild(bar, u"scroll", true);
        bar->setSize({20, 100});
        bar->onValueChanged = [this](std::int32_t position) { values.emplace_back(position, 0.0f); };
        tick(pane);
        return bar;
    }
    std::vector<std::int32_t> positions() {
        std::vector<std::int32_t> result;
        for (const auto& v : values) result.push_back(v.first);
        values.clear();
        return result;
    }
};

TEST_F(ScrollbarBarTest, ButtonsScrollAndRepeatWhileHeld) {
    Scrollbar* bar = addScrollbar(50, 10);
    ASSERT_EQ(bar->getChildCount(), 3);
    EXPECT_EQ(bar->getChild(0)->getId(), u"dec");
    EXPECT_EQ(bar->getChild(1)->getId(), u"value");
    EXPECT_EQ(bar->getChild(2)->getId(), u"inc");
    EXPECT_EQ(bar->getMinSize().height, 18 + 18 + 18);
    EXPECT_EQ(bar->getSlider()->getSize().height, 64) << "the slider takes the room the buttons leave";
    EXPECT_EQ(bar->getIncrementButton()->getPosition().y, 82);

    send(kButton, mouseAt(10, 90, 1, 1));
    EXPECT_EQ(positions(), std::vector<std::int32_t>{1});
    for (int i = 0; i < 4; ++i) windowTick();
    EXPECT_TRUE(positions().empty());
    for (int i = 0; i < 3; ++i) windowTick();
    EXPECT_EQ(positions(), (std::vector<std::int32_t>{2, 3, 4}));
    send(kButton, mouseAt(10, 90, 1, 2));
    windowTick();
    EXPECT_TRUE(positions().empty());
    send(kButton, mouseAt(10, 5, 1, 1));
    send(kButton, mouseAt(10, 5, 1, 2));
    EXPECT_EQ(positions(), std::vector<std::int32_t>{3});
    EXPECT_EQ(bar->getMaxPosition(), 40);

    // The wheel over any part scrolls the bar; with Shift it does not.
    send(kWheel, mouseAt(10, 5, -120, 1));
    send(kWheel, mouseAt(10, 50, -240, 1));
    send(kWheel, mouseAt(10, 50, -240, 0));
    EXPECT_EQ(positions(), (std::vector<std::int32_t>{4, 6}));
}

TEST_F(ScrollbarBarTest, EnsureVisibleScrollsTheLeast) {
    Scrollbar* bar = addScrollbar(100, 10);
    bar->setPosition(20, Silently);
    const struct {
        std::int32_t index, position;
    } cases[] = {{-1, 20}, {20, 20}, {29, 20}, {30, 21}, {5, 5}, {99, 90}, {1000, 90}};
    for (const auto& c : cases) {
        bar->ensureVisible(c.index);
        EXPECT_EQ(bar->getPosition(), c.position) << c.index;
    }
}

TEST_F(ScrollbarBarTest, AutoHideHidesTheBarWhileThereIsNothingToScroll) {
    Scrollbar* bar = addScrollbar(50, 10);
    bar->setPosition(3, Silently);
    bar->setAutoHide(true);
    EXPECT_TRUE(bar->isVisible());
    bar->setRange(5, 10);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(bar->getPosition(), 0);
    EXPECT_EQ(positions(), std::vector<std::int32_t>{0});
    EXPECT_FALSE(bar->getSlider()->isEnabled());
    bar->setRange(30, 10);
    EXPECT_TRUE(bar->isVisible());
    bar->setAutoHide(false);
    bar->setRange(5, 10);
    EXPECT_TRUE(bar->isVisible()) << "without auto-hide only the slider is disabled";
    EXPECT_TRUE(bar->getDecrementButton()->isVisible());
}

TEST_F(ScrollbarBarTest, ThumbPressAndReleaseAreForwarded) {
    Scrollbar* bar = addScrollbar(50, 10);
    int pressed = 0;
    int released = 0;
    bar->onThumbPressed = [&](const UIA::MouseEventData&) { ++pressed; };
    bar->onReleased = [&](const UIA::MouseEventData&) { ++released; };
    const tPoint thumb = bar->getSlider()->getThumb()->getAbsolutePosition();
    send(kButton, mouseAt(thumb.x + 2, thumb.y + 2, 1, 1));
    send(kButton, mouseAt(thumb.x + 2, thumb.y + 2, 1, 2));
    EXPECT_EQ(pressed, 1);
    EXPECT_EQ(released, 0) << "the slider's release, not the thumb's";
    send(kButton, mouseAt(10, 75, 1, 1));  // the track below the thumb
    send(kButton, mouseAt(10, 75, 1, 2));
    EXPECT_EQ(released, 1);
}

}  // namespace
}  // namespace tessel_test
