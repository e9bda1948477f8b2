// The drag-start gesture and the registry of drag-format names.
#include "QV/UIA/DragDrop.h"
#include "QV/UIA/Mouse.h"

#include "platform/Clock.h"

#include <gtest/gtest.h>

namespace {

using namespace QV::UIA;

class AgreeingSource : public DropSource {
public:
    bool agree = true;
    bool canStartDrag(const MouseEventData&, const MouseEventData&) override { return agree; }
};

MouseEventData at(std::int32_t x, std::int32_t y, std::int32_t button = 1, std::int32_t action = 1) {
    MouseEventData d;
    d.x = x;
    d.y = y;
    d.button = button;
    d.action = action;
    return d;
}

class DragGestureTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Clock::setMode(platform::ClockMode::Stepped);
        platform::Clock::advance(10'000'000);  // away from time 0
    }
    void TearDown() override { platform::Clock::setMode(platform::ClockMode::Real); }
    static void advanceMs(std::int64_t ms) { platform::Clock::advance(ms * 10'000); }
};

constexpr int kButton = +eEvent::MouseButton;
constexpr int kDrag = +eEvent::MouseDrag;

TEST_F(DragGestureTest, AMoveOfASquaredDistanceOfEightStartsTheDrag) {
    struct tCase {
        std::int32_t dx, dy;
        std::int32_t expected;
    };
    for (const tCase c : {tCase{2, 2, 2}, tCase{1, 2, 1}, tCase{0, 0, 1}, tCase{-3, 0, 2}}) {
        AgreeingSource source;
        ASSERT_EQ(source.trackDragGesture(kButton, at(10, 10)), 1);
        EXPECT_EQ(source.trackDragGesture(kDrag, at(10 + c.dx, 10 + c.dy)), c.expected) << c.dx << "," << c.dy;
    }
}

TEST_F(DragGestureTest, TheDragDelayHoldsTheGestureBack) {
    AgreeingSource source;
    source.setDragDelay(300);
    source.trackDragGesture(kButton, at(0, 0));
    advanceMs(100);
    EXPECT_EQ(source.trackDragGesture(kDrag, at(50, 50)), 1);
    advanceMs(200);
    EXPECT_EQ(source.trackDragGesture(+eEvent::MouseMove, at(50, 50)), 2);
    EXPECT_EQ(source.trackDragGesture(kDrag, at(60, 60)), 0) << "disarmed once started";
}

TEST_F(DragGestureTest, OnlyAnAgreedLeftPressArms) {
    AgreeingSource source;
    EXPECT_EQ(source.trackDragGesture(kButton, at(0, 0, 1, 3)), 0) << "a double-click never arms";
    EXPECT_EQ(source.trackDragGesture(kButton, at(0, 0, 2, 1)), 0);
    source.agree = false;
    EXPECT_EQ(source.trackDragGesture(kButton, at(0, 0)), 0);
    source.agree = true;
    source.setDragEnabled(false);
    EXPECT_EQ(source.trackDragGesture(kButton, at(0, 0)), 0);
    source.setDragEnabled(true);
    EXPECT_EQ(source.trackDragGesture(kButton, at(0, 0)), 1);
    EXPECT_EQ(source.trackDragGesture(+eEvent::MouseLeave, at(0, 0)), 0);
    EXPECT_EQ(source.trackDragGesture(kDrag, at(30, 30)), 0) << "leaving disarmed it";
}

TEST(DragFormatTest, NamesKeepTheirIdsAndNewNamesCountOn) {
    const std::int32_t first = registerDragFormat("widget.row");
    const std::int32_t second = registerDragFormat("widget.file");
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(registerDragFormat("widget.row"), first);
    EXPECT_EQ(getWheelDelta(), 120);
}

TEST(DragFormatTest, TheInternalFormatCarriesTwoValuesInSixteenBytes) {
    InternalClipBoardFormat format;
    const std::uint64_t bytes[2] = {0x1122334455667788u, 42};
    EXPECT_FALSE(format.setData(bytes, 15));
    ASSERT_TRUE(format.setData(bytes, 16));
    EXPECT_EQ(format.dragData, 0x1122334455667788u);
    EXPECT_EQ(format.sourceWindow, 42u);
    std::uint64_t out[2] = {};
    format.getData(out);
    EXPECT_EQ(out[1], 42u);
    EXPECT_EQ(format.getSize(), 16u);
}

}  // namespace
