/*
 * Shows one child at a time: the child whose index is `current_`. Layout hides every other
 * non-floating child and stretches the current one to fill the inner area. `fitToCurrent` does the
 * reverse and sizes the stack around the current child.
 */
#include "QV/Tessel/Stack.h"

#include <algorithm>
#include <climits>

namespace QV::Tessel {
namespace {

std::int32_t clampLength(std::int64_t length) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(length, 0, INT32_MAX));
}

}  // namespace

Stack::~Stack() = default;

const GP::String& Stack::getClass() const {
    static const GP::String name = u"Stack";
    return name;
}

void Stack::setCurrentIndex(std::int32_t index) {
    // Changing the index only invalidates the layout; children change visibility at the next
    // layout.
    if (index == current_) return;
    current_ = index;
    invalidateLayout();
}

Widget* Stack::getCurrentWidget() const { return getChild(current_); }

void Stack::fitToCurrent() {
    const Widget* child = getCurrentWidget();
    if (!child) return;
    const tMargins& m = getMargins();
    const tMargins& o = child->getOuterMargins();
    // The sums are formed in 64 bits and clamped to 0 to `INT32_MAX`.
    setSize({clampLength(std::int64_t{m.left} + o.left + child->getSize().width + o.right + m.right),
             clampLength(std::int64_t{m.top} + o.top + child->getSize().height + o.bottom + m.bottom)});
}

void Stack::layout() {
    const Widget* current = getCurrentWidget();
    const tMargins& m = getMargins();
    for (Widget* child : getChildren()) {
        // Floating children keep their own place and visibility.
        if (child->hasFlag(Floating)) continue;
        if (child != current) {
            child->setVisible(false);
            continue;
        }
        const tMargins& o = child->getOuterMargins();
        child->setPosition({o.left, o.top});
        // In a stack 200 wide, with margins of 5 and 5 and outer margins of 2 and 2, the child is
        // 186 wide. A negative result clamps to 0.
        child->setSize({clampLength(std::int64_t{getSize().width} - m.left - m.right - o.left - o.right),
                        clampLength(std::int64_t{getSize().height} - m.top - m.bottom - o.top - o.bottom)});
        child->setVisible(true);
    }
}

}  // namespace QV::Tessel
