/*
 * Lays a decrement button, a slider and an increment button along one axis. The buttons step the
 * slider back or forward by one unit, and the slider's thumb press, value change and release are
 * passed on through `lifetime_.emit` to the scrollbar's own callbacks. Any call that can run a
 * callback holds a `lifetime_` watch, and skips its remaining steps if a handler destroyed the
 * scrollbar. `updateVisibility` runs after each range or position change, so the parts show when
 * the content is larger than one page.
 */
#include "QV/Tessel/Scrollbar.h"

#include <algorithm>

namespace QV::Tessel {

Scrollbar::Scrollbar() {
    decrement_ = new Button;
    slider_ = new Slider;
    increment_ = new Button;
    addChild(decrement_, u"dec", true);
    addChild(slider_, u"value", true);
    addChild(increment_, u"inc", true);
    // A press and each repeat both call `scrollBy` with one unit; the slider multiplies that unit
    // by its step.
    decrement_->onPressed = [this](const Button::tSignalData&, const UIA::MouseEventData&) { scrollBy(-1); };
    decrement_->onRepeat = [this] { scrollBy(-1); };
    increment_->onPressed = [this](const Button::tSignalData&, const UIA::MouseEventData&) { scrollBy(1); };
    increment_->onRepeat = [this] { scrollBy(1); };
    slider_->getThumb()->onPressed = [this](const UIA::MouseEventData& data) { lifetime_.emit(onThumbPressed, data); };
    slider_->onValueChanged = [this](std::int32_t position, float) { lifetime_.emit(onValueChanged, position); };
    slider_->onReleased = [this](const UIA::MouseEventData& data) { lifetime_.emit(onReleased, data); };
    // The slider is the second child added, at index 1, so it is the child named to stretch
    // between the two buttons.
    setStretchIndex(1);
    layoutHook = &Bar::fitAcrossLimits;
    invalidateLayout();
    updateVisibility();
}

Scrollbar::~Scrollbar() = default;

const GP::String& Scrollbar::getClass() const {
    static const GP::String name = u"Scrollbar";
    return name;
}

Scrollbar* Scrollbar::init(eAxis axis, std::int32_t total, std::int32_t page, const char* styleClass) {
    const bool horizontal = axis == HorizontalAxis;
    Bar::init(horizontal ? LeftToRight : TopToBottom, styleClass);
    // `slider_->init` sets the range with `Notify`, and a handler of that notice may destroy this
    // scrollbar; in that case nullptr is returned.
    const Lifetime::Watch alive = lifetime_.watch();
    slider_->init(axis, total, page, styleClass);
    if (alive.expired()) return nullptr;
    decrement_->init(u"", styleClass);
    increment_->init(u"", styleClass);
    // Room for the smallest thumb, both buttons and the spacings between the three.
    auto along = [horizontal](const tSize& size) -> std::int64_t { return horizontal ? size.width : size.height; };
    // The sum is built in 64 bits and then clamped to `INT32_MAX`. For example, a 10-long thumb, a
    // spacing of 2 and two 16-long buttons give 10 + 4 + 16 + 16 = 46.
    const std::int64_t length = along(slider_->getThumb()->getMinSize()) + 2 * std::int64_t{getSpacing()} +
                                along(decrement_->getSize()) + along(increment_->getSize());
    const std::int32_t minimum = static_cast<std::int32_t>(std::clamp<std::int64_t>(length, 0, INT32_MAX));
    const tSize min = getMinSize();
    setMinSize(horizontal ? tSize{minimum, min.height} : tSize{min.width, minimum});
    updateVisibility();
    return this;
}

void Scrollbar::setRange(std::int32_t total, std::int32_t page) {
    const Lifetime::Watch alive = lifetime_.watch();
    slider_->setRange(total, page, Notify);
    if (!alive.expired()) updateVisibility();
}

void Scrollbar::setPosition(std::int32_t value, eNotify notify) { slider_->setPositionAndPlace(value, notify); }

void Scrollbar::scrollBy(std::int32_t count) {
    const Lifetime::Watch alive = lifetime_.watch();
    slider_->scrollBy(count);
    if (!alive.expired()) updateVisibility();
}

// Scrolls the least needed to bring the index into view. With position 10 and page 5: index 3
// moves the position to 3, index 15 moves it to 11 (so rows 11 to 15 show), and index 12 leaves it
// as it is.
void Scrollbar::ensureVisible(std::int32_t index) {
    if (index < 0) return;
    const std::int32_t position = getPosition();
    if (index < position) {
        setPosition(index, Notify);
    } else if (std::int64_t{index} >= std::int64_t{position} + getPage()) {
        setPosition(index - getPage() + 1, Notify);
    }
}

void Scrollbar::setAutoHide(bool autoHide) {
    autoHide_ = autoHide;
    updateVisibility();
}

// A total of 100 with a page of 20 shows every part. A total of 20 with a page of 20 hides the
// whole bar only under auto-hide; without auto-hide, nothing's visibility changes.
void Scrollbar::updateVisibility() {
    if (std::int64_t{getTotal()} > getPage()) {
        decrement_->setVisible(true);
        increment_->setVisible(true);
        slider_->setVisible(true);
        if (autoHide_) setVisible(true);
    } else if (autoHide_) {
        setVisible(false);
    }
    invalidateStyle();
}

// A total of 100 with a page of 20 gives 80; a total smaller than the page gives 0.
std::int32_t Scrollbar::getMaxPosition() const { return std::max(getTotal() - getPage(), 0); }

void Scrollbar::onWheel(const UIA::MouseEventData& data) {
    // A nonzero action marks the vertical wheel, and a zero action the other wheel. A wheel that
    // does not match this bar's axis is ignored. The signed button field is the number of steps.
    const bool verticalWheel = data.action != 0;
    if (verticalWheel == isHorizontal()) return;
    const Lifetime::Watch alive = lifetime_.watch();
    slider_->scrollBy(data.button);
    if (!alive.expired()) updateVisibility();
}

}  // namespace QV::Tessel
