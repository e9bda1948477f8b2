/*
 * A track with a floating thumb. The position stays in 0 to max(total − page, 0). The thumb's
 * length is the page's share of the track, and its offset is the position's share of the room
 * left. Dragging the thumb maps its offset back to a position. A left press on the track pages
 * toward the pointer and repeats on a timer until release. Notices go out through
 * `lifetime_.emit`, and any step after an emit first checks a watch, because a handler may destroy
 * the slider.
 */
#include "QV/Tessel/Slider.h"

#include "QV/Tessel/PanelDrawer.h"
#include "QV/Tessel/WidgetEvents.h"

#include <algorithm>
#include <climits>

namespace QV::Tessel {
namespace {

constexpr int kLeft = +UIA::eMouseButton::Left;

// Saturates instead of wrapping: 3000000000 becomes `INT32_MAX`, and −3000000000 becomes
// `INT32_MIN`.
std::int32_t toInt32(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

}  // namespace

Slider::Slider() {
    thumb_ = new Grip;
    thumb_->init(VerticalAxis, nullptr);
    addChild(thumb_, u"thumb", true);
    thumb_->onDragged = [this] { followThumb(); };
    thumb_->onReleased = [this](const UIA::MouseEventData&) { placeThumb(); };
    layoutHook = &Slider::fitToThumb;
    invalidateLayout();
    // A floating thumb is not placed by the slider's layout; `placeThumb` alone sets its size and
    // place.
    thumb_->setFlag(Floating, true);
    thumb_->setFlag(Focusable, false);
    // The range 0 with a page of 1 has nothing to scroll.
    setEnabled(false);
}

Slider::~Slider() = default;

const GP::String& Slider::getClass() const {
    static const GP::String name = u"Slider";
    return name;
}

Slider* Slider::init(eAxis axis, std::int32_t total, std::int32_t page, const char* styleClass) {
    setFlag(AcceptsLeftButton, true);
    setHoverHighlight(true);
    const bool horizontal = axis == HorizontalAxis;
    const Lifetime::Watch alive = lifetime_.watch();
    // The thumb is re-placed only when the axis changes. `setRange` returns early for an unchanged
    // total and page, so calling `init` again with the same values sends no notice.
    if (horizontal != horizontal_) {
        horizontal_ = horizontal;
        placeThumb();
        if (alive.expired()) return nullptr;
        invalidate(kAllBits);
    }
    setRange(total, page, Notify);
    if (alive.expired()) return nullptr;
    PanelDrawer::attachBackground(this, styleClass);
    thumb_->init(axis, nullptr);
    return this;
}

void Slider::setRange(std::int32_t total, std::int32_t page, eNotify notify) {
    if (total == total_ && page == page_) return;
    // A negative total becomes 0, and a page of 0 or less becomes 1. The current position is then
    // clamped again into the new range. The slider is enabled only while the total exceeds the
    // page: a total of 50 with a page of 10 enables it and allows positions 0 to 40.
    total_ = std::max(total, 0);
    page_ = page > 0 ? page : 1;
    const Lifetime::Watch alive = lifetime_.watch();
    setPositionAndPlace(position_, notify);
    if (alive.expired()) return;
    setEnabled(std::int64_t{total_} - page_ > 0);
    invalidate(kAllBits);
    placeThumb();
}

bool Slider::setPosition(std::int32_t value, eNotify notify) {
    const std::int32_t largest = std::max(total_ - page_, 0);
    // With a total of 101 and a page of 10, a value of 200 is clamped to 91. Reporting position 50
    // gives a relative value of 50 / 100 = 0.5.
    value = std::clamp(value, 0, largest);
    if (value == position_) return false;
    position_ = value;
    invalidate(kAllBits);
    if (notify == Notify) {
        // A range of one value or none has no relative position to speak of: 0.
        const float relative = total_ > 1 ? static_cast<float>(position_) / static_cast<float>(total_ - 1) : 0.0f;
        lifetime_.emit(onValueChanged, position_, relative);
    }
    return true;
}

bool Slider::setPositionAndPlace(std::int32_t value, eNotify notify) {
    const Lifetime::Watch alive = lifetime_.watch();
    const bool changed = setPosition(value, notify);
    // The thumb moves only when the value really changed and the slider still exists.
    if (changed && !alive.expired()) placeThumb();
    return changed;
}

void Slider::scrollBy(std::int32_t count) {
    // The product is formed in 64 bits and saturated. `setPosition` then clamps the result into
    // the range.
    setPositionAndPlace(toInt32(std::int64_t{position_} + std::int64_t{count} * step_), Notify);
}

void Slider::placeThumb() {
    const GP::Rect track = thumb_->getTrack();
    const std::int64_t length = trackLength(track);
    // With a 200-long track, a total of 100 and a page of 25, the wanted length is 50. A total of
    // 0 makes the thumb fill the track. The size is read back afterwards, because the thumb's own
    // size limits may change it. At position 75 the offset is (200 − 50) × 75 / 75 = 150, so the
    // thumb ends at the end of the track. Across the axis, the thumb fills the slider inside its
    // margins.
    const std::int64_t wanted = total_ == 0 ? length : std::int64_t{page_} * length / total_;
    const tSize size = getSize();
    const tMargins& m = getMargins();
    const std::int32_t thumbLength = toInt32(wanted);
    if (horizontal_) {
        thumb_->setSize({thumbLength, size.height - m.top - m.bottom});
    } else {
        thumb_->setSize({size.width - m.left - m.right, thumbLength});
    }
    const std::int64_t real = along(thumb_->getSize());
    std::int64_t offset = 0;
    if (real < length && total_ > page_) offset = (length - real) * position_ / (std::int64_t{total_} - page_);
    const std::int32_t at = toInt32(trackStart(track) + offset);
    thumb_->setPosition(horizontal_ ? tPoint{at, 0} : tPoint{0, at});
    lifetime_.emit(onThumbMoved);
}

// The value the thumb's place stands for; both this and placeThumb truncate, so a dragged thumb
// may rest between two values until it is released.
void Slider::followThumb() {
    // This is the inverse of `placeThumb`. With a room of 150, a total − page of 75 and the thumb
    // 75 in, the value is 75 × 75 / 150 = 37. With no room, or with the total not above the page,
    // the value is 0.
    const GP::Rect track = thumb_->getTrack();
    const std::int64_t room = std::int64_t{trackLength(track)} - along(thumb_->getSize());
    std::int64_t value = 0;
    if (total_ > page_ && room > 0) {
        const std::int64_t offset = std::int64_t{along(thumb_->getPosition())} - trackStart(track);
        value = offset * (std::int64_t{total_} - page_) / room;
    }
    const Lifetime::Watch alive = lifetime_.watch();
    setPosition(toInt32(value), Notify);
    if (alive.expired()) return;
    lifetime_.emit(onThumbMoved);
}

void Slider::fitToThumb(Slider& slider) {
    const Grip& thumb = *slider.thumb_;
    const tSize min = slider.getMinSize();
    const tSize thumbMin = thumb.getMinSize();
    // The slider is never smaller than its thumb on either axis. Its maximum grows to the thumb's
    // maximum only across the axis, so the track length is left to the slider's own limits.
    slider.setMinSize({std::max(min.width, thumbMin.width), std::max(min.height, thumbMin.height)});
    const tSize max = slider.getMaxSize();
    const tSize thumbMax = thumb.getMaxSize();
    if (slider.horizontal_) {
        slider.setMaxSize({max.width, std::max(max.height, thumbMax.height)});
    } else {
        slider.setMaxSize({std::max(max.width, thumbMax.width), max.height});
    }
}

// The thumb's length and offset depend on the slider's size and margins, so layout and style
// changes place it again.
void Slider::layout() { placeThumb(); }

void Slider::applyStyle() {
    Widget::applyStyle();
    placeThumb();
}

void Slider::onMouse(int event, const UIA::MouseEventData& data) {
    // Only the coordinate along the axis is kept, so that timer repeats can page toward the last
    // known pointer.
    pointer_ = horizontal_ ? data.x : data.y;
    switch (event) {
    case widgetEvent(ButtonDown, kLeft):
        pageTowardPointer();
        return;
    case widgetEvent(DoubleClick, kLeft): {
        const Lifetime::Watch alive = lifetime_.watch();
        pageTowardPointer();
        if (!alive.expired()) lifetime_.emit(onDoubleClicked, data);
        return;
    }
    case widgetEvent(Click, kLeft):
    case widgetEvent(ButtonUpOutside, kLeft):
        // Releasing the button stops the repeat timer and resets the repeat state, which ends
        // paging.
        setTimer(0);
        repeat_ = Idle;
        lifetime_.emit(onReleased, data);
        return;
    case widgetEvent(Click, +UIA::eMouseButton::Right):
        lifetime_.emit(onRightClicked, data);
        return;
    default:
        return;
    }
}

void Slider::pageTowardPointer() {
    // The pointer is in the slider's coordinates, the thumb's position in its content's (inside
    // the margins, moved by the content offset): compare them where the thumb is drawn.
    const tMargins& m = getMargins();
    const std::int64_t content = std::int64_t{horizontal_ ? m.left : m.top} + along(getContentOffset());
    const std::int64_t start = content + along(thumb_->getPosition());
    const std::int64_t end = start + along(thumb_->getSize());
    std::int64_t target;
    // Pages back when the pointer is before the thumb and forward when it is after it, one page
    // per call. Only the first step from the idle state starts the timer, and that first wait uses
    // the repeat delay.
    if (pointer_ < start) {
        target = std::int64_t{position_} - page_;
    } else if (pointer_ <= end) {
        return;  // on the thumb: it has reached the pointer
    } else {
        target = std::int64_t{position_} + page_;
    }
    const Lifetime::Watch alive = lifetime_.watch();
    setPositionAndPlace(toInt32(target), Notify);
    if (alive.expired()) return;
    if (repeat_ == Idle) {
        setTimer(getRepeatDelay());
        repeat_ = Waiting;
    }
}

void Slider::onTimer() {
    // The first firing turns the wait into repeating, and each later firing rearms with the repeat
    // interval. Once the thumb covers the pointer, a firing moves nothing, but the timer keeps
    // running until release sets `repeat_` back to `Idle`.
    if (repeat_ == Waiting) repeat_ = Repeating;
    const Lifetime::Watch alive = lifetime_.watch();
    pageTowardPointer();
    if (alive.expired()) return;
    if (repeat_ != Idle) setTimer(getRepeatInterval());
}

void Slider::onWheel(const UIA::MouseEventData& data) {
    // The vertical wheel moves a vertical slider; the wheel with Shift a horizontal one.
    const bool verticalWheel = data.action != 0;
    if (verticalWheel == horizontal_) return;
    // The signed button field counts wheel steps, and each step moves the position by the slider's
    // step.
    setPositionAndPlace(toInt32(std::int64_t{position_} + std::int64_t{step_} * data.button), Notify);
}

}  // namespace QV::Tessel
