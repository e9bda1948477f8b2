// Handlers that delete widgets while the pane routes an event to them: mouse, keys, drags,
// timers and the event filter. Each script must leave the pane pointing at live widgets only;
// the AddressSanitizer build catches any read of a freed one.
#include "TesselFixture.h"

#include "QV/UIA/Keys.h"

#include "platform/Clock.h"

#include <string>

namespace tessel_test {
namespace {


// A widget that runs a script on chosen mouse codes, on keys and on its input change.
class Scripted : public TestWidget {
public:
    using TestWidget::TestWidget;
    void onMouse(int event, const UIA::MouseEventData& data) override {
        TestWidget::onMouse(event, data);
        if (onEvent) onEvent(event);
    }
    void onInputChanged() override {
        if (onInput) onInput();
    }
    bool handleEvent(int event, void* data, std::intptr_t extra) override {
        if (event == +UIA::eEvent::DragOver && onDragOver) return onDragOver(*static_cast<UIA::DragEventData*>(data));
        return TestWidget::handleEvent(event, data, extra);
    }
    std::function<void(int)> onEvent;
    std::function<void()> onInput;
    std::function<bool(UIA::DragEventData&)> onDragOver;
};

// Three 20 x 20 widgets side by side at x 0, 20 and 40 in a pane 100 x 20.
class RoutingDeletionTest : public TesselTest {
protected:
    void SetUp() override {
        TesselTest::SetUp();
        build();
    }
    // The tree goes before the library, whose region store it uses.
    void TearDown() override {
        pane.setRootWidget(nullptr, u"", false);
        TesselTest::TearDown();
    }
    // A new tree; the former one goes with its root.
    void build() {
        widgets.clear();
        pane.setSize({100, 20});
        root = new TestWidget(&log, "root");
        pane.setRootWidget(root, u"root", true);
        for (int i = 0; i < 3; ++i) {
            auto* w = new Scripted(&log, std::string(1, static_cast<char>('a' + i)));
            w->setSize({20, 20});
            w->setPosition({20 * i, 0});
            w->setFlag(Widget::AcceptsLeftButton, true);
            w->setFlag(Widget::HoverHighlight, true);
            root->addChild(w, u"w", true);
            widgets.push_back(w);
        }
        tick(pane);
        log.clear();
    }
    bool send(int event, const UIA::MouseEventData& data) {
        UIA::MouseEventData copy = data;
        return pane.handleEvent(event, &copy, 0);
    }
    // The pane's references are all to widgets still in its tree.
    void expectOnlyLiveWidgets() {
        const std::vector<Widget*> tracked{pane.getPointerWidget(), pane.getHoveredWidget(), pane.getPressedWidget(),
                                           pane.getPressedLeftWidget(), pane.getFocusedWidget(),
                                           pane.getInputWidget()};
        for (Widget* w : tracked) {
            if (!w || w == root) continue;
            EXPECT_EQ(w->getParent(), root);
        }
    }

    TestPane pane;
    TestWidget* root = nullptr;
    std::vector<Scripted*> widgets;
};

TEST_F(RoutingDeletionTest, MouseHandlersThatDeleteWidgets) {
    // Each case: the widget whose handler runs, the code it acts on, the widget it deletes, the
    // events that lead there (all over a, b or c), and what the pane tracks afterwards.
    struct tCase {
        const char* name;
        int actor;
        int code;
        int victim;
        std::vector<std::pair<int, UIA::MouseEventData>> script;
        int hovered;  // index, -1 none; the victim counts as none
    };
    const std::vector<tCase> cases{
        {"leaving a deletes the widget being entered", 0, 1005, 1, {{kMove, mouseAt(5, 5)}, {kMove, mouseAt(25, 5)}}, 0},
        {"entering deletes itself", 1, 1004, 1, {{kMove, mouseAt(5, 5)}, {kMove, mouseAt(25, 5)}}, 0},
        {"a click deletes the clicked widget",
         1,
         100014,
         1,
         {{kMove, mouseAt(25, 5)}, {kButton, mouseAt(25, 5, 1, 1)}, {kButton, mouseAt(25, 5, 1, 2)}},
         -1},
        {"a press deletes the pressed widget",
         1,
         100002,
         1,
         {{kButton, mouseAt(25, 5, 1, 1)}, {kButton, mouseAt(25, 5, 1, 2)}},
         -1},
        {"a release outside deletes the widget released over",
         0,
         100008,
         1,
         {{kButton, mouseAt(5, 5, 1, 1)}, {kButton, mouseAt(25, 5, 1, 2)}},
         -1},
        {"leaving the pressed widget on release deletes it",
         0,
         1005,
         0,
         {{kMove, mouseAt(5, 5)}, {kButton, mouseAt(5, 5, 1, 1)}, {kButton, mouseAt(25, 5, 1, 2)}},
         1},
        {"leaving the window deletes the pointer widget", 2, 1005, 2, {{kMove, mouseAt(45, 5)}, {kLeave, mouseAt(45, 5)}}, -1},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        build();
        Widget* victim = widgets[static_cast<std::size_t>(c.victim)];
        const int code = c.code;
        // Everything the script needs is read before the deletion, which may take the script
        // itself with the widget.
        widgets[static_cast<std::size_t>(c.actor)]->onEvent = [&victim, code](int event) {
            if (event != code || !victim) return;
            Widget* doomed = victim;
            victim = nullptr;
            delete doomed;
        };
        for (const auto& [event, data] : c.script) EXPECT_TRUE(send(event, data));
        EXPECT_EQ(root->getChildCount(), 2) << "the victim went";
        expectOnlyLiveWidgets();
        EXPECT_EQ(pane.getHeldButton(), 0);
        Widget* hovered =
            c.hovered < 0 || c.hovered == c.victim ? nullptr : widgets[static_cast<std::size_t>(c.hovered)];
        EXPECT_EQ(pane.getHoveredWidget(), hovered);
        // The pane goes on working with what is left.
        send(kMove, mouseAt(65, 5));
        send(kMove, mouseAt(5, 5));
        tick(pane);
        expectOnlyLiveWidgets();
        log.clear();
    }
}

TEST_F(RoutingDeletionTest, TheEventFilterMayRemoveOrReplaceItselfWhileItRuns) {
    Scripted* owner = widgets[2];
    const std::string tag(100, 'f');  // kept in the filter's own storage
    std::vector<std::string> seen;
    int replacementRuns = 0;
    // The first run deletes its owner, which removes the filter that is running.
    pane.setEventFilter(
        [&, tag](Widget*, int event, const UIA::MouseEventData&) {
            if (event == kMove) {
                delete owner;
                owner = nullptr;
            }
            seen.push_back(tag);
            return true;
        },
        owner);
    EXPECT_TRUE(send(kMove, mouseAt(5, 5)));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], tag);
    EXPECT_EQ(pane.getPointerWidget(), nullptr) << "the filter swallowed the move";
    send(kMove, mouseAt(25, 5));
    EXPECT_EQ(seen.size(), 1u) << "the filter went with its owner";
    EXPECT_EQ(pane.getPointerWidget(), widgets[1]);

    // A filter that installs another one in its place.
    pane.setEventFilter(
        [&, tag](Widget*, int, const UIA::MouseEventData&) {
            pane.setEventFilter(
                [&](Widget*, int, const UIA::MouseEventData&) {
                    ++replacementRuns;
                    return false;
                },
                widgets[0]);
            seen.push_back(tag);
            return true;
        },
        widgets[0]);
    send(kMove, mouseAt(5, 5));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], tag);
    EXPECT_EQ(pane.getPointerWidget(), widgets[1]) << "swallowed by the first filter";
    send(kMove, mouseAt(5, 5));
    EXPECT_EQ(replacementRuns, 1);
    EXPECT_EQ(pane.getPointerWidget(), widgets[0]);
}

TEST_F(RoutingDeletionTest, AKeyHandlerOrAnInputChangeThatDeletesItsWidget) {
    Scripted* field = widgets[0];
    field->setFlag(Widget::AcceptsKeyInput, true);
    field->setFlag(Widget::Focusable, true);
    root->setFlag(Widget::Focusable, true);
    root->setFlag(Widget::AcceptsKeyInput, true);
    pane.setInputWidget(field);
    field->handlesKey = [&](int, const UIA::KeyEventData&) {
        delete field;
        return false;  // its answer no longer matters: the key did something
    };
    log.clear();
    UIA::KeyEventData key;
    key.keyCode = +UIA::eKey::Escape;
    EXPECT_TRUE(pane.handleEvent(+UIA::eEvent::KeyDown, &key, 0));
    EXPECT_EQ(log, (std::vector<std::string>{"a:key 1100"})) << "the parents are not asked";
    EXPECT_EQ(pane.getInputWidget(), nullptr);
    EXPECT_EQ(pane.getFocusedWidget(), nullptr);

    // The old input widget deletes the new one when it loses the input.
    Scripted* from = widgets[1];
    Scripted* to = widgets[2];
    for (Scripted* w : {from, to}) w->setFlag(Widget::AcceptsKeyInput, true);
    pane.setInputWidget(from);
    from->onInput = [&] {
        if (!from->hasInput()) delete to;
    };
    pane.setInputWidget(to);
    EXPECT_EQ(pane.getInputWidget(), nullptr);
    expectOnlyLiveWidgets();
}

TEST_F(RoutingDeletionTest, AWidgetThatGoesWhileItIsOfferedADragIsNotTheAcceptingTarget) {
    Scripted* b = widgets[1];
    b->onDragOver = [b](UIA::DragEventData& data) {
        data.acceptingTarget = b;
        delete b;
        return true;
    };
    UIA::DragEventData data;
    data.x = 25;
    data.y = 5;
    EXPECT_FALSE(pane.handleEvent(+UIA::eEvent::DragOver, &data, 0));
    EXPECT_EQ(data.acceptingTarget, nullptr);
    EXPECT_EQ(root->getChildCount(), 2);
}

TEST_F(RoutingDeletionTest, ADragWhoseStartDeletesTheDraggedWidget) {
    platform::Clock::setMode(platform::ClockMode::Stepped);
    platform::Clock::advance(10'000'000);
    Scripted* item = widgets[1];
    item->canStartDragFunction = [](const UIA::MouseEventData&) { return true; };
    item->dragStarted = [item](const UIA::MouseEventData&) { delete item; };
    send(kButton, mouseAt(25, 5, 1, 1));
    send(+UIA::eEvent::MouseDrag, mouseAt(26, 5, 1, 0));  // arms the gesture
    send(+UIA::eEvent::MouseDrag, mouseAt(45, 5, 1, 0));  // far enough: the drag starts
    EXPECT_EQ(root->getChildCount(), 2);
    EXPECT_EQ(pane.getPressedWidget(), nullptr);
    send(kButton, mouseAt(45, 5, 1, 2));
    expectOnlyLiveWidgets();
    platform::Clock::setMode(platform::ClockMode::Real);
}

TEST_F(RoutingDeletionTest, TimersThatDeleteWidgetsOrArmNewOnes) {
    // Whichever of a and c runs first deletes itself and the other, and arms a new widget. The
    // state lives outside the widgets' scripts, which go with them.
    struct tScene {
        Widget* root;
        std::vector<std::string>* log;
        Scripted* a;
        Scripted* c;
        TestWidget* fresh = nullptr;
        void deleteBoth() {
            Widget* doomed[] = {a, c};
            a = c = nullptr;
            for (Widget* w : doomed) delete w;
            fresh = new TestWidget(log, "fresh");
            root->addChild(fresh, u"fresh", true);
            fresh->setTimer(1);
        }
    };
    tScene scene{root, &log, widgets[0], widgets[2]};
    Scripted* b = widgets[1];
    tScene* s = &scene;
    scene.a->onTimerDo = [s] { s->deleteBoth(); };
    scene.c->onTimerDo = [s] { s->deleteBoth(); };
    for (Scripted* w : widgets) w->setTimer(1);
    pane.onTimerTick();
    EXPECT_EQ(b->timerRuns, 1);
    ASSERT_NE(scene.fresh, nullptr);
    EXPECT_EQ(root->getChildCount(), 2);
    pane.onTimerTick();
    pane.onTimerTick();
    EXPECT_EQ(scene.fresh->timerRuns, 1);
    EXPECT_EQ(b->timerRuns, 1);
}

}  // namespace
}  // namespace tessel_test
