/*
 * A grip widget that the user drags inside its parent along one or both axes. It owns a centred,
 * non-focusable label child, which forwards its mouse events to the grip. A left press records the
 * grip's position and the pointer in one file-wide record. Each later drag moves the grip by the
 * pointer's offset from that start, clamped to the parent's inner area less the style's move
 * borders, and emits onDragged only when the position actually changed. Releases, double clicks
 * and right clicks are passed on as signals.
 */
#include "QV/Tessel/Grip.h"

#include "QV/Tessel/Pane.h"
#include "QV/Tessel/PanelDrawer.h"
#include "QV/Tessel/WidgetEvents.h"

#include <algorithm>

namespace QV::Tessel {
namespace {

constexpr int kLeft = +UIA::eMouseButton::Left;

// Where the running drag started: the grip's position and the pointer in pane coordinates.
// One record for all grips, since only one drag runs at a time.
struct tDragStart {
    tPoint position;
    tPoint pointer;
};
// Shared by every grip, so a press on another grip overwrites the start point of the previous one.
tDragStart dragStart;

// The grip's coordinate on one axis kept inside [low, high - length]; a grip longer than the
// track rests at its start.
std::int32_t keepInside(std::int32_t value, std::int32_t low, std::int32_t high, std::int32_t length) {
    // Computed in 64 bits so that high - length cannot overflow. Example with low 0, high 100,
    // length 30: last is 70, so 90 becomes 70 and -5 becomes 0. With length 120, last is -20 and
    // the value rests at 0.
    const std::int64_t last = std::int64_t{high} - length;
    if (value > last) value = static_cast<std::int32_t>(std::max<std::int64_t>(last, low));
    return std::max(value, low);
}

}  // namespace

// ---- GripLabel

GripLabel::GripLabel() {
    PanelDrawer drawer;
    // The drawer is captured by value, so it lives exactly as long as the paint hook.
    paintHook = [drawer](GripLabel& self, PaintContext& context) { drawer.drawBackground(self, context); };
    setFlag(AcceptsLeftButton, true);
    setHoverHighlight(true);
    setFlag(DownOnlyInside, true);
    setFlag(Focusable, false);
}

GripLabel::~GripLabel() = default;

const GP::String& GripLabel::getClass() const {
    static const GP::String name = u"GripLabel";
    return name;
}

void GripLabel::onMouse(int event, const UIA::MouseEventData& data) {
    // Forwarding lets presses and drags that land on the label move the grip as well.
    if (Widget* parent = getParent()) parent->onMouse(event, data);
}

// ---- Grip

Grip::Grip() {
    label_ = new GripLabel;
    // The label is created with the grip, so layout can always use label_.
    addChild(label_, u"label", true);
}

Grip::~Grip() = default;

const GP::String& Grip::getClass() const {
    static const GP::String name = u"Grip";
    return name;
}

// Move borders go back to zero until applyStyle reads them from the style. Returns this so calls
// can be chained.
Grip* Grip::init(std::uint32_t axes, const char* styleClass) {
    axes_ = axes;
    moveBorders_ = {};
    setFlag(AcceptsLeftButton, true);
    setHoverHighlight(true);
    setFlag(DownOnlyInside, true);
    PanelDrawer::attachBackground(this, styleClass);
    return this;
}

// The parent's size less its margins, inset by the move borders and with its origin at the left
// and top borders. Example: a parent of 200x100 with margins of 10 and move borders of 5 gives
// left 5, top 5, right 175, bottom 75. Right and bottom are raised to left and top, so the track
// is never inverted.
GP::Rect Grip::getTrack() const {
    const Widget* parent = getParent();
    if (!parent) return {};
    const tSize size = parent->getSize();
    const tMargins& margins = parent->getMargins();
    const std::int32_t width = size.width - margins.left - margins.right;
    const std::int32_t height = size.height - margins.top - margins.bottom;
    GP::Rect track{moveBorders_.left, moveBorders_.top, width - moveBorders_.right, height - moveBorders_.bottom};
    track.right = std::max(track.right, track.left);
    track.bottom = std::max(track.bottom, track.top);
    return track;
}

// The label is centred only on the single axis the grip moves along, and only when it is shorter
// than the grip there. Otherwise it is not drawn, including for a grip that moves on both axes.
// Example: a grip 50 high with a label 20 high puts the label at y 15.
void Grip::layout() {
    const tSize size = getSize();
    const tSize labelSize = label_->getSize();
    const tPoint at = label_->getPosition();
    if (axes_ == VerticalAxis && labelSize.height < size.height) {
        label_->setDrawn(true);
        label_->setPosition({at.x, (size.height - labelSize.height) >> 1});
    } else if (axes_ == HorizontalAxis && labelSize.width < size.width) {
        label_->setDrawn(true);
        label_->setPosition({(size.width - labelSize.width) >> 1, at.y});
    } else {
        label_->setDrawn(false);
    }
}

void Grip::applyStyle() {
    // Move borders are bounded like every style length, so the track arithmetic cannot overflow.
    getStyleBox("move-border", moveBorders_.left, moveBorders_.top, moveBorders_.right, moveBorders_.bottom,
                -kMaxStyleLength, kMaxStyleLength);
    Widget::applyStyle();
}

void Grip::onMouse(int event, const UIA::MouseEventData& data) {
    switch (event) {
    // The start point is recorded before onPressed fires. No pane gives a pointer at the origin.
    // When emit returns false, the double-click signal is not sent.
    case widgetEvent(ButtonDown, kLeft):
    case widgetEvent(DoubleClick, kLeft): {
        Pane* pane = getPane();
        dragStart = {getPosition(), pane ? pane->getLastPoint() : tPoint{}};
        if (!lifetime_.emit(onPressed, data)) return;
        if (event == widgetEvent(DoubleClick, kLeft)) lifetime_.emit(onDoubleClicked, data);
        return;
    }
    case widgetEvent(Drag, kLeft):
        // Drags follow the pane's last pointer point, the same coordinates as dragStart.pointer,
        // rather than the event data.
        if (Pane* pane = getPane()) dragTo(pane->getLastPoint());
        return;
    case widgetEvent(Click, kLeft):
    case widgetEvent(ButtonUpOutside, kLeft):
        lifetime_.emit(onReleased, data);
        return;
    case widgetEvent(Click, +UIA::eMouseButton::Right):
        lifetime_.emit(onRightClicked, data);
        return;
    default:
        return;
    }
}

void Grip::dragTo(const tPoint& pointer) {
    const GP::Rect track = getTrack();
    const tSize size = getSize();
    // Movement is measured from the press, not from the previous drag step, so clamping loses
    // nothing. Example: start x 40 with the pointer going from 100 to 130 gives x 70 before
    // clamping.
    const tPoint moved{pointer.x - dragStart.pointer.x, pointer.y - dragStart.pointer.y};
    tPoint to = dragStart.position;
    if (axes_ & HorizontalAxis) to.x = keepInside(to.x + moved.x, track.left, track.right, size.width);
    if (axes_ & VerticalAxis) to.y = keepInside(to.y + moved.y, track.top, track.bottom, size.height);
    const tPoint from = getPosition();
    // No signal is emitted when clamping, or an axis the grip does not move on, leaves it where it
    // was.
    if (to.x == from.x && to.y == from.y) return;
    setPosition(to);
    lifetime_.emit(onDragged);
}

}  // namespace QV::Tessel
