/*
 * Switcher is a text panel that steps an integer value from first_ up to last() and wraps back to
 * first_ after last(). A left click or Enter advances it. setValue stores the value, calls
 * onValueChanged and repaints. init clamps any earlier value into the new range and hooks
 * addValueFrames into the panel drawer, so the drawn frame index follows the value. applyStyle
 * reads animations_for_range before the base styling runs.
 */
#include "QV/Tessel/Switcher.h"

#include "QV/Tessel/StyleService.h"
#include "QV/Tessel/WidgetEvents.h"
#include "QV/UIA/Keys.h"

namespace QV::Tessel {
namespace {

using UIA::kKeyCodeMask;

}  // namespace

Switcher::~Switcher() {
    onValueChanged = nullptr;
    onDoubleClicked = nullptr;
    onRightClicked = nullptr;
}

const GP::String& Switcher::getClass() const {
    static const GP::String name = u"Switcher";
    return name;
}

// There is no check for a change or for the range, so every call notifies onValueChanged, even
// with the same value, and only then marks the whole widget for repaint.
void Switcher::setValue(std::int32_t value) {
    value_ = value;
    if (onValueChanged) onValueChanged(value);
    invalidate(kAllBits);
}

Switcher* Switcher::init(const GP::String& text, std::int32_t first, std::int32_t count, const char* styleClass) {
    setFlag(AcceptsLeftButton, true);
    setHoverHighlight(true);
    setFlag(DownOnlyInside, true);
    setText(text);
    first_ = first;
    // A range needs one value at least; an empty one would step forever without wrapping.
    count_ = count < 1 ? 1 : count;
    // An existing value outside the new range is pulled to the nearer end through setValue, so
    // onValueChanged fires; a value already inside stays and nothing is notified.
    if (value_ < first_) {
        setValue(first_);
    } else if (value_ > last()) {
        setValue(last());
    }
    // The hook captures this, so the drawer must not call it once the switcher is gone.
    drawer_.animationHook = [this](std::int32_t& index) { addValueFrames(index); };
    bindPanelDrawer();
    invalidate(kAllBits);
    setStyle(styleClass);
    setText(text);
    return this;
}

void Switcher::advance() {
    // Stepping past last() wraps to first_. When last() equals first_, next equals value_ and no
    // notification is sent.
    const std::int32_t next = value_ == last() ? first_ : value_ + 1;
    if (next != value_) setValue(next);
}

void Switcher::addValueFrames(std::int32_t& index) const {
    if (animationRange_ < 1 || count_ < 1) return;
    // The value's offset in the range scales animationRange_ proportionally, computed in 64 bits
    // so the product cannot overflow. Example: range 10, first 0, count 4, value 2 adds 10 * 2 / 4
    // = 5 to index.
    index += static_cast<std::int32_t>(std::int64_t{animationRange_} * (std::int64_t{value_} - first_) / count_);
}

void Switcher::onMouse(int event, const UIA::MouseEventData& data) {
    if (event == widgetEvent(Click, 1)) {
        advance();
    } else if (event == widgetEvent(Click, 2)) {
        if (onRightClicked) onRightClicked(data);
    } else if (event == widgetEvent(DoubleClick, 1)) {
        if (onDoubleClicked) onDoubleClicked(data);
    }
}

bool Switcher::onKey(int event, const UIA::KeyEventData& data) {
    // Only a key-down of Enter is taken, compared after masking keyCode with kKeyCodeMask;
    // anything else returns false and is left to other handlers.
    if (event != +UIA::eEvent::KeyDown || (data.keyCode & kKeyCodeMask) != +UIA::eKey::Enter) return false;
    advance();
    return true;
}

void Switcher::applyStyle() {
    // A value of no turns the frames off (range 0) and a number replaces the range. Any other
    // value, or a missing property, keeps the previous range.
    if (const Property* value = findStyleValue(*this, "animations_for_range")) {
        StyleService& service = *styleService();
        std::int32_t range = 0;
        if (service.isNo(*value)) {
            animationRange_ = 0;
        } else if (service.asInt(*value, range)) {
            animationRange_ = range;
        }
    }
    TextPanel<Switcher>::applyStyle();
}

}  // namespace QV::Tessel
