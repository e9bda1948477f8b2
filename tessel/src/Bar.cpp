/*
 * Lays out a bar's children in a row or column along one of four orientations, with spacing
 * between them and, optionally, one child stretched to fill what remains. layout runs the optional
 * preLayoutHook first, then stretch, then the base arrangeChildren; afterwards the layoutHook from
 * WidgetTemplate may refit the bar to its children. The fit functions sum in 64 bits and clamp
 * each result to 0..INT32_MAX. Only children that are visible with visible ancestors count, and
 * floating ones take no room along the axis. While fitAlong_ is set, setWidth or setHeight along
 * the axis is ignored, so the content length decides that size.
 */
#include "QV/Tessel/Bar.h"

#include "QV/Tessel/StyleService.h"

#include <algorithm>
#include <climits>

namespace QV::Tessel {
namespace {

// Any other value makes getContentLength return 0 and fitAlong do nothing.
bool isOrientation(int orientation) {
    return orientation == LeftToRight || orientation == TopToBottom || orientation == BottomToTop ||
           orientation == RightToLeft;
}

// Sizes and margins along one axis (horizontal: x) or across it.
std::int64_t sizeOn(const Widget& w, bool horizontal) {
    // Returned as 64 bits so that sums over many children cannot overflow before clampLength.
    return horizontal ? w.getSize().width : w.getSize().height;
}
std::int64_t marginsOn(const tMargins& m, bool horizontal) {
    return horizontal ? std::int64_t{m.left} + m.right : std::int64_t{m.top} + m.bottom;
}
// A negative result, as when the other children need more than the bar has, becomes 0; a sum
// beyond the 32-bit range becomes INT32_MAX.
std::int32_t clampLength(std::int64_t length) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(length, 0, INT32_MAX)); }

bool isShown(const Widget& w) { return w.hasFlag(Widget::Visible) && w.hasFlag(Widget::AncestorsVisible); }
// Floating children are shown but kept out of the flow, so they add no length and no spacing.
bool takesPlace(const Widget& w) { return isShown(w) && !w.hasFlag(Widget::Floating); }

void setAlong(Bar& bar, bool horizontal, std::int32_t length) {
    const tSize size = bar.getSize();
    bar.setSize(horizontal ? tSize{length, size.height} : tSize{size.width, length});
}

}  // namespace

Bar::Bar() = default;

Bar::~Bar() { preLayoutHook = nullptr; }

const GP::String& Bar::getClass() const {
    static const GP::String name = u"Bar";
    return name;
}

Bar* Bar::init(eOrientation orientation, const char* styleClass) {
    // Only a real change of orientation asks for a new layout; the rest of init runs on every
    // call.
    if (orientation != orientation_) {
        orientation_ = orientation;
        invalidateLayout();
    }
    // The panel drawer paints the bar's background, drawing the bar it is passed.
    paintHook = [this](Bar& bar, PaintContext& context) { drawer_.drawBackground(bar, context); };
    invalidate(kAllBits);
    setStyle(styleClass);
    return this;
}

void Bar::setStretchIndex(std::int32_t index) {
    if (index == stretchIndex_) return;
    stretchIndex_ = index;
    invalidateLayout();
}

std::int32_t Bar::indexOf(const Widget* widget) const {
    const std::vector<Widget*>& children = getChildren();
    const auto it = std::find(children.begin(), children.end(), widget);
    return it == children.end() ? -1 : static_cast<std::int32_t>(it - children.begin());
}

Bar* Bar::fitAcrossToContent() {
    // fitAcross runs both before layout, so stretch and arrange see the fitted cross size, and
    // again after layout, when children may have resized. Clearing fitAlong_ lets setWidth and
    // setHeight act along the axis again.
    preLayoutHook = &Bar::fitAcross;
    layoutHook = &Bar::fitAcross;
    invalidateLayout();
    fitAlong_ = false;
    return this;
}

Bar* Bar::fitAlongToContent() {
    fitAlong_ = true;
    // The length along the axis is set only after layout, from the children's final sizes;
    // preLayoutHook is left as it was.
    layoutHook = &Bar::fitAlong;
    invalidateLayout();
    return this;
}

Bar* Bar::fitToContent() {
    // The cross size is fitted before layout, and fitAlongToContent then fits the length after it.
    preLayoutHook = &Bar::fitAcross;
    return fitAlongToContent();
}

std::int32_t Bar::getContentLength() const {
    if (!isOrientation(orientation_)) return 0;
    const bool horizontal = isHorizontal();
    // Adds the bar's margins, then the outer margins, size and one spacing of each child that
    // takes place and is drawn, and finally takes the last spacing back. Example, horizontal:
    // margins 2+2, children 10 and 20 wide with no outer margins, spacing 5 give 4 + 15 + 25 − 5 =
    // 39.
    std::int64_t length = marginsOn(getMargins(), horizontal);
    bool any = false;
    for (const Widget* child : getChildren()) {
        if (!takesPlace(*child) || !child->hasFlag(Drawn)) continue;
        length += marginsOn(child->getOuterMargins(), horizontal) + sizeOn(*child, horizontal) + spacing_;
        any = true;
    }
    // Spacing goes only between children, so without any there is none to take back.
    if (any) length -= spacing_;
    return clampLength(length);
}

void Bar::fitAcross(Bar& bar) {
    const bool horizontal = bar.isHorizontal();
    std::int64_t cross = 0;
    for (const Widget* child : bar.getChildren()) {
        // Floating children count here, unlike along the axis. The bar gets the largest child
        // cross size with its outer margins, plus its own margins. Example, vertical: children 40
        // and 60 wide, the second with outer margins 5+5, and bar margins 2+2 give max(40, 70) + 4
        // = 74.
        if (!isShown(*child)) continue;
        cross = std::max(cross, sizeOn(*child, !horizontal) + marginsOn(child->getOuterMargins(), !horizontal));
    }
    const std::int32_t length = clampLength(cross + marginsOn(bar.getMargins(), !horizontal));
    const tSize size = bar.getSize();
    bar.setSize(horizontal ? tSize{size.width, length} : tSize{length, size.height});
}

void Bar::fitAlong(Bar& bar) {
    if (!isOrientation(bar.orientation_)) return;
    setAlong(bar, bar.isHorizontal(), bar.getContentLength());
}

void Bar::fitBoth(Bar& bar) {
    fitAcross(bar);
    fitAlong(bar);
}

void Bar::fitAcrossLimits(Bar& bar) {
    const bool horizontal = bar.isHorizontal();
    auto across = [horizontal](const tSize& s) -> std::int64_t { return horizontal ? s.height : s.width; };
    // lower becomes the largest minimum and upper the smallest positive maximum, each with the
    // child's outer margins across. A maximum of 0 or less counts as none.
    std::int64_t lower = 0;
    std::int64_t upper = INT64_MAX;
    bool anyMaximum = false;
    for (const Widget* child : bar.getChildren()) {
        if (!takesPlace(*child)) continue;
        const std::int64_t outer = marginsOn(child->getOuterMargins(), !horizontal);
        lower = std::max(lower, across(child->getMinSize()) + outer);
        if (across(child->getMaxSize()) > 0) {
            upper = std::min(upper, across(child->getMaxSize()) + outer);
            anyMaximum = true;
        }
    }
    const std::int64_t margins = marginsOn(bar.getMargins(), !horizontal);
    lower += margins;
    upper += anyMaximum ? margins : 0;
    auto withCross = [horizontal](tSize s, std::int64_t length) {
        (horizontal ? s.height : s.width) = clampLength(length);
        return s;
    };
    // Without any maximum, only a positive minimum is written. When the maxima are tighter than
    // the minima (upper below lower), neither limit changes. Example, horizontal: minimum heights
    // 10 and 15, one maximum 30, outer margins 2 each, bar margins 3+3 give a minimum of 17 + 6 =
    // 23 and a maximum of 32 + 6 = 38.
    if (!anyMaximum) {
        if (lower >= 1) bar.setMinSize(withCross(bar.getMinSize(), lower));
    } else if (upper >= lower) {
        bar.setMinSize(withCross(bar.getMinSize(), lower));
        bar.setMaxSize(withCross(bar.getMaxSize(), upper));
    }
}

void Bar::stretch() {
    // Nothing stretches when getChild returns null for stretchIndex_.
    Widget* stretched = getChild(stretchIndex_);
    if (!stretched) return;
    const bool horizontal = isHorizontal();
    // The stretched child gets the bar's length less the bar's margins and its own outer margins.
    // It also loses the outer margins, size and one spacing of each other child that takes place.
    // Example: width 100, no margins, other children 20 and 30, spacing 5 give 100 − 25 − 35 = 40.
    std::int64_t length = sizeOn(*this, horizontal) - marginsOn(getMargins(), horizontal) -
                          marginsOn(stretched->getOuterMargins(), horizontal);
    for (const Widget* child : getChildren()) {
        if (child == stretched || !takesPlace(*child)) continue;
        length -= marginsOn(child->getOuterMargins(), horizontal) + sizeOn(*child, horizontal) + spacing_;
    }
    const tSize size = stretched->getSize();
    stretched->setSize(horizontal ? tSize{clampLength(length), size.height} : tSize{size.width, clampLength(length)});
}

void Bar::layout() {
    // The pre-layout fit comes first so that stretch and arrangeChildren work with the bar's
    // fitted size.
    if (preLayoutHook) preLayoutHook(*this);
    stretch();
    arrangeChildren(orientation_, spacing_);
}

void Bar::applyStyle() {
    // Lengths from a sheet are bounded like every other style length; a value beyond the bound
    // keeps the current spacing.
    if (const Property* value = findStyleValue(*this, "spacing")) {
        StyleService& service = *styleService();
        std::int32_t spacing = 0;
        // The style value "no" sets the spacing to 0; a missing value or one that is not an
        // integer keeps the current spacing.
        if (service.isNo(*value)) {
            spacing_ = 0;
        } else if (service.asInt(*value, spacing) && spacing >= -kMaxStyleLength && spacing <= kMaxStyleLength) {
            spacing_ = spacing;
        }
    }
    Widget::applyStyle();
}

void Bar::setWidth(std::int32_t width) {
    // While fitting along, the width of a horizontal bar (or the height of a vertical one) comes
    // from the content, not from callers.
    if (fitAlong_ && isHorizontal()) return;
    Widget::setWidth(width);
}

void Bar::setHeight(std::int32_t height) {
    if (fitAlong_ && !isHorizontal()) return;
    Widget::setHeight(height);
}

}  // namespace QV::Tessel
