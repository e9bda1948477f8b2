// Every widget class deleted from inside each of its own signals and callbacks, one test per row,
// so that the AddressSanitizer build names every row that touches freed memory on its own. The
// handler deletes the widget and then reads its own captures: a signal called in place, not
// through a copy, has its handler destroyed under it, and that read is a use after free too.
#include "TesselFixture.h"

#include "QV/Tessel/Button.h"
#include "QV/Tessel/ButtonMenu.h"
#include "QV/Tessel/Grip.h"
#include "QV/Tessel/Scrollbar.h"
#include "QV/Tessel/Slider.h"
#include "QV/Tessel/Switcher.h"
#include "QV/Tessel/Vector.h"
#include "QV/UIA/Keys.h"

#include "platform/Clock.h"

#include <utility>

namespace tessel_test {
namespace {

// The handler every row installs on the signal it tests.
struct tDoom {
    Widget** victim;
    int* runs;
    // Whatever the signal answers (a can-start answer): false, 0.
    struct tNothing {
        template <class T>
        operator T() const {
            return T{};
        }
    };
    template <class... Args>
    tNothing operator()(const Args&...) const {
        delete std::exchange(*victim, nullptr);
        ++*runs;  // the handler's own capture, read after the deletion
        return {};
    }
};

class SelfDeletionTest : public TesselTest {
public:
    using TesselTest::style;
    using TesselTest::tick;

    void SetUp() override {
        TesselTest::SetUp();
        platform::Clock::setMode(platform::ClockMode::Stepped);
        platform::Clock::advance(10'000'000);
        pane.setSize({200, 200});
        root = new TestWidget(&log, "root");
        pane.setRootWidget(root, u"root", true);
        send(kMove, mouseAt(190, 190));
        tick(pane);
    }
    // The tree goes before the library, whose region store it uses.
    void TearDown() override {
        pane.setRootWidget(nullptr, u"", false);
        platform::Clock::setMode(platform::ClockMode::Real);
        TesselTest::TearDown();
    }

    // The widget under test, at (10, 10) in the root; laid out and styled before the script goes on.
    template <class T>
    T* place(T* widget, tSize size) {
        victim = widget;
        root->addChild(widget, u"victim", true);
        widget->setSize(size);
        widget->Widget::setPosition({10, 10});  // sliders and scroll bars have a setPosition of their own
        tick(pane);
        return widget;
    }
    template <class T>
    T* as() const {
        return static_cast<T*>(victim);
    }
    tDoom doom() { return {&victim, &runs}; }

    bool send(int event, const UIA::MouseEventData& data) {
        UIA::MouseEventData copy = data;
        return pane.handleEvent(event, &copy, 0);
    }
    void click(std::int32_t x, std::int32_t y, std::int32_t button = 1) {
        send(kMove, mouseAt(x, y));
        send(kButton, mouseAt(x, y, button, 1));
        send(kButton, mouseAt(x, y, button, 2));
    }
    bool key(Widget& widget, std::uint32_t code) {
        UIA::KeyEventData data;
        data.keyCode = code;
        data.firstPress = true;
        return widget.onKey(+UIA::eEvent::KeyDown, data);
    }
    void windowTicks(int count) {
        for (int i = 0; i < count; ++i) {
            pane.onTimerTick();
            tick(pane);
        }
    }

    TestPane pane;
    TestWidget* root = nullptr;
    Widget* victim = nullptr;
    int runs = 0;
};

// Each row builds its widget with place(), arms doom() on one signal and raises that signal.
struct tRow {
    const char* name;
    void (*script)(SelfDeletionTest&);
};

Button* doomedButton(SelfDeletionTest& t) { return t.place((new Button)->init(u"OK", nullptr), {60, 20}); }
Switcher* doomedSwitcher(SelfDeletionTest& t) { return t.place((new Switcher)->init(u"On", 0, 2, nullptr), {60, 20}); }
// Moves on both axes over the root.
Grip* doomedGrip(SelfDeletionTest& t) { return t.place((new Grip)->init(HorizontalAxis | VerticalAxis, nullptr), {20, 20}); }
// A vertical range of 100 with a page of 10, 20 x 100: its thumb is 10 long at the top.
Slider* doomedSlider(SelfDeletionTest& t) { return t.place((new Slider)->init(VerticalAxis, 100, 10, nullptr), {20, 100}); }
// Buttons 18 high at the ends, the slider between them from y 28 to 92, its thumb at the top.
Scrollbar* doomedScrollbar(SelfDeletionTest& t) {
    return t.place((new Scrollbar)->init(VerticalAxis, 100, 10, nullptr), {20, 100});
}
// 50 rows of 20 in a list 60 x 100.
Vector<Button>* doomedList(SelfDeletionTest& t, bool focusableRows = true) {
    t.style->addInt("row", "height", 20);
    auto* list = new Vector<Button>;
    list->init(VerticalAxis, nullptr);
    list->getItemCount = [] { return 50; };
    list->initRow = focusableRows ? [](Button& row) {
        row.init(u"", "row");
        row.setFlag(Widget::Focusable, true);
    } : [](Button& row) { row.init(u"", "row"); };
    list->configure = [](Button&, std::uint32_t) {};
    t.place(list, {60, 100});
    list->invalidateLayout();
    t.tick(t.pane);
    return list;
}

void PrintTo(const tRow& row, std::ostream* os) { *os << row.name; }

const tRow kRows[] = {
    // Button: its nine signals and Enter.
    {"Button_Pressed", [](SelfDeletionTest& t) {
         doomedButton(t)->onPressed = t.doom();
         t.send(kButton, mouseAt(20, 15, 1, 1));
     }},
    {"Button_Clicked", [](SelfDeletionTest& t) {
         doomedButton(t)->onClicked = t.doom();
         t.click(20, 15);
     }},
    {"Button_DoubleClicked", [](SelfDeletionTest& t) {
         doomedButton(t)->onDoubleClicked = t.doom();
         t.send(kButton, mouseAt(20, 15, 1, 3));
     }},
    {"Button_Entered", [](SelfDeletionTest& t) {
         doomedButton(t)->onEntered = t.doom();
         t.send(kMove, mouseAt(20, 15));
     }},
    {"Button_Left", [](SelfDeletionTest& t) {
         doomedButton(t)->onLeft = t.doom();
         t.send(kMove, mouseAt(20, 15));
         t.send(kMove, mouseAt(150, 150));
     }},
    {"Button_RightClicked", [](SelfDeletionTest& t) {
         Button* b = doomedButton(t);
         b->setFlag(Widget::AcceptsRightButton, true);
         b->onRightClicked = t.doom();
         t.click(20, 15, 2);
     }},
    {"Button_Repeat", [](SelfDeletionTest& t) {
         doomedButton(t)->onRepeat = t.doom();
         t.send(kButton, mouseAt(20, 15, 1, 1));
         t.windowTicks(5);
     }},
    {"Button_HoverTimeoutOnTheTimer", [](SelfDeletionTest& t) {
         Button* b = doomedButton(t);
         b->hoverDelay = 2;
         b->onHoverTimeout = t.doom();
         t.send(kMove, mouseAt(20, 15));
         t.windowTicks(2);
     }},
    {"Button_HoverTimeoutAtAPress", [](SelfDeletionTest& t) {
         Button* b = doomedButton(t);
         b->hoverDelay = 8;
         b->onHoverTimeout = t.doom();
         t.send(kMove, mouseAt(20, 15));
         t.send(kButton, mouseAt(20, 15, 1, 1));
     }},
    {"Button_ReleasedOutside", [](SelfDeletionTest& t) {
         doomedButton(t)->onReleasedOutside = t.doom();
         t.send(kButton, mouseAt(20, 15, 1, 1));
         t.send(kDrag, mouseAt(150, 150, 1, 0));
         t.send(kButton, mouseAt(150, 150, 1, 2));
     }},
    {"Button_ClickedByEnter", [](SelfDeletionTest& t) {
         Button* b = doomedButton(t);
         b->keyActivation = Button::EnterClicks;
         b->onClicked = t.doom();
         t.key(*b, +UIA::eKey::Enter);
     }},
    {"Button_DoubleClickedByEnter", [](SelfDeletionTest& t) {
         Button* b = doomedButton(t);
         b->keyActivation = Button::EnterDoubleClicks;
         b->onDoubleClicked = t.doom();
         t.key(*b, +UIA::eKey::Enter);
     }},
    // ButtonMenu: before its menu opens, and from an item of its open menu.
    {"ButtonMenu_BeforeOpen", [](SelfDeletionTest& t) {
         auto* b = t.place(static_cast<ButtonMenu*>((new ButtonMenu)->init(u"Menu", nullptr)), {60, 20});
         b->getMenuBar()->addItem(u"one", nullptr);
         b->onBeforeOpen = t.doom();
         t.send(kButton, mouseAt(20, 15, 1, 1));
     }},
    {"ButtonMenu_ItemChosen", [](SelfDeletionTest& t) {
         t.style->addInt("menu", "height", 20);  // the button, its menu and the menu's row
         auto* b = t.place(static_cast<ButtonMenu*>((new ButtonMenu)->init(u"Menu", "menu")), {60, 20});
         b->getMenuBar()->addItem(u"one", t.doom());
         t.send(kButton, mouseAt(20, 15, 1, 1));
         t.send(kButton, mouseAt(20, 15, 1, 2));
         t.tick(t.pane);
         t.click(20, 40);  // the menu's only row, below the button
     }},
    // Switcher: the value by click, by Enter and by init's clamping, and its two mouse signals.
    {"Switcher_ValueChangedByAClick", [](SelfDeletionTest& t) {
         doomedSwitcher(t)->onValueChanged = t.doom();
         t.click(20, 15);
     }},
    {"Switcher_ValueChangedByEnter", [](SelfDeletionTest& t) {
         Switcher* s = doomedSwitcher(t);
         s->onValueChanged = t.doom();
         t.key(*s, +UIA::eKey::Enter);
     }},
    {"Switcher_ValueChangedByInitBelowTheRange", [](SelfDeletionTest& t) {
         Switcher* s = t.place(new Switcher, {60, 20});
         s->onValueChanged = t.doom();
         EXPECT_EQ(s->init(u"On", 5, 3, nullptr), nullptr) << "a deleted switcher is not handed back";
     }},
    {"Switcher_ValueChangedByInitAboveTheRange", [](SelfDeletionTest& t) {
         Switcher* s = t.place((new Switcher)->init(u"On", 0, 4, nullptr), {60, 20});
         for (int i = 0; i < 3; ++i) s->advance();
         s->onValueChanged = t.doom();
         EXPECT_EQ(s->init(u"On", 0, 2, nullptr), nullptr) << "a deleted switcher is not handed back";
     }},
    {"Switcher_DoubleClicked", [](SelfDeletionTest& t) {
         doomedSwitcher(t)->onDoubleClicked = t.doom();
         t.send(kButton, mouseAt(20, 15, 1, 3));
     }},
    {"Switcher_RightClicked", [](SelfDeletionTest& t) {
         Switcher* s = doomedSwitcher(t);
         s->setFlag(Widget::AcceptsRightButton, true);
         s->onRightClicked = t.doom();
         t.click(20, 15, 2);
     }},
    // Grip: press, double-click, drag, release over it and elsewhere, right click.
    {"Grip_Pressed", [](SelfDeletionTest& t) {
         doomedGrip(t)->onPressed = t.doom();
         t.send(kButton, mouseAt(15, 15, 1, 1));
     }},
    {"Grip_DoubleClicked", [](SelfDeletionTest& t) {
         doomedGrip(t)->onDoubleClicked = t.doom();
         t.send(kButton, mouseAt(15, 15, 1, 3));
     }},
    {"Grip_Dragged", [](SelfDeletionTest& t) {
         doomedGrip(t)->onDragged = t.doom();
         t.send(kButton, mouseAt(15, 15, 1, 1));
         t.send(kDrag, mouseAt(40, 40, 1, 0));
     }},
    {"Grip_ReleasedOverIt", [](SelfDeletionTest& t) {
         doomedGrip(t)->onReleased = t.doom();
         t.click(15, 15);
     }},
    {"Grip_ReleasedElsewhere", [](SelfDeletionTest& t) {
         Grip* g = doomedGrip(t);
         g->onReleased = t.doom();
         t.send(kButton, mouseAt(15, 15, 1, 1));
         t.send(kDrag, mouseAt(150, 150, 1, 0));
         t.send(kButton, mouseAt(150, 150, 1, 2));
     }},
    {"Grip_RightClicked", [](SelfDeletionTest& t) {
         Grip* g = doomedGrip(t);
         g->setFlag(Widget::AcceptsRightButton, true);
         g->onRightClicked = t.doom();
         t.click(15, 15, 2);
     }},
    // Slider: the value by every road that moves it, the thumb, and the mouse signals.
    {"Slider_ValueChangedByATrackPress", [](SelfDeletionTest& t) {
         doomedSlider(t)->onValueChanged = t.doom();
         t.send(kButton, mouseAt(20, 90, 1, 1));
     }},
    {"Slider_ValueChangedByTheRepeat", [](SelfDeletionTest& t) {
         Slider* s = doomedSlider(t);
         t.send(kButton, mouseAt(20, 100, 1, 1));
         s->onValueChanged = t.doom();
         t.windowTicks(5);
     }},
    {"Slider_ValueChangedByTheWheel", [](SelfDeletionTest& t) {
         doomedSlider(t)->onValueChanged = t.doom();
         t.send(kWheel, mouseAt(20, 50, -120, 1));
     }},
    {"Slider_ValueChangedByTheThumb", [](SelfDeletionTest& t) {
         doomedSlider(t)->onValueChanged = t.doom();
         t.send(kButton, mouseAt(20, 15, 1, 1));
         t.send(kDrag, mouseAt(20, 60, 1, 0));
     }},
    {"Slider_ValueChangedBySetRange", [](SelfDeletionTest& t) {
         Slider* s = doomedSlider(t);
         s->setPositionAndPlace(50, Silently);
         s->onValueChanged = t.doom();
         s->setRange(20, 10, Notify);
     }},
    {"Slider_ValueChangedByInit", [](SelfDeletionTest& t) {
         Slider* s = doomedSlider(t);
         s->setPositionAndPlace(50, Silently);
         s->onValueChanged = t.doom();
         EXPECT_EQ(s->init(VerticalAxis, 20, 10, nullptr), nullptr) << "a deleted slider is not handed back";
     }},
    {"Slider_ThumbMovedByADrag", [](SelfDeletionTest& t) {
         doomedSlider(t)->onThumbMoved = t.doom();
         t.send(kButton, mouseAt(20, 15, 1, 1));
         t.send(kDrag, mouseAt(20, 60, 1, 0));
     }},
    {"Slider_ThumbMovedByInit", [](SelfDeletionTest& t) {
         Slider* s = doomedSlider(t);
         s->onThumbMoved = t.doom();
         EXPECT_EQ(s->init(HorizontalAxis, 100, 10, nullptr), nullptr) << "a deleted slider is not handed back";
     }},
    {"Slider_Released", [](SelfDeletionTest& t) {
         doomedSlider(t)->onReleased = t.doom();
         t.click(20, 90);
     }},
    {"Slider_DoubleClicked", [](SelfDeletionTest& t) {
         doomedSlider(t)->onDoubleClicked = t.doom();
         t.send(kButton, mouseAt(20, 90, 1, 3));
     }},
    {"Slider_RightClicked", [](SelfDeletionTest& t) {
         Slider* s = doomedSlider(t);
         s->setFlag(Widget::AcceptsRightButton, true);
         s->onRightClicked = t.doom();
         t.click(20, 90, 2);
     }},
    // Scroll bar: its buttons, its slider, the wheel, its own calls and init.
    {"Scrollbar_ValueChangedByItsButton", [](SelfDeletionTest& t) {
         doomedScrollbar(t)->onValueChanged = t.doom();
         t.send(kButton, mouseAt(20, 105, 1, 1));
     }},
    {"Scrollbar_ValueChangedByTheRepeat", [](SelfDeletionTest& t) {
         Scrollbar* s = doomedScrollbar(t);
         t.send(kButton, mouseAt(20, 105, 1, 1));
         s->onValueChanged = t.doom();
         t.windowTicks(5);
     }},
    {"Scrollbar_ValueChangedByTheTrack", [](SelfDeletionTest& t) {
         doomedScrollbar(t)->onValueChanged = t.doom();
         t.send(kButton, mouseAt(20, 85, 1, 1));
     }},
    {"Scrollbar_ValueChangedByTheWheel", [](SelfDeletionTest& t) {
         doomedScrollbar(t)->onValueChanged = t.doom();
         t.send(kWheel, mouseAt(20, 50, -120, 1));
     }},
    {"Scrollbar_ValueChangedBySetRange", [](SelfDeletionTest& t) {
         Scrollbar* s = doomedScrollbar(t);
         s->setPosition(50, Silently);
         s->onValueChanged = t.doom();
         s->setRange(20, 10);
     }},
    {"Scrollbar_ValueChangedByEnsureVisible", [](SelfDeletionTest& t) {
         Scrollbar* s = doomedScrollbar(t);
         s->onValueChanged = t.doom();
         s->ensureVisible(50);
     }},
    {"Scrollbar_ValueChangedByInit", [](SelfDeletionTest& t) {
         Scrollbar* s = doomedScrollbar(t);
         s->setPosition(50, Silently);
         s->onValueChanged = t.doom();
         EXPECT_EQ(s->init(VerticalAxis, 20, 10, nullptr), nullptr) << "a deleted scroll bar is not handed back";
     }},
    {"Scrollbar_ThumbPressed", [](SelfDeletionTest& t) {
         doomedScrollbar(t)->onThumbPressed = t.doom();
         t.send(kButton, mouseAt(20, 31, 1, 1));
     }},
    {"Scrollbar_Released", [](SelfDeletionTest& t) {
         doomedScrollbar(t)->onReleased = t.doom();
         t.click(20, 85);
     }},
    // Row list: scrolled by the wheel and by the keys, the focus row, select all.
    {"Vector_ScrolledByTheWheel", [](SelfDeletionTest& t) {
         doomedList(t)->onScrolled = t.doom();
         t.send(kWheel, mouseAt(20, 50, -120, 1));
     }},
    {"Vector_ScrolledByEnd", [](SelfDeletionTest& t) {
         Vector<Button>* l = doomedList(t);
         l->onScrolled = t.doom();
         t.key(*l, +UIA::eKey::End);
     }},
    {"Vector_ScrolledByHomeWithoutFocusableRows", [](SelfDeletionTest& t) {
         Vector<Button>* l = doomedList(t, false);
         l->getScrollbar()->setPosition(10, Silently);
         l->onScrolled = t.doom();
         t.key(*l, +UIA::eKey::Home);
     }},
    {"Vector_FocusRowChanged", [](SelfDeletionTest& t) {
         Vector<Button>* l = doomedList(t);
         l->onFocusRowChanged = t.doom();
         t.key(*l, +UIA::eKey::Down);
     }},
    {"Vector_SelectAll", [](SelfDeletionTest& t) {
         Vector<Button>* l = doomedList(t);
         l->onSelectAll = t.doom();
         t.key(*l, 'A' | +UIA::eModifier::Control);
     }},
    // Every widget as a drag source: the can-start question and the start.
    {"Widget_CanStartDrag", [](SelfDeletionTest& t) {
         doomedButton(t)->canStartDragFunction = t.doom();
         t.send(kButton, mouseAt(20, 15, 1, 1));
         t.send(kDrag, mouseAt(21, 15, 1, 0));
         t.send(kDrag, mouseAt(60, 15, 1, 0));
     }},
    {"Widget_DragStarted", [](SelfDeletionTest& t) {
         Button* b = doomedButton(t);
         b->canStartDragFunction = [](const UIA::MouseEventData&) { return true; };
         b->dragStarted = t.doom();
         t.send(kButton, mouseAt(20, 15, 1, 1));
         t.send(kDrag, mouseAt(21, 15, 1, 0));
         t.send(kDrag, mouseAt(60, 15, 1, 0));
     }},
};

class WidgetDeletedByItsOwnSignal : public SelfDeletionTest, public ::testing::WithParamInterface<tRow> {};

TEST_P(WidgetDeletedByItsOwnSignal, IsNotTouchedAgain) {
    const tRow& row = GetParam();
    row.script(*this);
    EXPECT_EQ(runs, 1) << "the handler ran once";
    EXPECT_EQ(victim, nullptr);
    EXPECT_EQ(root->getChildCount(), 0);
    // The pane goes on with what is left: nothing of it points at the widget.
    send(kButton, mouseAt(150, 150, 1, 2));
    click(190, 190);
    windowTicks(10);
    EXPECT_EQ(pane.getPressedWidget(), nullptr);
    EXPECT_EQ(pane.getPointerWidget(), root);
}

INSTANTIATE_TEST_SUITE_P(EveryWidget, WidgetDeletedByItsOwnSignal, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<tRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessel_test
