// Widgets as drop targets (handler lists) and drag sources (the gesture in front of onMouse).
#include "TesselFixture.h"

#include "platform/Clock.h"

namespace tessel_test {
namespace {

// A drop handler that logs each call under its name; accept answers with the constructor's flag
// and drop always succeeds.
class Handler : public DropHandler {
public:
    Handler(bool accepts, std::vector<std::string>& log, std::string name)
        : accepts_(accepts), log_(log), name_(std::move(name)) {
        // The leave callback captures this, so the handler must outlive any target it is added to.
        leave = [this] { log_.push_back(name_ + ":leave"); };
    }
    bool drop(UIA::DragEventData&) override {
        log_.push_back(name_ + ":drop");
        return true;
    }
    bool accept(UIA::DragEventData&, const UIA::InternalClipBoardFormat* payload) override {
        // A payload is passed only when the drag data carries the program's own format; foreign
        // data gives none.
        log_.push_back(name_ + (payload ? ":accept payload" : ":accept"));
        return accepts_;
    }

private:
    bool accepts_;
    std::vector<std::string>& log_;
    std::string name_;
};

// Drag data that carries the program's own format with the given payload.
class OwnData : public UIA::DragDataObject {
public:
    explicit OwnData(const tDragPayload* payload) : payload_(payload) {}
    bool read(UIA::RawDataClipBoardFormat& format) const override {
        UIA::InternalClipBoardFormat written;
        // The payload pointer travels as an integer inside the format's 24 bytes, so the payload
        // must outlive every read of this object.
        written.dragData = reinterpret_cast<std::uint64_t>(payload_);
        unsigned char bytes[24];
        written.getData(bytes);
        return format.setData(bytes, sizeof bytes);
    }

private:
    const tDragPayload* payload_;
};

TEST(DropTargetTest, HandlersAreAskedInOrderAndFormatHandlersOnlyForTheirFormat) {
    std::vector<std::string> log;
    TestWidget target;
    Handler refusing(false, log, "plainNo"), plain(true, log, "plain"), ofFormat(true, log, "format"),
        otherFormat(true, log, "other");
    ofFormat.dragFormat = 5;
    otherFormat.dragFormat = 6;
    UIA::DragEventData data;
    // With no handlers, the target handles none of the three drag events.
    EXPECT_FALSE(target.handleEvent(+UIA::eEvent::DragOver, &data, 0)) << "no handlers";
    EXPECT_FALSE(target.handleEvent(+UIA::eEvent::Drop, &data, 0));
    EXPECT_FALSE(target.handleEvent(+UIA::eEvent::DragLeave, &data, 0));

    target.addDropHandler(&refusing);
    target.addDropHandler(&plain);
    target.addFormatDropHandler(&otherFormat);
    target.addFormatDropHandler(&ofFormat);
    // Plain handlers are asked in the order they were added: plainNo refuses and plain accepts;
    // neither format handler is asked about foreign data.
    EXPECT_TRUE(target.handleEvent(+UIA::eEvent::DragOver, &data, 0));  // foreign data
    EXPECT_EQ(target.getCurrentHandler(), &plain);

    const tDragPayload payload{0, 5};
    OwnData own(&payload);
    data.data = &own;
    // With own data, the handler whose dragFormat matches the payload's 5 wins at once; the log
    // shows that neither plain handler nor otherFormat is asked.
    EXPECT_TRUE(target.handleEvent(+UIA::eEvent::DragOver, &data, 0));
    EXPECT_EQ(target.getCurrentHandler(), &ofFormat);
    EXPECT_TRUE(target.handleEvent(+UIA::eEvent::Drop, &data, 0));
    EXPECT_EQ(target.getCurrentHandler(), &ofFormat) << "kept until the leave";
    // The leave goes to the current handler's leave callback and then clears the current handler.
    EXPECT_TRUE(target.handleEvent(+UIA::eEvent::DragLeave, &data, 0));
    EXPECT_EQ(target.getCurrentHandler(), nullptr);
    const std::vector<std::string> expected{"plainNo:accept", "plain:accept", "format:accept payload",
                                            "format:drop", "format:leave"};
    EXPECT_EQ(log, expected);
}

class DragSourceTest : public TesselTest {
protected:
    void SetUp() override {
        TesselTest::SetUp();
        platform::Clock::setMode(platform::ClockMode::Stepped);
        // The clock is stepped and moved forward before each test; TearDown restores the real
        // clock before the base fixture tears down.
        platform::Clock::advance(10'000'000);
    }
    void TearDown() override {
        platform::Clock::setMode(platform::ClockMode::Real);
        TesselTest::TearDown();
    }
};

TEST_F(DragSourceTest, ADraggableWidgetDoesNotSeeTheArmingPressAndTheDragEndsThePress) {
    TestPane pane;
    auto* root = new TestWidget(&log, "root");
    pane.setSize({100, 100});
    pane.setRootWidget(root, u"root", true);
    auto* item = child(*root, 50, 50, "item");
    item->setFlag(Widget::AcceptsLeftButton, true);
    std::vector<std::pair<std::int32_t, std::int32_t>> started;
    item->canStartDragFunction = [](const UIA::MouseEventData&) { return true; };
    item->dragStarted = [&](const UIA::MouseEventData& d) { started.emplace_back(d.x, d.y); };
    tick(pane);
    log.clear();
    UIA::MouseEventData d{10, 10, 0, 1, 1};
    // The press lands on the item at (10, 10), and it becomes the pressed widget.
    pane.routeMouse(+UIA::eEvent::MouseButton, d);
    EXPECT_EQ(pane.getPressedWidget(), item);
    d.x = 11;
    pane.routeMouse(+UIA::eEvent::MouseDrag, d);  // armed, not far yet: swallowed
    d.x = 20;
    // A further 9 pixels to the right starts the drag, reported at the drag event's position, 20,
    // 10.
    pane.routeMouse(+UIA::eEvent::MouseDrag, d);
    EXPECT_EQ(started, (std::vector<std::pair<std::int32_t, std::int32_t>>{{20, 10}}));
    EXPECT_EQ(pane.getPressedWidget(), nullptr) << "the drag took the press over";
    // The empty log shows that the item's onMouse saw neither the arming press nor either drag.
    EXPECT_TRUE(log.empty()) << log.front();
}

TEST_F(DragSourceTest, WithoutACanStartFunctionEveryEventReachesOnMouse) {
    TestPane pane;
    auto* root = new TestWidget(&log, "root");
    pane.setSize({100, 100});
    pane.setRootWidget(root, u"root", true);
    auto* item = child(*root, 50, 50, "item");
    item->setFlag(Widget::AcceptsLeftButton, true);
    tick(pane);
    log.clear();
    UIA::MouseEventData d{10, 10, 0, 1, 1};
    pane.routeMouse(+UIA::eEvent::MouseButton, d);
    d.x = 40;
    // With no canStartDragFunction, both the press and the drag reach the item's onMouse, and the
    // press stays with the item.
    pane.routeMouse(+UIA::eEvent::MouseDrag, d);
    EXPECT_EQ(pane.getPressedWidget(), item);
    EXPECT_EQ(log, (std::vector<std::string>{"item:mouse 100002 10,10", "item:mouse 100026 40,10"}));
}

}  // namespace
}  // namespace tessel_test
