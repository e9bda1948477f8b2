#pragma once
// Hosts one widget tree in one window: turns the window's mouse, key and drag events into
// widget events, tracks the widgets under the pointer, hovered, pressed, focused and taking key
// input, counts widget timers in window ticks and drives the layout loop, the dirty collection
// and the paint pass.
#include "QV/GP/Rect.h"
#include "QV/GP/String.h"
#include "QV/Tessel/Widget.h"
#include "QV/Tessel/WidgetEvents.h"
#include "QV/UIA/EventTarget.h"
#include "QV/UIA/Events.h"

#include <windef.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace QV::GP {
class Region;
}
namespace QV::UIA {
class WindowBase;
struct DragEventData;
}  // namespace QV::UIA

namespace QV::Tessel {

class Canvas;
class HelpManager;
class StyleSheet;

class Pane {
public:
    // Bits of the work word.
    enum eWork : std::uint32_t { Repaint = 1, UpdatePass = 2 };
    // Update passes one layout loop runs at most; what the last one asks for is dropped.
    static constexpr std::int32_t kMaxUpdatePasses = 5;

    using EventFilter = std::function<bool(Widget* target, int event, const UIA::MouseEventData& data)>;

    // A widget pointer that the pane clears when the widget leaves it (removed from the tree or
    // deleted). Routing holds the widgets it works on through these, so a handler may delete
    // any widget, the one being served included, and routing goes on with what is left.
    class WatchedWidget {
    public:
        WatchedWidget(Pane& pane, Widget* widget);
        WatchedWidget(const WatchedWidget&) = delete;
        WatchedWidget& operator=(const WatchedWidget&) = delete;
        ~WatchedWidget();
        Widget* get() const { return widget_; }
        void reset(Widget* widget) { widget_ = widget; }

    private:
        friend class Pane;
        Pane& pane_;
        Widget* widget_;
    };

    Pane();
    Pane(const Pane&) = delete;
    Pane& operator=(const Pane&) = delete;
    virtual ~Pane();
    virtual UIA::WindowBase* getWindow() = 0;

    // ---- Tree.
    void setRootWidget(Widget* widget, const GP::String& id, bool owned);
    Widget* getRootWidget() const { return root_; }
    void setSize(const tSize& size);
    tSize getSize() const { return size_; }
    StyleSheet* getStyleSheet() const;
    void setOwnStyleSheet(StyleSheet* sheet) { styleSheet_ = sheet; }
    void loadStyleSheet(const char* name);
    // Drops every reference to a widget that leaves the pane.
    void forgetWidget(Widget* widget);
    void widgetDestroyed(Widget* widget);

    // ---- Events: 1000-1099 mouse, 1100-1199 keys, 1300-1399 drags.
    bool handleEvent(int event, void* data, std::intptr_t extra);
    bool routeMouse(int event, const UIA::MouseEventData& data);
    bool routeKey(int event, const UIA::KeyEventData& data);
    bool routeDrag(int event, UIA::DragEventData& data);
    // Capture lost (WM_CANCELMODE, another window took the mouse, a menu loop began) and focus
    // lost end the window's modes: the open pop-up closes too.
    void onCaptureLost();
    void onFocusLost();
    // Closes the open pop-up (the one filtering the pane's events), as a press outside it does;
    // whether one was open.
    bool closePopup();
    void pressWidget(Widget* widget, int event, const UIA::MouseEventData& data);
    void setEventFilter(EventFilter filter, Widget* owner);
    void setCursorCallbacks(std::function<void(HCURSOR)> setCursor, std::function<void()> resetCursor);

    // ---- Tracking.
    void setHoveredWidget(Widget* widget);
    void setPressedWidget(Widget* widget);
    void setPointerWidget(Widget* widget, const tPoint& point, std::uint32_t modifiers);
    void setFocusWidget(Widget* widget);
    void clearFocus();
    void setInputWidget(Widget* widget);
    Widget* getPointerWidget() const { return pointerWidget_; }
    Widget* getHoveredWidget() const { return hovered_; }
    Widget* getPressedWidget() const { return pressed_; }
    Widget* getPressedLeftWidget() const { return pressedLeft_; }
    Widget* getFocusedWidget() const { return focused_; }
    Widget* getInputWidget() const { return input_; }
    std::int32_t getHeldButton() const { return heldButton_; }
    // Pane coordinates of the last mouse or drag event.
    tPoint getLastPoint() const { return lastPoint_; }
    void setHelpManager(HelpManager* manager) { helpManager_ = manager; }
    HelpManager* getHelpManager() const { return helpManager_; }

    // ---- Timers, in ticks.
    void setTimer(Widget* widget, std::int32_t ticks);
    void cancelTimer(Widget* widget);
    void onTimerTick();
    // The running count of a widget's timer; 0 when none.
    std::int32_t getTimer(const Widget* widget) const;
    std::int32_t getRepeatDelay() const { return repeatDelay_; }
    std::int32_t getRepeatInterval() const { return repeatInterval_; }

    // ---- Work word and passes.
    void addWork(std::uint32_t bits) { work_.fetch_or(bits); }
    void setWork(std::uint32_t value) { work_.exchange(value); }
    std::uint32_t getWork() const { return work_.load(); }
    // Answers the remaining work (bit Repaint when something asked for a repaint).
    std::uint32_t runLayoutPass(const GP::Rect& clip, GP::Region& dirty);
    void update(GP::Region& dirty);
    void layoutNow();
    // An empty region paints the whole root.
    void paint(Canvas& canvas, GP::Region& region);

private:
    void sendTo(Widget* widget, int event, const UIA::MouseEventData& data, std::int32_t button, std::int32_t action);
    void clearHovered();
    // After an update pass: a pop-up whose opener is no longer enabled closes, and a widget that
    // is no longer enabled is neither hovered nor pressed (its press ends as one released
    // outside it).
    void dropDisabled();
    // Runs the event filter, which may replace or remove itself (its owner going) while it runs.
    bool filterSwallows(Widget* target, int event, const UIA::MouseEventData& data);
    void routeRelease(const WatchedWidget& target, const UIA::MouseEventData& data);
    void routePress(const WatchedWidget& target, const UIA::MouseEventData& data);
    void sendDragTo(Widget* target, const UIA::MouseEventData& data);
    void routeWheel(Widget* target, const UIA::MouseEventData& data);
    // Offers a key from the widget up through its parents to those with the flag.
    bool offerKey(Widget* first, Widget::eFlag needed, int event, const UIA::KeyEventData& data);

    tSize size_;
    StyleSheet* styleSheet_ = nullptr;
    std::atomic<std::uint32_t> work_{0};
    Widget* pointerWidget_ = nullptr;
    Widget* root_ = nullptr;
    Widget* hovered_ = nullptr;
    Widget* pressed_ = nullptr;
    Widget* pressedLeft_ = nullptr;
    Widget* focused_ = nullptr;
    Widget* input_ = nullptr;
    bool rootOwned_ = false;
    std::int32_t heldButton_ = 0;
    tPoint lastPoint_;
    std::map<Widget*, std::int32_t> timers_;
    HelpManager* helpManager_ = nullptr;
    // Shared so that a running filter stays alive when it is replaced or removed.
    std::shared_ptr<const EventFilter> eventFilter_;
    Widget* filterOwner_ = nullptr;
    std::function<void(HCURSOR)> setCursor_;
    std::function<void()> resetCursor_;
    std::int32_t repeatDelay_ = 5;
    std::int32_t repeatInterval_ = 1;
    std::vector<WatchedWidget*> watches_;
};

}  // namespace QV::Tessel
