// Buttons in their states and a scroll bar, painted from a style sheet and compared with
// reference pictures: idle, over, selected and down buttons, the thumb where the position puts it.
#include "PaintFixture.h"

#include "QV/Tessel/Bar.h"
#include "QV/Tessel/Button.h"
#include "QV/Tessel/Scrollbar.h"

namespace tessel_test {
namespace {

class WidgetStatesPictureTest : public PaintTest {
protected:
    void SetUp() override {
        // The base setup runs first, so the sheet exists before it is loaded.
        PaintTest::SetUp();
        ASSERT_TRUE(sheet().loadFromText(
            "Bar { background-color: rgb(24,24,32); spacing: 4; margin: 4; }\n"
            "Bar.column { width: 64; spacing: 4; margin: 0; }\n"
            "Button.state { height: 18; margin: 2; background-color: rgb(60,60,84); "
            "background-border-color: rgb(140,140,170); foreground-color: rgb(230,230,230); "
            "horizontal-alignment: center; }\n"
            "Button.state:down { background-color: rgb(20,20,30); foreground-color: rgb(255,200,80); }\n"
            "Button.state:over { background-color: rgb(90,90,140); }\n"
            "Button.state:selected { background-color: rgb(40,110,50); }\n"
            "Scrollbar.scroll { width: 14; spacing: 0; margin: 0; }\n"
            "Button.scroll { width: 14; height: 14; background-color: rgb(100,100,110); }\n"
            "Button.scroll:down { background-color: rgb(200,200,210); }\n"
            "Slider.scroll { background-color: rgb(44,44,48); }\n"
            "Grip { background-color: rgb(170,170,180); }\n"
            "Grip:over { background-color: rgb(210,210,220); }\n"));
        // The root bar's margins hold the 64-wide column and the 14-wide scroll bar: 4 + 64 + 4 +
        // 14 + 4 = 90 of the 96 pixels.
        pane.setSize({96, 100});
        // The root bar has no class, so only the plain Bar rule styles it.
        auto* root = (new Bar)->init(Bar::LeftToRight, nullptr);
        pane.setRootWidget(root, u"root", true);
        auto* column = (new Bar)->init(Bar::TopToBottom, "column");
        root->addChild(column, u"column", true);
        // Each text is also the button's id; the tests hover index 1, select index 2 and press
        // index 3.
        for (const char16_t* text : {u"Idle", u"Over", u"Chosen", u"Held"}) {
            auto* b = (new Button)->init(text, "state");
            column->addChild(b, text, true);
            buttons.push_back(b);
        }
        buttons[2]->setSelected(true);
        scroll = (new Scrollbar)->init(VerticalAxis, 40, 10, "scroll");
        root->addChild(scroll, u"scroll", true);
        // Moved to 15 with Silently before the first paint, so every test starts with the thumb at
        // that position.
        scroll->setPosition(15, Silently);
        // Every test starts from a pane painted whole in this state.
        paintWhole(pane);
    }
    void TearDown() override {
        pane.setRootWidget(nullptr, u"", false);
        PaintTest::TearDown();
    }
    // Goes through the pane's handleEvent, so the pane's hit testing decides which widget gets the
    // event.
    void send(int event, tPoint point, std::int32_t button = 0, std::int32_t action = 0) {
        UIA::MouseEventData data;
        data.x = point.x;
        data.y = point.y;
        data.button = button;
        data.action = action;
        pane.handleEvent(event, &data, 0);
    }
    static tPoint middleOf(const Widget& w) {
        const GP::Rect r = w.getRect();
        // The centre of the rectangle, with halves rounded by integer division.
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }

    TestPane pane;
    std::vector<Button*> buttons;
    Scrollbar* scroll = nullptr;
};

TEST_F(WidgetStatesPictureTest, ButtonsOverSelectedAndDown) {
    // A move over the second button makes it the hovered one.
    send(+UIA::eEvent::MouseMove, middleOf(*buttons[1]));
    paintWhole(pane);
    EXPECT_TRUE(buttons[1]->isOver());
    EXPECT_TRUE(matchesReference(canvas.getBuffer(), "widget-states-over"));

    // Held: down (and over); the scroll bar's thumb is hovered by nothing.
    send(+UIA::eEvent::MouseMove, middleOf(*buttons[3]));
    // Button 1 with action 1 is a press, as mouseAt describes.
    send(+UIA::eEvent::MouseButton, middleOf(*buttons[3]), 1, 1);
    paintWhole(pane);
    EXPECT_TRUE(buttons[3]->isDown());
    EXPECT_TRUE(matchesReference(canvas.getBuffer(), "widget-states-down"));
}

// A widget disabled under the pointer, while held or while merely hovered where nothing enabled
// is left under the pointer, shows neither state: it looks as it did before the pointer came.
TEST_F(WidgetStatesPictureTest, AWidgetDisabledUnderThePointerLosesItsHoverAndDownLook) {
    // Reads the widget's area row by row from the last paint, so two pictures are equal only if
    // every pixel matches.
    const auto pictureOf = [this](const Widget& w) {
        const GP::Rect r = w.getRect();
        std::vector<std::uint32_t> pixels;
        for (std::int32_t y = r.top; y < r.bottom; ++y)
            for (std::int32_t x = r.left; x < r.right; ++x) pixels.push_back(at(x, y));
        return pixels;
    };
    struct tCase {
        const char* name;
        bool held;
        bool disableRoot;  // else the button itself
    };
    for (const tCase& c : {tCase{"held, the button disabled", true, false},
                           tCase{"held, the root disabled", true, true},
                           tCase{"hovered, the root disabled", false, true}}) {
        SCOPED_TRACE(c.name);
        Button& held = *buttons[3];
        // In the root cases the button is disabled only through its ancestor.
        Widget& disabled = c.disableRoot ? *pane.getRootWidget() : static_cast<Widget&>(held);
        const std::vector<std::uint32_t> idle = pictureOf(held);
        send(+UIA::eEvent::MouseMove, middleOf(held));
        if (c.held) send(+UIA::eEvent::MouseButton, middleOf(held), 1, 1);
        paintWhole(pane);
        // Guards the case: hovering or pressing must change the look, or the later comparison with
        // idle would prove nothing.
        ASSERT_NE(pictureOf(held), idle);
        std::int32_t releasedOutside = 0;
        // Set after the press, so only what disabling causes is counted.
        held.onReleasedOutside = [&] { ++releasedOutside; };

        disabled.setEnabled(false);
        paintWhole(pane);
        EXPECT_FALSE(held.isOver());
        EXPECT_FALSE(held.isDown());
        EXPECT_EQ(pictureOf(held), idle);
        // The press ended as one released elsewhere; the release that follows is taken quietly.
        EXPECT_EQ(releasedOutside, c.held ? 1 : 0);
        // Action 2 is the release.
        if (c.held) send(+UIA::eEvent::MouseButton, middleOf(held), 1, 2);
        EXPECT_EQ(releasedOutside, c.held ? 1 : 0);
        // The pane holds no button after the disable and the release.
        EXPECT_EQ(pane.getHeldButton(), 0);

        // Everything is undone, so that the next case starts idle: the hook is cleared, the widget
        // enabled, the pointer gone and the pane painted afresh.
        held.onReleasedOutside = nullptr;
        disabled.setEnabled(true);
        send(+UIA::eEvent::MouseLeave, {0, 0});
        paintWhole(pane);
    }
}

TEST_F(WidgetStatesPictureTest, TheScrollBarRepaintsOnlyWhatAStepChanges) {
    const Grip* thumb = scroll->getSlider()->getThumb();
    const GP::Rect before = thumb->getRect();
    // One press on the increment button steps the position from 15 to 16.
    send(+UIA::eEvent::MouseButton, middleOf(*scroll->getIncrementButton()), 1, 1);
    GP::Region dirty;
    // Only the update pass runs, not paintWhole, so dirty holds just what the step changed.
    pane.update(dirty);
    const GP::Rect after = thumb->getRect();
    EXPECT_EQ(scroll->getPosition(), 16);
    EXPECT_GT(after.top, before.top);
    // The repaint stays inside the scroll bar's column.
    const GP::Rect bar = scroll->getRect();
    EXPECT_GE(dirty.extents().left, bar.left);
    EXPECT_LE(dirty.extents().right, bar.right);
    // Painting only the dirty region over the last whole paint must still give the reference
    // picture.
    pane.paint(canvas, dirty);
    EXPECT_TRUE(matchesReference(canvas.getBuffer(), "widget-states-step"));
}

}  // namespace
}  // namespace tessel_test
