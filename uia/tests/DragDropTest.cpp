// The drag-start gesture and the registry of drag-format names.
#include "QV/UIA/DragDrop.h"
#include "QV/UIA/Mouse.h"

#include "platform/Clock.h"
#include "platform/testing/memory.h"

#include <windows.h>

#include <cstring>

#include <gtest/gtest.h>

namespace {

using namespace QV::UIA;

// A drop source whose canStartDrag answer is set by agree, so a test can make the press itself
// refuse to arm the gesture.
class AgreeingSource : public DropSource {
public:
    bool agree = true;
    bool canStartDrag(const MouseEventData&, const MouseEventData&) override { return agree; }
};

// Builds the mouse data for one event; the defaults button 1 and action 1 are the press that arms,
// while button 2 or action 3 (a double-click) leave the gesture disarmed, as
// OnlyAnAgreedLeftPressArms shows.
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
        // advanceMs below gives 10,000 clock units per millisecond, so the stepped clock starts
        // one second in.
        platform::Clock::setMode(platform::ClockMode::Stepped);
        platform::Clock::advance(10'000'000);  // away from time 0
    }
    // Puts the real clock back so that later tests do not run on the stepped one.
    void TearDown() override { platform::Clock::setMode(platform::ClockMode::Real); }
    static void advanceMs(std::int64_t ms) { platform::Clock::advance(ms * 10'000); }
};

constexpr int kButton = +eEvent::MouseButton;
constexpr int kDrag = +eEvent::MouseDrag;

// trackDragGesture answers 0 when disarmed, 1 when armed and 2 when the drag starts; the squared
// distance from the press decides: (2,2) gives 8 and starts, (1,2) gives 5 and (0,0) gives 0 and
// stay armed, (-3,0) gives 9 and starts.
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

// After 100 of the 300 ms the 50,50 move is far enough but still too early; at 300 ms a plain move
// at the same point starts the drag, since the distance is measured from the press.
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

// Each new name takes the next id after the last one given, and a name registered again gets its
// first id back.
TEST(DragFormatTest, NamesKeepTheirIdsAndNewNamesCountOn) {
    const std::int32_t first = registerDragFormat("widget.row");
    const std::int32_t second = registerDragFormat("widget.file");
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(registerDragFormat("widget.row"), first);
    EXPECT_EQ(getWheelDelta(), 120);
}

// The written form is 24 bytes with the process id at offset 16; a block one byte short and a
// block from another process id are both refused, and the refused read leaves dragData at 0.
TEST(DragFormatTest, TheInternalFormatCarriesTwoValuesAndTheProcessId) {
    InternalClipBoardFormat written;
    written.dragData = 0x1122334455667788u;
    written.sourceWindow = 42;
    ASSERT_EQ(written.getSize(), 24u);
    unsigned char bytes[24];
    written.getData(bytes);
    std::uint32_t process = 0;
    std::memcpy(&process, bytes + 16, 4);
    EXPECT_EQ(process, GetCurrentProcessId());

    InternalClipBoardFormat read;
    EXPECT_FALSE(read.setData(bytes, 23));
    ASSERT_TRUE(read.setData(bytes, 24));
    EXPECT_EQ(read.dragData, 0x1122334455667788u);
    EXPECT_EQ(read.sourceWindow, 42u);

    ++process;
    std::memcpy(bytes + 16, &process, 4);
    InternalClipBoardFormat foreign;
    EXPECT_FALSE(foreign.setData(bytes, 24)) << "another process's values are never taken";
    EXPECT_EQ(foreign.dragData, 0u);
}

// writeToHGlobal allocates exactly getSize bytes, and the caller frees the block; when the
// allocation fails it returns null.
TEST(DragFormatTest, RawFormatsTravelThroughGlobalMemory) {
    InternalClipBoardFormat written;
    written.dragData = 7;
    HGLOBAL memory = written.writeToHGlobal();
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(GlobalSize(memory), 24u);
    InternalClipBoardFormat read;
    EXPECT_TRUE(read.readFromHGlobal(memory));
    EXPECT_EQ(read.dragData, 7u);
    GlobalFree(memory);
    platform::testing::failGlobalAllocs(1);
    EXPECT_EQ(written.writeToHGlobal(), nullptr);
}

TEST(DragFormatTest, TheInternalFormatIsRegisteredOnceUnderItsName) {
    const std::uint16_t* id = getInternalClipboardFormat();
    // Registered clipboard formats take ids from 0xC000 up, and the same pointer on the second
    // call shows that the id is looked up once and kept.
    EXPECT_GE(*id, 0xC000u);
    EXPECT_EQ(getInternalClipboardFormat(), id);
    EXPECT_EQ(InternalClipBoardFormat().getId(), *id);
}

}  // namespace
