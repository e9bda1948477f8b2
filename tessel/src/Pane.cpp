/*
 * Routes window mouse, key and drag events into a tree of widgets under one root, and tracks which
 * widgets are hovered, pressed, focused, under the pointer or taking key input. handleEvent sorts
 * events by number range into routeMouse, routeKey and routeDrag, which hit-test the root and give
 * each widget coordinates relative to its absolute position. Widget code run while routing may
 * delete widgets, so routing holds targets in stack-held WatchedWidget records, and forgetWidget
 * nulls those together with every tracked pointer. Per-widget timers count down in onTimerTick,
 * and update runs repeated layout passes before collecting the dirty area that paint later draws.
 */
#include "QV/Tessel/Pane.h"

#include "QV/GP/Region.h"
#include "QV/Tessel/HelpManager.h"
#include "QV/Tessel/LibraryContext.h"
#include "QV/Tessel/Popup.h"
#include "QV/Tessel/StyleService.h"
#include "QV/UIA/DragDrop.h"
#include "QV/UIA/Mouse.h"
#include "QV/UIA/Window.h"

namespace QV::Tessel {
namespace {

// Returns null when no library context exists, so every caller checks the result.
StyleService* styleService() {
    LibraryContext* context = LibraryContext::instance();
    return context ? context->getStyleService() : nullptr;
}

void repaint(Widget* widget) {
    if (widget) widget->invalidate();
}

}  // namespace

Pane::Pane() = default;

// The watch registers itself so that forgetWidget can null widget_ if the widget goes while the
// watch lives.
Pane::WatchedWidget::WatchedWidget(Pane& pane, Widget* widget) : pane_(pane), widget_(widget) {
    pane_.watches_.push_back(this);
}

Pane::WatchedWidget::~WatchedWidget() {
    auto& watches = pane_.watches_;
    // Watches live on the stack, so the last one made is normally the first to go.
    for (auto it = watches.rbegin(); it != watches.rend(); ++it) {
        if (*it == this) {
            // std::next(it).base() is the forward iterator to the same element that the reverse
            // iterator it points at.
            watches.erase(std::next(it).base());
            return;
        }
    }
}

// The root loses its link to the pane in every case, and it is deleted only when the pane owns it.
Pane::~Pane() {
    if (root_) {
        root_->clearPane();
        if (rootOwned_) delete root_;
    }
}

// ---- Tree

void Pane::setRootWidget(Widget* widget, const GP::String& id, bool owned) {
    // Passing the current root again keeps it alive; only its ownership flag, id, size and layout
    // are set again.
    if (root_ && root_ != widget) {
        Widget* former = root_;
        if (rootOwned_) {
            delete former;
        } else {
            // A root the pane only borrowed leaves with its subtree, so nothing it keeps can
            // point back at this pane.
            former->setPane(nullptr);
        }
        root_ = nullptr;
    }
    // The new root gets the pane, id and size, then a full restyle and an immediate layoutNow, so
    // hit tests are right before the next tick.
    rootOwned_ = owned;
    root_ = widget;
    if (!widget) return;
    widget->setPane(this);
    widget->setId(id);
    widget->setSize(size_);
    widget->invalidateStyle();
    widget->invalidateLayout();
    layoutNow();
}

void Pane::setSize(const tSize& size) {
    // An unchanged size does nothing; the root is resized and relaid out only when its own size
    // differs.
    if (size.width == size_.width && size.height == size_.height) return;
    size_ = size;
    if (root_) {
        const tSize rootSize = root_->getSize();
        if (rootSize.width != size.width || rootSize.height != size.height) {
            root_->setSize(size);
            root_->invalidateLayout();
        }
    }
}

StyleSheet* Pane::getStyleSheet() const {
    // The pane's own sheet wins; without one, the service's default is used, or null when there is
    // no service.
    if (styleSheet_) return styleSheet_;
    StyleService* service = styleService();
    return service ? service->getDefaultStyleSheet() : nullptr;
}

void Pane::loadStyleSheet(const char* name) {
    // The sheet goes into the service as its default, which getStyleSheet returns for every pane
    // without a sheet of its own; this pane's root is restyled.
    if (StyleService* service = styleService()) service->loadDefaultStyleSheet(name);
    if (root_) root_->invalidateStyle();
}

void Pane::forgetWidget(Widget* widget) {
    if (!widget) return;
    if (pointerWidget_ == widget) pointerWidget_ = nullptr;
    if (root_ == widget) root_ = nullptr;
    if (hovered_ == widget) hovered_ = nullptr;
    if (pressed_ == widget) pressed_ = nullptr;
    if (pressedLeft_ == widget) pressedLeft_ = nullptr;
    if (focused_ == widget) focused_ = nullptr;
    if (input_ == widget) input_ = nullptr;
    // The timer is set to zero rather than erased, so a running onTimerTick loop keeps a valid
    // saved iterator; the entry is erased on the next tick.
    const auto timer = timers_.find(widget);
    if (timer != timers_.end()) timer->second = 0;
    // A filter installed by the widget goes with it.
    if (filterOwner_ == widget) {
        eventFilter_.reset();
        filterOwner_ = nullptr;
    }
    for (WatchedWidget* watch : watches_) {
        if (watch->widget_ == widget) watch->widget_ = nullptr;
    }
}

void Pane::widgetDestroyed(Widget* widget) {
    // The style service hears of the widget first, while the reference is still used, and then
    // every pane pointer to it is cleared.
    if (StyleService* service = styleService()) service->widgetDestroyed(*widget);
    forgetWidget(widget);
}

// ---- Events

bool Pane::handleEvent(int event, void* data, std::intptr_t) {
    // Numbers 1000 to 1099 are mouse events, 1100 to 1199 key events and 1300 to 1399 drag events;
    // null data and all other events give false.
    if (!data) return false;
    if (event >= 1000 && event <= 1099) return routeMouse(event, *static_cast<const UIA::MouseEventData*>(data));
    if (event >= 1100 && event <= 1199) return routeKey(event, *static_cast<const UIA::KeyEventData*>(data));
    if (event >= 1300 && event <= 1399) return routeDrag(event, *static_cast<UIA::DragEventData*>(data));
    return false;
}

void Pane::sendTo(Widget* widget, int event, const UIA::MouseEventData& data, std::int32_t button,
                  std::int32_t action) {
    // The copy carries coordinates relative to the widget; e.g. pointer (120,40) over a widget at
    // (100,30) gives (20,10).
    UIA::MouseEventData relative = data;
    const tPoint origin = widget->getAbsolutePosition();
    relative.x = data.x - origin.x;
    relative.y = data.y - origin.y;
    relative.button = button;
    relative.action = action;
    widget->sendMouseEvent(event, relative);
}

void Pane::clearHovered() { setHoveredWidget(nullptr); }

bool Pane::filterSwallows(Widget* target, int event, const UIA::MouseEventData& data) {
    if (!eventFilter_) return false;
    // The local shared_ptr keeps the filter alive even if calling it replaces or resets
    // eventFilter_.
    const std::shared_ptr<const EventFilter> filter = eventFilter_;
    return (*filter)(target, event, data);
}

// Every step below may run widget code that deletes widgets; the target is read through its
// watch after each one.
bool Pane::routeMouse(int event, const UIA::MouseEventData& data) {
    if (!root_) return false;
    lastPoint_ = {data.x, data.y};
    // MouseLeave has no target; every other event hit-tests the root at the pointer.
    const WatchedWidget target(*this, event == +UIA::eEvent::MouseLeave ? nullptr : root_->hitTest(lastPoint_));
    // The filter sees the event before any routing and can swallow it whole.
    if (filterSwallows(target.get(), event, data)) return true;
    switch (event) {
    case +UIA::eEvent::MouseButton:
        if (data.action == +UIA::eMouseAction::Release) {
            routeRelease(target, data);
        } else if (data.action == +UIA::eMouseAction::Press || data.action == +UIA::eMouseAction::DoubleClick) {
            routePress(target, data);
        }
        break;
    case +UIA::eEvent::MouseDrag:
        // Drags go to the pressed widget whatever is under the pointer.
        if (pressed_) sendDragTo(target.get(), data);
        // Hover follows a drag only when nothing is pressed, or when the pressed widget has
        // HoverWhilePressed and the pointer is over some other widget.
        if (target.get() &&
            (!pressed_ || (pressed_->hasFlag(Widget::HoverWhilePressed) && pressed_ != target.get()))) {
            setHoveredWidget(target.get());
        }
        break;
    case +UIA::eEvent::MouseMove:
        // Leave and enter go out first; the move itself reaches only widgets with WantsMouseMoves.
        setPointerWidget(target.get(), lastPoint_, data.modifiers);
        if (target.get() && target.get()->hasFlag(Widget::WantsMouseMoves)) {
            sendTo(target.get(), event, data, data.button, data.action);
        }
        if (target.get() && helpManager_) helpManager_->onHover(*target.get());
        if (target.get()) setHoveredWidget(target.get());
        break;
    case +UIA::eEvent::MouseWheel:
        routeWheel(target.get(), data);
        break;
    case +UIA::eEvent::MouseEnter:
        // Coming back into the window clears hover and any pressed-outside marker.
        clearHovered();
        pressedLeft_ = nullptr;
        break;
    case +UIA::eEvent::MouseLeave:
        setPointerWidget(nullptr, lastPoint_, data.modifiers);
        if (helpManager_) helpManager_->hideHelp();
        clearHovered();
        break;
    default:
        break;
    }
    // Every mouse event counts as handled once a root exists, even when no widget took it.
    return true;
}

void Pane::routeRelease(const WatchedWidget& target, const UIA::MouseEventData& data) {
    // Only the release of the button that began the press counts; zero means no press is being
    // held.
    const std::int32_t button = heldButton_;
    if (data.button != button || button == 0) return;
    const bool hadPressed = pressed_ != nullptr;
    // Whether the pointer is over the pressed widget is decided before setPointerWidget, whose
    // leave and enter may move or delete widgets.
    const bool overPressed = hadPressed && target.get() == pressed_;
    setPointerWidget(target.get(), lastPoint_, data.modifiers);
    // The pane's state is settled before the pressed widget hears of the release (it may be
    // gone already: the leave or enter above may have deleted it).
    Widget* pressed = pressed_;
    heldButton_ = 0;
    // When the press was dropped earlier, as dropDisabled and onCaptureLost do, the release only
    // clears the held button, without a Click.
    if (!hadPressed) return;
    pressed_ = nullptr;
    pressedLeft_ = nullptr;
    repaint(pressed);
    setHoveredWidget(target.get());
    if (!pressed) return;
    // A release over the pressed widget gives Click; anywhere else it gives ButtonUpOutside.
    sendTo(pressed, widgetEvent(overPressed ? Click : ButtonUpOutside, button), data, data.button, data.action);
}

void Pane::routePress(const WatchedWidget& target, const UIA::MouseEventData& data) {
    // Focus and input changes run widget code, so the target is checked again after each one.
    if (!target.get()) return;
    setFocusWidget(target.get());
    if (!target.get()) return;
    setInputWidget(target.get());
    if (!target.get() || !target.get()->isEnabled()) return;
    Widget::eFlag needed;
    // Only the left, right and middle buttons start a press, and only on a widget that accepts
    // that button.
    switch (data.button) {
    case +UIA::eMouseButton::Left:
        needed = Widget::AcceptsLeftButton;
        break;
    case +UIA::eMouseButton::Right:
        needed = Widget::AcceptsRightButton;
        break;
    case +UIA::eMouseButton::Middle:
        needed = Widget::AcceptsMiddleButton;
        break;
    default:
        return;
    }
    if (!target.get()->hasFlag(needed)) return;
    setHoveredWidget(target.get());
    setPressedWidget(target.get());
    // The button is recorded so that routeRelease ends the press only on that button's release.
    heldButton_ = data.button;
    const int event =
        widgetEvent(data.action == +UIA::eMouseAction::DoubleClick ? DoubleClick : ButtonDown, data.button);
    sendTo(target.get(), event, data, data.button, data.action);
}

void Pane::sendDragTo(Widget* target, const UIA::MouseEventData& data) {
    // Callers send here only while pressed_ is set, so pressed is never null.
    Widget* pressed = pressed_;
    // For DownOnlyInside widgets, pressedLeft_ marks the pressed widget once the pointer leaves it
    // and clears when the pointer returns; e.g. press on A, drag over B marks A, drag back over A
    // clears it, with a repaint each time.
    if (pressed->hasFlag(Widget::DownOnlyInside)) {
        if (pressedLeft_ && target == pressedLeft_) {
            repaint(pressedLeft_);
            pressedLeft_ = nullptr;
        } else if (target != pressed && !pressedLeft_) {
            // Outside the window no widget is under the pointer; that is outside too.
            pressedLeft_ = pressed;
            repaint(pressed);
        }
    }
    // Drag events keep flowing to the pressed widget while the pointer is outside it.
    if (heldButton_) sendTo(pressed, widgetEvent(Drag, heldButton_), data, data.button, data.action);
}

void Pane::routeWheel(Widget* target, const UIA::MouseEventData& data) {
    // The wheel is ignored while a press is in progress.
    if (!target || pressed_ || pressedLeft_) return;
    // The wheel delta arrives in button and becomes negated whole steps; if getWheelDelta returned
    // 120, a delta of 240 would give -2, and a delta below one step gives 0.
    const std::int32_t notches = -(data.button / UIA::getWheelDelta());
    UIA::MouseEventData relative = data;
    const tPoint origin = target->getAbsolutePosition();
    relative.x = data.x - origin.x;
    relative.y = data.y - origin.y;
    relative.button = notches;
    target->onWheel(relative);
}

bool Pane::routeKey(int event, const UIA::KeyEventData& data) {
    if (event != +UIA::eEvent::KeyDown && event != +UIA::eEvent::KeyUp && event != +UIA::eEvent::Char) return false;
    // The input widget's chain is asked first for AcceptsKeyInput, then the focused widget's chain
    // for Focusable; the first true ends the search.
    return offerKey(input_, Widget::AcceptsKeyInput, event, data) || offerKey(focused_, Widget::Focusable, event, data);
}

bool Pane::offerKey(Widget* first, Widget::eFlag needed, int event, const UIA::KeyEventData& data) {
    WatchedWidget w(*this, first);
    while (w.get()) {
        // A widget without the flag is passed over, but its parents are still asked.
        if (w.get()->hasFlag(needed) && w.get()->onKey(event, data)) return true;
        // A widget that went while it looked at the key has acted on it; its parents are out
        // of reach, and the window must not act on the key a second time.
        if (!w.get()) return true;
        w.reset(w.get()->getParent());
    }
    return false;
}

bool Pane::routeDrag(int event, UIA::DragEventData& data) {
    if (event != +UIA::eEvent::DragOver || !root_) return false;
    lastPoint_ = {data.x, data.y};
    // The window coordinates are kept so that each widget gets its own relative position, and data
    // is put back before a parent is tried.
    const std::int32_t x = data.x;
    const std::int32_t y = data.y;
    WatchedWidget w(*this, root_->hitTest(lastPoint_));
    while (w.get()) {
        Widget* widget = w.get();
        const tPoint origin = widget->getAbsolutePosition();
        data.x = x - origin.x;
        data.y = y - origin.y;
        const bool accepted = widget->handleEvent(event, &data, 0);
        data.x = x;
        data.y = y;
        if (!w.get()) {
            // The widget went while it was asked: nothing may point at it afterwards.
            if (data.acceptingTarget == widget) data.acceptingTarget = nullptr;
            return false;
        }
        if (accepted) return true;
        w.reset(widget->getParent());
    }
    return false;
}

void Pane::onCaptureLost() {
    // The pressed widget is dropped without a release event, and heldButton_ stays, so the later
    // release is taken without a Click.
    closePopup();
    clearHovered();
    if (pressed_) {
        repaint(pressed_);
        pressed_ = nullptr;
    }
}

void Pane::onFocusLost() {
    closePopup();
    setInputWidget(nullptr);
}

bool Pane::closePopup() {
    // A popup is recognised only as the owner of the current event filter.
    auto* popup = dynamic_cast<Popup*>(filterOwner_);
    if (!popup) return false;
    popup->cancel();
    return true;
}

// Starts a press on a given widget rather than a hit-tested one, using the last known pointer
// position for the event's coordinates.
void Pane::pressWidget(Widget* widget, int event, const UIA::MouseEventData& data) {
    const WatchedWidget target(*this, widget);
    if (filterSwallows(widget, event, data)) return;
    setFocusWidget(target.get());
    setInputWidget(target.get());
    clearHovered();
    setPressedWidget(target.get());
    if (!target.get()) return;
    UIA::MouseEventData point = data;
    point.x = lastPoint_.x;
    point.y = lastPoint_.y;
    sendTo(target.get(), event, point, data.button, data.action);
}

void Pane::setEventFilter(EventFilter filter, Widget* owner) {
    // An empty filter also clears the owner, so forgetWidget and closePopup see no owner.
    if (filter) {
        eventFilter_ = std::make_shared<const EventFilter>(std::move(filter));
        filterOwner_ = owner;
    } else {
        eventFilter_.reset();
        filterOwner_ = nullptr;
    }
}

void Pane::setCursorCallbacks(std::function<void(HCURSOR)> setCursor, std::function<void()> resetCursor) {
    setCursor_ = std::move(setCursor);
    resetCursor_ = std::move(resetCursor);
}

// ---- Tracking

void Pane::setHoveredWidget(Widget* widget) {
    // Repaints happen only for HoverHighlight widgets; the old one is repainted even when
    // disabled, the new one only when enabled.
    if (widget == hovered_) return;
    Widget* old = hovered_;
    hovered_ = widget;
    if (old && old->hasFlag(Widget::HoverHighlight)) repaint(old);
    if (widget && widget->hasFlag(Widget::HoverHighlight) && widget->isEnabled()) repaint(widget);
}

void Pane::setPressedWidget(Widget* widget) {
    if (widget == pressed_) return;
    Widget* old = pressed_;
    pressed_ = widget;
    repaint(old);
    repaint(widget);
}

void Pane::setPointerWidget(Widget* widget, const tPoint& point, std::uint32_t modifiers) {
    // The old widget hears MouseLeave before the new one hears MouseEnter, both at the given point
    // with no button or action.
    if (widget == pointerWidget_) return;
    const WatchedWidget entering(*this, widget);
    Widget* old = pointerWidget_;
    pointerWidget_ = widget;
    UIA::MouseEventData data;
    data.x = point.x;
    data.y = point.y;
    data.modifiers = modifiers;
    if (old) sendTo(old, +UIA::eEvent::MouseLeave, data, 0, 0);
    // The leave may have taken the new widget out of the tree, or moved the pointer widget on.
    if (entering.get() && pointerWidget_ == entering.get()) {
        sendTo(entering.get(), +UIA::eEvent::MouseEnter, data, 0, 0);
    }
}

void Pane::setFocusWidget(Widget* widget) {
    // Focus goes to the nearest Focusable ancestor; when there is none, focus stays where it was.
    Widget* found = widget;
    while (found && !found->hasFlag(Widget::Focusable)) found = found->getParent();
    if (found && found != focused_) {
        Widget* old = focused_;
        focused_ = found;
        repaint(old);
        repaint(found);
    }
    // The window is asked for focus whenever some widget holds focus, even if focus did not
    // change.
    if (focused_) {
        if (UIA::WindowBase* window = getWindow()) window->setFocus();
    }
}

void Pane::clearFocus() {
    repaint(focused_);
    focused_ = nullptr;
}

void Pane::setInputWidget(Widget* widget) {
    if (widget == input_) return;
    Widget* found = widget;
    while (found && !found->hasFlag(Widget::AcceptsKeyInput) && found != root_) found = found->getParent();
    if (found == input_) return;
    // A root without the flag, or a disabled widget, means no input widget at all.
    if (found && (!found->hasFlag(Widget::AcceptsKeyInput) || !found->isEnabled())) found = nullptr;
    if (found == input_) return;
    const WatchedWidget next(*this, found);
    Widget* old = input_;
    input_ = found;
    // The old widget is told before the new one; the new one is told only if it is still the input
    // widget after that.
    if (old) {
        repaint(old);
        old->onInputChanged();
    }
    if (next.get() && input_ == next.get()) {
        // setFocusWidget may run code that deletes the new widget.
        setFocusWidget(next.get());
        if (!next.get()) return;
        repaint(next.get());
        next.get()->onInputChanged();
    }
}

// ---- Timers

void Pane::setTimer(Widget* widget, std::int32_t ticks) { timers_[widget] = ticks; }

// Zeroing marks the entry as cancelled; onTimerTick erases it.
void Pane::cancelTimer(Widget* widget) {
    const auto it = timers_.find(widget);
    if (it != timers_.end()) it->second = 0;
}

std::int32_t Pane::getTimer(const Widget* widget) const {
    // The map is keyed by non-const pointers, so the lookup drops const.
    const auto it = timers_.find(const_cast<Widget*>(widget));
    return it == timers_.end() ? 0 : it->second;
}

void Pane::onTimerTick() {
    // The next iterator is saved first, since the current entry may be erased and onTimer may run
    // code that calls forgetWidget.
    for (auto it = timers_.begin(); it != timers_.end();) {
        const auto next = std::next(it);
        if (it->second == 0) {
            timers_.erase(it);
        } else if (it->first->hasFlag(Widget::Visible) && it->first->hasFlag(Widget::AncestorsVisible)) {
            if (--it->second == 0) it->first->onTimer();
        }
        it = next;
    }
}

// ---- Passes

std::uint32_t Pane::runLayoutPass(const GP::Rect& clip, GP::Region& dirty) {
    // work_ gathers pass flags atomically; each round takes the flags raised while the previous
    // round ran.
    std::uint32_t work = work_.exchange(0);
    std::int32_t passes = 0;
    while (work & UpdatePass) {
        if (root_) root_->updatePass(this, clip, dirty);
        dropDisabled();
        // After layout the widgets may have moved, so hover is hit-tested again, but not during a
        // press.
        if (root_ && !pressed_ && !pressedLeft_) {
            Widget* hit = root_->hitTest(lastPoint_);
            if (hit) setHoveredWidget(hit);
        }
        // After kMaxUpdatePasses rounds, the flags raised meanwhile are discarded, including any
        // new request for another update pass, which ends the loop.
        if (++passes >= kMaxUpdatePasses) work_.exchange(0);
        // Returns the flags other than the update pass, such as Repaint, that were gathered across
        // the rounds.
        work = (work & ~static_cast<std::uint32_t>(UpdatePass)) | work_.exchange(0);
    }
    return work;
}

// Runs where the update pass has just settled every widget's enabled state.
void Pane::dropDisabled() {
    // An open popup closes when the widget that opened it has become disabled.
    if (auto* popup = dynamic_cast<Popup*>(filterOwner_)) {
        const Widget* opener = popup->getOpenedBy();
        if (opener && !opener->isEnabled()) popup->cancel();
    }
    if (hovered_ && !hovered_->isEnabled()) clearHovered();
    // A disabled pressed widget loses the press and hears ButtonUpOutside with a release action
    // when a button is held.
    if (!pressed_ || pressed_->isEnabled()) return;
    const WatchedWidget pressed(*this, pressed_);
    pressed_ = nullptr;
    pressedLeft_ = nullptr;
    repaint(pressed.get());
    // The held button stays, so that its release is taken quietly.
    if (heldButton_ == 0) return;
    UIA::MouseEventData data;
    data.x = lastPoint_.x;
    data.y = lastPoint_.y;
    sendTo(pressed.get(), widgetEvent(ButtonUpOutside, heldButton_), data, heldButton_,
           +UIA::eMouseAction::Release);
}

void Pane::update(GP::Region& dirty) {
    if (!root_) return;
    const GP::Rect clip{0, 0, size_.width, size_.height};
    // Dirty areas are collected only when a round raised Repaint, and the result is always cut to
    // the pane's rectangle.
    if (runLayoutPass(clip, dirty) & Repaint) {
        if (root_) root_->collectDirty(dirty);
    }
    GP::Region clipRegion;
    clipRegion.setRect(clip);
    dirty.intersect(dirty, clipRegion);
}

void Pane::layoutNow() {
    if (!root_) return;
    GP::Region scratch;
    // Against the pane's own rectangle, so that visible rectangles (and hit tests) are right at
    // once; the next tick still redoes geometry and repainting.
    runLayoutPass({0, 0, size_.width, size_.height}, scratch);
    if (root_) root_->invalidateLayout();
}

void Pane::paint(Canvas& canvas, GP::Region& region) {
    if (!root_) return;
    // An empty region means the whole root; it is set to the root's size when that is at least 1
    // by 1.
    if (region.isEmpty()) {
        const tSize size = root_->getSize();
        if (size.width >= 1 && size.height >= 1) region.setRect({0, 0, size.width, size.height});
        root_->paintTree(canvas, region);
        return;
    }
    // Otherwise the tree is painted only when the region touches the root's visible rectangle.
    if (region.testRect(root_->getVisibleRect()) != GP::Region::Outside) root_->paintTree(canvas, region);
}

}  // namespace QV::Tessel
