// Windows that accept drops: OLE's drag notifications as drag events, the program's own payload
// checked before any window sees it, the drag image around paints, and the drop target's life
// across the window's end.
#include "UiaFixture.h"

#include "DETAIL/LibraryParts.h"
#include "QV/UIA/DragDrop.h"
#include "QV/UIA/Events.h"
#include "QV/UIA/Mouse.h"
#include "QV/UIA/Window.h"

#include <ole2.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace pt = platform::testing;
using namespace QV::UIA;

namespace {

// A main window that records the drag events as text and accepts with `effect` when asked to.
class DropWindow : public StandaloneWindow, public DropSource {
public:
    // Each drag event as text: "over x,y [shift] [control] [alt] allowed N", "drop x,y ... effect
    // N" or "leave".
    std::vector<std::string> events;
    bool accept = true;
    std::uint32_t effect = DROPEFFECT_COPY;
    // Counts the drag-image helper calls made before WindowPaint arrived, so a test can tell
    // whether the image was hidden ahead of the paint.
    std::size_t imageCallsAtPaint = 0;
    // The result of trackDragGesture for each mouse event, in the order the events arrive.
    std::vector<std::int32_t> gestures;
    EventTarget* acceptingTarget = nullptr;  // a target of its own (a widget, say); else the window
    std::function<void()> atDragOver;        // runs first in each DragOver

    // Always agrees, so only the distance and the drag delay decide when the gesture starts.
    bool canStartDrag(const MouseEventData&, const MouseEventData&) override { return true; }

    bool handleEvent(int event, void* data, std::intptr_t extra) override {
        // The cast is used only by the drag cases; the mouse cases cast data to MouseEventData
        // themselves.
        auto* drag = static_cast<DragEventData*>(data);
        switch (event) {
        case +eEvent::DragOver:
            if (atDragOver) atDragOver();
            // The over line is recorded even when the window then refuses, so a refused DragOver
            // still adds one event.
            events.push_back("over " + describe(*drag) + " allowed " + std::to_string(drag->allowedEffects));
            // A refusal leaves effect and acceptingTarget untouched; the source then hears
            // DROPEFFECT_NONE.
            if (!accept) return false;
            drag->effect = effect;
            drag->acceptingTarget = acceptingTarget ? acceptingTarget : this;
            return true;
        case +eEvent::Drop:
            events.push_back("drop " + describe(*drag) + " effect " + std::to_string(drag->effect));
            return true;
        case +eEvent::DragLeave: events.push_back("leave"); return true;
        // Records how many image calls came before this paint; with AcceptsDrops that count is the
        // single hide call.
        case +eEvent::WindowPaint: imageCallsAtPaint = pt::dragImageCalls().size(); return true;
        case +eEvent::MouseButton:
        case +eEvent::MouseDrag:
        case +eEvent::MouseMove:
            gestures.push_back(trackDragGesture(event, *static_cast<MouseEventData*>(data)));
            return true;
        default: return StandaloneWindow::handleEvent(event, data, extra);
        }
    }

private:
    // Modifiers are always listed in the order shift, control, alt, whichever combination is held.
    static std::string describe(const DragEventData& d) {
        std::string text = std::to_string(d.x) + "," + std::to_string(d.y);
        if (d.modifiers & +eModifier::Shift) text += " shift";
        if (d.modifiers & +eModifier::Control) text += " control";
        if (d.modifiers & +eModifier::Alt) text += " alt";
        return text;
    }
};

// A target that records what it hears and, when asked to, destroys itself in its drop handler.
class ShortLivedTarget : public EventTarget {
public:
    // Keeps a reference to heard, so the vector must outlive the target.
    ShortLivedTarget(std::vector<std::string>& heard, bool goesOnDrop) : heard_(heard), goesOnDrop_(goesOnDrop) {}
    bool handleEvent(int event, void*, std::intptr_t) override {
        if (event == +eEvent::Drop) {
            heard_.push_back("drop");
            // After delete this only the return runs, and no member is touched.
            if (goesOnDrop_) delete this;
            return true;
        }
        if (event == +eEvent::DragLeave) heard_.push_back("leave");
        // Answers true only for DragLeave here; any other event, DragOver included, is not
        // handled.
        return event == +eEvent::DragLeave;
    }

private:
    std::vector<std::string>& heard_;
    bool goesOnDrop_;
};

class DropTargetTest : public UiaTest {
protected:
    void SetUp() override {
        UiaTest::SetUp();
        attach();
        ASSERT_TRUE(DETAIL::registerWindowClasses());
        pt::clearDragImageCalls();
        // Each test gets a fresh data object, which TearDown releases.
        data = pt::TestDataObject::create();
    }
    void TearDown() override {
        // The windows are destroyed before the data object is released and while their window
        // classes are still registered.
        windows.clear();
        data->Release();
        pt::failDragImageHelper(false);
        DETAIL::unregisterWindowClasses();
        UiaTest::TearDown();
    }
    // A visible window whose client area is 300 by 200 at screen (100, 100).
    DropWindow& open(std::uint32_t styleFlags = +eWindowStyle::AcceptsDrops) {
        windows.push_back(std::make_unique<DropWindow>());
        DropWindow& w = *windows.back();
        WindowParams params;
        params.flags = WindowParams::Size | WindowParams::Position | WindowParams::ClientSize |
                       WindowParams::ClientPosition;
        // Frameless makes the window as large as its client area, so a screen point minus 100 on
        // each axis is the client point.
        params.styleFlags = styleFlags | +eWindowStyle::Frameless;
        params.rect = QV::GP::Rect{100, 100, 400, 300};
        w.create(params);
        w.show(true);
        // The creation and show messages are handled first and their events cleared, so each test
        // sees only its own drag events.
        pt::pumpUntilIdle();
        w.events.clear();
        return w;
    }
    // Offers the program's own format with the given window value and process id.
    void offerOwnPayload(std::uint64_t window, DWORD process) {
        InternalClipBoardFormat payload;
        payload.sourceWindow = window;
        std::vector<std::uint8_t> bytes(payload.getSize());
        payload.getData(bytes.data());
        // Overwrites the process id at offset 16, where getData put the current one, so a test can
        // offer a payload from a foreign process.
        std::memcpy(bytes.data() + 16, &process, 4);
        data->setFormat(payload.getId(), bytes);
    }

    std::vector<std::unique_ptr<DropWindow>> windows;
    pt::TestDataObject* data = nullptr;
};

// With the client area at (100,100) the screen point 110,120 becomes client 10,20; 50,50 and
// 500,140 lie outside the 300 by 200 area and get no effect, and the move back in is a new enter.
TEST_F(DropTargetTest, ADragScriptBecomesDragEventsWithClientPointsKeysAndEffects) {
    DropWindow& w = open();
    w.effect = DROPEFFECT_MOVE | DROPEFFECT_SCROLL;
    struct tRow {
        int x, y;
        DWORD keys;
        DWORD effect;  // what the source hears
    };
    const tRow rows[] = {
        {50, 50, MK_LBUTTON, DROPEFFECT_NONE},                          // beside the window
        {110, 120, MK_LBUTTON | MK_SHIFT, DROPEFFECT_MOVE | DROPEFFECT_SCROLL},  // enter
        {130, 140, MK_LBUTTON | MK_CONTROL | MK_ALT, DROPEFFECT_MOVE | DROPEFFECT_SCROLL},
        {500, 140, MK_LBUTTON, DROPEFFECT_NONE},  // out again: leave
        {150, 160, MK_LBUTTON, DROPEFFECT_MOVE | DROPEFFECT_SCROLL},
    };
    pt::DragDriver drag(data, DROPEFFECT_COPY | DROPEFFECT_MOVE);
    for (const tRow& r : rows) EXPECT_EQ(drag.moveTo(r.x, r.y, r.keys), r.effect) << r.x;
    // The drop with MK_CONTROL reports control and effect 2, and the "leave" after the drop is
    // also part of the expected trace.
    EXPECT_EQ(drag.drop(MK_CONTROL), static_cast<DWORD>(DROPEFFECT_MOVE)) << "the kept effect loses the scroll bit";
    EXPECT_EQ(w.events, (std::vector<std::string>{
                            "over 10,20 shift allowed 3",
                            "over 30,40 control alt allowed 3",
                            "leave",
                            "over 50,60 allowed 3",
                            "drop 50,60 control effect 2",
                            "leave",
                        }));
}

// The four events are the refused over, the accepted over, the drop and the leave; with the helper
// failing the drag still works and no image call is recorded.
TEST_F(DropTargetTest, ARefusingWindowGetsNoDropAndADragWorksWithoutTheImageHelper) {
    pt::failDragImageHelper(true);
    DropWindow& w = open();
    w.accept = false;
    pt::DragDriver drag(data, DROPEFFECT_COPY);
    EXPECT_EQ(drag.moveTo(120, 120), static_cast<DWORD>(DROPEFFECT_NONE));
    w.accept = true;
    EXPECT_EQ(drag.moveTo(121, 120), static_cast<DWORD>(DROPEFFECT_COPY));
    EXPECT_EQ(drag.drop(), static_cast<DWORD>(DROPEFFECT_COPY));
    EXPECT_EQ(w.events.size(), 4u);
    EXPECT_TRUE(pt::dragImageCalls().empty());
}

// The helper gets screen points: 120 and 125 here, not the client x values 20 and 25.
TEST_F(DropTargetTest, TheImageHelperFollowsTheDragInScreenCoordinates) {
    DropWindow& w = open();
    pt::clearDragImageCalls();
    pt::DragDriver drag(data, DROPEFFECT_COPY);
    drag.moveTo(120, 130);
    drag.moveTo(125, 130);
    drag.drop();
    const auto calls = pt::dragImageCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].call, pt::eDragImageCall::DragEnter);
    EXPECT_EQ(calls[0].window, w.getHandle());
    EXPECT_EQ(calls[0].point.x, 120);
    EXPECT_EQ(calls[1].call, pt::eDragImageCall::DragOver);
    EXPECT_EQ(calls[1].point.x, 125);
    EXPECT_EQ(calls[2].call, pt::eDragImageCall::Drop);
}

TEST_F(DropTargetTest, TheDragImageIsHiddenForEveryPaint) {
    struct tCase {
        std::uint32_t styleFlags;
        std::vector<BOOL> shows;   // Show calls around one paint
        std::size_t beforePaint;  // of them, made before WindowPaint
    };
    // With AcceptsDrops one paint is wrapped in a hide and a show, and only the hide comes before
    // WindowPaint; without it no Show call is made.
    for (const tCase& c : {tCase{+eWindowStyle::AcceptsDrops, {FALSE, TRUE}, 1}, tCase{0, {}, 0}}) {
        DropWindow& w = open(c.styleFlags);
        pt::clearDragImageCalls();
        InvalidateRect(w.getHandle(), nullptr, TRUE);
        UpdateWindow(w.getHandle());
        std::vector<BOOL> shows;
        for (const auto& call : pt::dragImageCalls())
            if (call.call == pt::eDragImageCall::Show) shows.push_back(call.show);
        EXPECT_EQ(shows, c.shows) << c.styleFlags;
        EXPECT_EQ(w.imageCallsAtPaint, c.beforePaint) << c.styleFlags;
    }
}

TEST_F(DropTargetTest, TheOwnPayloadIsOfferedOnlyToItsWindowAndOnlyFromThisProcess) {
    DropWindow& target = open();
    DropWindow& other = open(0);
    other.show(false);  // alive, but not in the way
    auto* dead = new DropWindow();
    // The address of a deleted window stands for a pointer that names no live window.
    const auto deadAddress = reinterpret_cast<std::uint64_t>(dead);
    delete dead;
    const DWORD self = GetCurrentProcessId();
    struct tCase {
        const char* what;
        std::uint64_t window;
        DWORD process;
        DWORD effect;
    };
    // Only a payload naming no window or the target itself, from this process, is accepted;
    // another live window, a dead one, a wild value or a foreign process is refused.
    for (const tCase& c : {
             tCase{"no window", 0, self, DROPEFFECT_COPY},
             tCase{"the target itself", reinterpret_cast<std::uint64_t>(&target), self, DROPEFFECT_COPY},
             tCase{"another window", reinterpret_cast<std::uint64_t>(&other), self, DROPEFFECT_NONE},
             tCase{"a dead window", deadAddress, self, DROPEFFECT_NONE},
             tCase{"a wild value", 0x10, self, DROPEFFECT_NONE},
             tCase{"another process", reinterpret_cast<std::uint64_t>(&target), self + 1, DROPEFFECT_NONE},
         }) {
        offerOwnPayload(c.window, c.process);
        target.events.clear();
        const std::size_t blocks = pt::liveGlobalBlocks();
        {
            pt::DragDriver drag(data, DROPEFFECT_COPY);
            EXPECT_EQ(drag.moveTo(120, 120), c.effect) << c.what;
            EXPECT_EQ(drag.drop(), c.effect) << c.what;
        }
        // An empty event list on refusal shows that the payload check runs before any window
        // handler sees the drag.
        EXPECT_EQ(target.events.empty(), c.effect == DROPEFFECT_NONE) << c.what << ": refused before any handler";
        EXPECT_EQ(pt::liveGlobalBlocks(), blocks) << c.what << ": every medium freed";
    }
}

TEST_F(DropTargetTest, MediaAreReleasedThroughTheirOwnerWhenTheyNameOne) {
    DropWindow& w = open();
    offerOwnPayload(reinterpret_cast<std::uint64_t>(&w), GetCurrentProcessId());
    // The medium names the data object as its owner, so freeing it releases a reference on that
    // object instead of freeing memory.
    data->releaseThroughObject = true;
    const ULONG before = data->references();
    pt::DragDriver drag(data, DROPEFFECT_COPY);
    EXPECT_EQ(drag.moveTo(120, 120), static_cast<DWORD>(DROPEFFECT_COPY));
    // The driver and the target each hold one; the media's references went back.
    EXPECT_EQ(data->references(), before + 2);
    drag.drop();
    // After the drop the target has let go of its reference, and only the driver's remains.
    EXPECT_EQ(data->references(), before + 1);
}

TEST_F(DropTargetTest, TheTargetOutlivesItsWindowUntilTheDragLetsGo) {
    DropWindow& w = open();
    HWND window = w.getHandle();
    IDropTarget* target = pt::registeredDropTarget(window);
    ASSERT_NE(target, nullptr);
    {
        pt::DragDriver drag(data, DROPEFFECT_COPY);
        ASSERT_EQ(drag.moveTo(120, 120), static_cast<DWORD>(DROPEFFECT_COPY));
        // AddRef returns the new count, and the Release right after undoes this probe.
        EXPECT_EQ(target->AddRef(), 4u) << "the window, OLE, the drag and this test";
        target->Release();

        w.destroyWindow();
        EXPECT_EQ(pt::registeredDropTarget(window), nullptr) << "revoked with the window";
        EXPECT_EQ(w.events.back(), "leave") << "the drag left the window as it went";
        EXPECT_EQ(target->AddRef(), 2u) << "only the drag and this test hold it now";
        target->Release();
        DWORD effect = DROPEFFECT_COPY;
        // A target whose window is gone still answers S_OK but sets the effect to DROPEFFECT_NONE.
        EXPECT_EQ(target->DragOver(MK_LBUTTON, POINTL{120, 120}, &effect), S_OK);
        EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE)) << "a target without a window refuses";
        EXPECT_EQ(drag.moveTo(130, 130), static_cast<DWORD>(DROPEFFECT_NONE));
    }
    // Once the drag ends and the target is released, no drag-image helper is left alive.
    EXPECT_EQ(pt::liveDragImageHelpers(), 0);
}

// A handler may destroy the target it runs in (a widget that its drop replaces), and a target
// may go while a drag is over it: neither hears anything more.
TEST_F(DropTargetTest, ATargetThatGoesDuringTheDragHearsNothingMore) {
    DropWindow& w = open();
    std::vector<std::string> heard;
    {
        pt::DragDriver drag(data, DROPEFFECT_COPY);
        // This target deletes itself in its Drop handler, so the leave that follows the drop must
        // not reach it.
        w.acceptingTarget = new ShortLivedTarget(heard, true);
        ASSERT_EQ(drag.moveTo(150, 150), static_cast<DWORD>(DROPEFFECT_COPY));
        EXPECT_EQ(drag.drop(), static_cast<DWORD>(DROPEFFECT_COPY)) << "the drop happened";
        EXPECT_EQ(heard, std::vector<std::string>{"drop"}) << "no leave after the target went";
    }
    heard.clear();
    {
        pt::DragDriver drag(data, DROPEFFECT_COPY);
        auto* target = new ShortLivedTarget(heard, false);
        w.acceptingTarget = target;
        ASSERT_EQ(drag.moveTo(150, 150), static_cast<DWORD>(DROPEFFECT_COPY));
        // The target goes between two moves; acceptingTarget is cleared, so the next DragOver
        // names the window itself.
        delete target;  // between two moves
        w.acceptingTarget = nullptr;
        EXPECT_EQ(drag.moveTo(160, 160), static_cast<DWORD>(DROPEFFECT_COPY)) << "the window takes over";
        EXPECT_EQ(drag.drop(), static_cast<DWORD>(DROPEFFECT_COPY));
        EXPECT_TRUE(heard.empty());
    }
    {
        pt::DragDriver drag(data, DROPEFFECT_COPY);
        auto* target = new ShortLivedTarget(heard, false);
        w.acceptingTarget = target;
        ASSERT_EQ(drag.moveTo(150, 150), static_cast<DWORD>(DROPEFFECT_COPY));
        // The window rebuilds what it shows while the drag moves on: the old target goes.
        w.atDragOver = [&] {
            delete target;
            w.acceptingTarget = nullptr;
            w.atDragOver = nullptr;
        };
        EXPECT_EQ(drag.moveTo(160, 160), static_cast<DWORD>(DROPEFFECT_COPY));
        drag.drop();
        EXPECT_TRUE(heard.empty());
    }
}

TEST_F(DropTargetTest, TheDragGestureStartsAfterItsDistanceAndDelay) {
    struct tCase {
        unsigned delayMs;
        POINT to;
        std::int32_t last;
    };
    // With the delay set to 300 ms: a move to 160,160 after 100 ms only arms, after 400 ms it
    // starts, and the move to 121,121 has squared distance 2, too short to start.
    for (const tCase& c : {tCase{100, POINT{160, 160}, 1}, tCase{400, POINT{160, 160}, 2}, tCase{400, POINT{121, 121}, 1}}) {
        DropWindow& w = open(0);
        w.setDragDelay(300);
        pt::playDragGesture(POINT{120, 120}, c.to, c.delayMs);
        ASSERT_FALSE(w.gestures.empty());
        EXPECT_EQ(w.gestures.front(), 1) << "the press arms";
        EXPECT_EQ(w.gestures.back(), c.last) << c.delayMs << " ms to " << c.to.x;
        // The button is released and the window destroyed, so the next case starts with a fresh
        // window and no button held.
        pt::mouseButton(VK_LBUTTON, false, c.to.x, c.to.y);
        pt::pumpUntilIdle();
        w.destroyWindow();
    }
}

}  // namespace
