/*
 * Resolves style values for a widget by walking up its parents, asking each ancestor's own style
 * sheet nearest first and then the pane sheet of the topmost ancestor. Typed getters wrap
 * findStyleValue and report through an optional found flag whether a value was present and
 * convertible. applyStyle reads limits, paint order and picture into the widget's sizes, recurses
 * into the children, then updates the service's computed style. Changing the id, own sheet or
 * style name drops the service's cached style for the whole subtree, since descendants' selectors
 * can depend on these.
 */
#include "QV/Tessel/Pane.h"
#include "QV/Tessel/StyleService.h"
#include "QV/Tessel/Widget.h"

namespace QV::Tessel {

void Widget::forgetStyleOfSubtree() {
    StyleService* service = styleService();
    if (!service) return;
    // An explicit stack walks the subtree depth first without recursion, so deep trees do not grow
    // the call stack; each widget is forgotten once.
    std::vector<Widget*> pending{this};
    while (!pending.empty()) {
        Widget* w = pending.back();
        pending.pop_back();
        service->forgetWidget(*w);
        pending.insert(pending.end(), w->children_.begin(), w->children_.end());
    }
}

void Widget::setId(const GP::String& id) {
    if (id == id_) return;
    id_ = id;
    forgetStyleOfSubtree();
}

void Widget::setOwnStyleSheet(StyleSheet* sheet) {
    if (sheet == styleSheet_) return;
    styleSheet_ = sheet;
    forgetStyleOfSubtree();
    invalidateStyle();
}

void Widget::setStyle(const char* name) {
    StyleService* service = styleService();
    // A null name keeps the current style name and leaves the subtree cache alone, but the size
    // reset and this widget's own cache drop below still run.
    if (name) {
        style_ = name;
        forgetStyleOfSubtree();
    }
    if (minimumSize_.width != 18 || minimumSize_.height != 18) {
        minimumSize_ = {18, 18};
        setSize(size_);
    }
    setSize({18, 18});
    invalidateStyle();
    if (service) service->forgetWidget(*this);
}

StyleSheet* Widget::getStyleSheet() const {
    const Widget* top = this;
    // getStyleSheet stops at the first own sheet. top ends as the root ancestor, whose pane sheet
    // is the fallback when no ancestor has one.
    for (const Widget* w = this; w; w = w->parent_) {
        if (w->styleSheet_) return w->styleSheet_;
        top = w;
    }
    return top->pane_ ? top->pane_->getStyleSheet() : nullptr;
}

const Property* Widget::findStyleValue(const Widget& target, const char* name) const {
    StyleService* service = styleService();
    if (!service) return nullptr;
    const Widget* top = this;
    for (const Widget* w = this; w; w = w->parent_) {
        if (w->styleSheet_) {
            // Unlike getStyleSheet, a nearer sheet shadows outer ones only when it has the
            // property; otherwise the search goes on outward.
            if (const Property* value = service->findValue(*w->styleSheet_, target, name)) return value;
        }
        top = w;
    }
    StyleSheet* sheet = top->pane_ ? top->pane_->getStyleSheet() : nullptr;
    return sheet ? service->findValue(*sheet, target, name) : nullptr;
}

void Widget::collectStyleValues(const Widget& target, const char* name, std::vector<const Property*>& values) const {
    StyleService* service = styleService();
    if (!service) return;
    const Widget* top = this;
    for (const Widget* w = this; w; w = w->parent_) {
        // Values are appended nearest sheet first and the pane sheet last, with nothing removed as
        // a duplicate.
        if (w->styleSheet_) service->collectValues(*w->styleSheet_, target, name, values);
        top = w;
    }
    if (StyleSheet* sheet = top->pane_ ? top->pane_->getStyleSheet() : nullptr) {
        service->collectValues(*sheet, target, name, values);
    }
}

std::int32_t Widget::getStyleInt(const char* name, std::int32_t defaultValue, bool* found) const {
    return getStyleIntInRange(name, defaultValue, INT32_MIN, INT32_MAX, found);
}

std::int32_t Widget::getStyleIntInRange(const char* name, std::int32_t defaultValue, std::int32_t low,
                                        std::int32_t high, bool* found) const {
    if (found) *found = false;
    const Property* value = findStyleValue(*this, name);
    if (!value) return defaultValue;
    StyleService& service = *styleService();
    std::int32_t result = 0;
    // A "no" value skips conversion and leaves result at 0, which then passes only when 0 lies in
    // low..high. For example, "no" with a range of 1..10 returns the default.
    if (!service.isNo(*value) && !service.asInt(*value, result)) return defaultValue;
    if (result < low || result > high) return defaultValue;
    if (found) *found = true;
    return result;
}

bool Widget::getStyleFlag(const char* name, bool defaultValue, bool* found) const {
    if (found) *found = false;
    const Property* value = findStyleValue(*this, name);
    if (!value) return defaultValue;
    StyleService& service = *styleService();
    bool result = false;
    // "no" reads as false and counts as found.
    if (!service.isNo(*value) && !service.asBool(*value, result)) return defaultValue;
    if (found) *found = true;
    return result;
}

UIA::Picture* Widget::getStylePicture(const char* name, UIA::Picture* defaultValue, bool* found) const {
    if (found) *found = false;
    const Property* value = findStyleValue(*this, name);
    if (!value) return defaultValue;
    StyleService& service = *styleService();
    UIA::Picture* result = nullptr;
    // "no" gives a null picture that still counts as found, so it overrides a non-null default.
    if (!service.isNo(*value) && !service.asPicture(*value, result)) return defaultValue;
    if (found) *found = true;
    return result;
}

void Widget::getStyleBox(const char* base, std::int32_t& left, std::int32_t& top, std::int32_t& right,
                         std::int32_t& bottom, std::int32_t low, std::int32_t high) const {
    const std::string name = base;
    bool found = false;
    // The whole-box value uses left as its default. Worked: margin 4 and margin-left 7 give left 7
    // and top, right and bottom 4; a side outside low..high keeps its earlier value.
    const std::int32_t all = getStyleIntInRange(base, left, low, high, &found);
    if (found) left = top = right = bottom = all;
    left = getStyleIntInRange((name + "-left").c_str(), left, low, high);
    right = getStyleIntInRange((name + "-right").c_str(), right, low, high);
    top = getStyleIntInRange((name + "-top").c_str(), top, low, high);
    bottom = getStyleIntInRange((name + "-bottom").c_str(), bottom, low, high);
}

// Sizes and margins from a style sheet are bounded: a hostile skin must not make a widget ask
// for a huge surface or push coordinates towards overflow.
void Widget::readStyleLimits() {
    getStyleBox("margin", margins_.left, margins_.top, margins_.right, margins_.bottom, -kMaxStyleLength,
                kMaxStyleLength);
    getStyleBox("outer-margin", outerMargins_.left, outerMargins_.top, outerMargins_.right, outerMargins_.bottom,
                -kMaxStyleLength, kMaxStyleLength);
    auto length = [this](const char* name, std::int32_t current, bool* found = nullptr) {
        // An out-of-range length is rejected, not clamped, so the current value stays.
        return getStyleIntInRange(name, current, 0, kMaxStyleLength, found);
    };
    minimumSize_.width = length("min-width", minimumSize_.width);
    maximumSize_.width = length("max-width", maximumSize_.width);
    minimumSize_.height = length("min-height", minimumSize_.height);
    maximumSize_.height = length("max-height", maximumSize_.height);
    bool found = false;
    // width and height are read after the minimum and maximum, so a fixed width overrides both
    // min-width and max-width.
    const std::int32_t width = length("width", 0, &found);
    if (found) minimumSize_.width = maximumSize_.width = width;
    const std::int32_t height = length("height", 0, &found);
    if (found) minimumSize_.height = maximumSize_.height = height;
}

void Widget::applyStyle() {
    readStyleLimits();
    bool found = false;
    const bool foreground = getStyleFlag("draw_foreground", false, &found);
    if (found) {
        // The two paint flags are always set as opposites; with no draw_foreground value the
        // widget keeps its current ones.
        setFlag(PaintAfterChildren, foreground);
        setFlag(PaintBeforeChildren, !foreground);
    }
    applyStylePicture();
    // Re-applying the current size after the picture lets the new limits take effect before layout
    // is requested.
    setSize(size_);
    requestLayoutInPass();
    // Children are styled after this widget's own sizes are settled.
    for (std::size_t i = 0; i < children_.size(); ++i) children_[i]->applyStyle();
    if (pane_) {
        if (StyleService* service = styleService()) service->updateComputedStyle(*this);
    }
    // StyleDirty is cleared only once the whole subtree has been restyled.
    flags_ &= ~StyleDirty;
}

}  // namespace QV::Tessel
