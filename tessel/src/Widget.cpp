/*
 * Widget is the base node of the tree. It owns or only refers to its children, pushes its pane
 * pointer down the subtree and keeps flags for visibility, enablement, selection and drawing. Its
 * geometry is relative to its parent. Setters return early when nothing changed; otherwise
 * invalidate asks the pane for a repaint and records dirty bits, and invalidateLayout marks layout
 * pending for the next update pass. Widgets without AffectsLayout recompute their geometry at once
 * instead. Focus, hover and press state live in the pane and are only queried here.
 */
#include "QV/Tessel/Widget.h"

#include "QV/Tessel/LibraryContext.h"
#include "QV/Tessel/Pane.h"
#include "QV/Tessel/StyleService.h"

#include <algorithm>

namespace QV::Tessel {
namespace {

std::int32_t clampLength(std::int32_t requested, std::int32_t minimum, std::int32_t maximum) {
    // The minimum applies first, and a maximum of 0 or less means no upper limit. Example: 50 with
    // min 60 and max 0 gives 60; 50 with min 10 and max 40 gives 40. When the minimum exceeds a
    // positive maximum, the maximum wins.
    std::int32_t value = std::max(requested, minimum);
    if (maximum > 0) value = std::min(value, maximum);
    return value;
}

}  // namespace

Widget::Widget() = default;

Widget::~Widget() {
    // The widget leaves its parent's list before its children go.
    if (parent_) parent_->removeChild(this);
    // One child at a time: a child's destructor may delete or take away a later sibling (a
    // button deletes the pop-up menu it opened, which is an owned child of the root).
    while (!children_.empty()) {
        Widget* child = children_.front();
        children_.erase(children_.begin());
        // Each child is unhooked from this widget and the pane before deletion, so its destructor
        // does not call removeChild on this widget. NotOwned children are only detached.
        child->parent_ = nullptr;
        child->setPane(nullptr);
        if (!child->hasFlag(NotOwned)) delete child;
    }
    invalidateLayout();
    // The computed style is keyed by the widget; a detached widget may still have one.
    if (StyleService* service = styleService()) service->widgetDestroyed(*this);
    if (pane_) pane_->forgetWidget(this);
}

StyleService* Widget::styleService() {
    LibraryContext* context = LibraryContext::instance();
    // This is null when no library context exists, so callers check it.
    return context ? context->getStyleService() : nullptr;
}

bool Widget::handleEvent(int event, void* data, std::intptr_t extra) {
    return DragDropEventTarget::handleEvent(event, data, extra);
}

void Widget::onWheel(const UIA::MouseEventData& data) {
    // Wheel events bubble to the parent unless a widget overrides this, as VectorBase does.
    if (parent_) parent_->onWheel(data);
}

// This goes through setSize, so the size limits still apply.
void Widget::setWidth(std::int32_t width) { setSize({width, size_.height}); }

void Widget::setHeight(std::int32_t height) { setSize({size_.width, height}); }

// ---- Tree

std::int32_t Widget::addChild(Widget* child, const GP::String& id, bool owned) {
    // addChild returns the child's index, or -1 for null or for itself. A child with another
    // parent is moved, and re-adding a child to the same parent moves it to the end. The id is
    // replaced, and the NotOwned flag is set last from the new owned value.
    if (!child || child == this) return -1;
    if (child->parent_) child->parent_->removeChild(child);
    children_.push_back(child);
    child->id_ = id;
    child->parent_ = this;
    child->setPane(pane_);
    // Selectors see the subtree in a new place: what the engine cached for it, and for this
    // widget's children, no longer holds.
    child->forgetStyleOfSubtree();
    child->invalidateStyle();
    if (StyleService* service = styleService()) service->forgetWidget(*this);
    invalidateLayout();
    child->setFlag(NotOwned, !owned);
    return static_cast<std::int32_t>(children_.size()) - 1;
}

bool Widget::removeChild(Widget* child) {
    const auto it = std::find(children_.begin(), children_.end(), child);
    // This returns false for a null or foreign child; the child is never deleted here, whatever
    // its ownership.
    if (!child || it == children_.end()) return false;
    child->parent_ = nullptr;
    child->setPane(nullptr);
    children_.erase(it);
    invalidateLayout();
    return true;
}

void Widget::bringChildToFront(Widget* child) {
    const auto it = std::find(children_.begin(), children_.end(), child);
    // Being last puts the child last in paint order and first in hitTest, which walks children
    // backward. No layout or repaint is requested.
    if (it == children_.end() || it + 1 == children_.end()) return;
    children_.erase(it);
    children_.push_back(child);
}

Widget* Widget::getChild(std::int32_t index) const {
    if (index < 0 || index >= getChildCount()) return nullptr;
    return children_[static_cast<std::size_t>(index)];
}

void Widget::setPane(Pane* pane) {
    // The old pane forgets the widget before the pointer changes. The recursion runs even when
    // this widget's pane was already right, so the whole subtree ends on one pane.
    if (pane_ != pane) {
        if (pane_) pane_->forgetWidget(this);
        pane_ = pane;
    }
    for (Widget* child : children_) child->setPane(pane);
}

void Widget::clearPane() {
    // Unlike setPane, clearPane does not tell the old pane.
    pane_ = nullptr;
    for (Widget* child : children_) child->clearPane();
}

GP::Rect Widget::getRect() const {
    // The result is absolute, and right and bottom lie one past the last pixel, as hitTest treats
    // them.
    return {absolutePosition_.x, absolutePosition_.y, absolutePosition_.x + size_.width,
            absolutePosition_.y + size_.height};
}

GP::Rect Widget::getInnerRect() const {
    GP::Rect r = getRect();
    r.left += margins_.left;
    r.top += margins_.top;
    r.right -= margins_.right;
    r.bottom -= margins_.bottom;
    return r;
}

// ---- States

void Widget::setVisible(bool visible) {
    const std::uint32_t before = flags_;
    // AncestorsVisible is refreshed from the parent on every call; the parent's layout is marked
    // only when one of the two visibility bits changed.
    setFlag(Visible, visible);
    if (parent_) setFlag(AncestorsVisible, parent_->hasFlag(Visible) && parent_->hasFlag(AncestorsVisible));
    if ((before ^ flags_) & (Visible | AncestorsVisible)) invalidateParentLayout();
}

void Widget::setEnabled(bool enabled) {
    if (enabled == isEnabled()) return;
    setFlag(Enabled, enabled);
    invalidateLayout();
}

void Widget::setSelected(bool selected) {
    if (selected == hasFlag(Selected)) return;
    setFlag(Selected, selected);
    invalidate();
}

void Widget::setDrawn(bool drawn) {
    if (drawn == hasFlag(Drawn)) return;
    setFlag(Drawn, drawn);
    invalidate();
}

void Widget::setHoverHighlight(bool on) {
    setFlag(HoverHighlight, on);
    // Turning hover highlight off also clears the pane's hover when it points here, so the widget
    // stops looking hovered at once.
    if (!on && pane_ && pane_->getHoveredWidget() == this) pane_->setHoveredWidget(nullptr);
}

bool Widget::isDown() const {
    return pane_ && pane_->getPressedWidget() == this && pane_->getPressedLeftWidget() != this;
}

// A widget that does not highlight on hover never looks hovered.
bool Widget::isOver() const { return hasFlag(HoverHighlight) && pane_ && pane_->getHoveredWidget() == this; }

bool Widget::hasFocus() const { return pane_ && pane_->getFocusedWidget() == this; }

bool Widget::hasInput() const { return pane_ && pane_->getInputWidget() == this; }

// ---- Focus

void Widget::takeFocus() {
    // A widget without a pane cannot take focus; the input widget is cleared before focus moves.
    if (!pane_) return;
    pane_->setInputWidget(nullptr);
    pane_->setFocusWidget(this);
}

void Widget::dropFocus() {
    // Focus is cleared for the whole pane when it lies on this widget or on any descendant.
    if (!pane_ || !isInFocusChain()) return;
    pane_->setInputWidget(nullptr);
    pane_->clearFocus();
}

bool Widget::isInFocusChain() const {
    if (!pane_) return false;
    // This walks up from the focused widget, so it is true for the focused widget and for each of
    // its ancestors.
    for (const Widget* w = pane_->getFocusedWidget(); w; w = w->parent_) {
        if (w == this) return true;
    }
    return false;
}

// ---- Geometry

// The widget's current rectangle, relative to the parent's top-left corner, joins the parent's
// dirty region when both are drawn.
void Widget::addOldAreaToParent() {
    if (!parent_ || !hasFlag(Drawn) || !parent_->hasFlag(Drawn)) return;
    // The parent's margins and content offset shift its children, just as updateGeometry computes.
    const std::int32_t x = parent_->margins_.left + parent_->contentOffset_.x + position_.x;
    const std::int32_t y = parent_->margins_.top + parent_->contentOffset_.y + position_.y;
    parent_->dirtyRegion_.addRect({x, y, x + size_.width, y + size_.height});
    if (parent_->pane_) parent_->pane_->addWork(Pane::Repaint);
}

void Widget::setPosition(const tPoint& position) {
    if (position.x == position_.x && position.y == position_.y) return;
    // The old area is queued before the move, so the spot left behind is repainted.
    addOldAreaToParent();
    position_ = position;
    invalidateLayout();
}

void Widget::setSize(const tSize& size) {
    const tSize clamped{clampLength(size.width, minimumSize_.width, maximumSize_.width),
                        clampLength(size.height, minimumSize_.height, maximumSize_.height)};
    // Example: a min of 20x20 turns 10x30 into 20x30. If the clamped size equals the current one,
    // there is no work.
    if (clamped.width == size_.width && clamped.height == size_.height) return;
    // A laid-out widget only marks its parent's layout. A floating one queues its old area and
    // marks its own layout instead.
    if (!hasFlag(Floating)) {
        size_ = clamped;
        invalidateParentLayout();
        return;
    }
    addOldAreaToParent();
    size_ = clamped;
    invalidateLayout();
}

void Widget::setMinSize(const tSize& size) {
    if (size.width == minimumSize_.width && size.height == minimumSize_.height) return;
    minimumSize_ = size;
    // Reapplying the current size enforces the new limit at once.
    setSize(size_);
}

void Widget::setMaxSize(const tSize& size) {
    if (size.width == maximumSize_.width && size.height == maximumSize_.height) return;
    maximumSize_ = size;
    setSize(size_);
}

void Widget::setMargins(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
    const tMargins margins{left, top, right, bottom};
    if (margins == margins_) return;
    margins_ = margins;
    invalidateLayout();
}

void Widget::setOuterMargins(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
    const tMargins margins{left, top, right, bottom};
    if (margins == outerMargins_) return;
    outerMargins_ = margins;
    // arrangeChildren reads outer margins, so the parent's layout is marked.
    invalidateParentLayout();
}

void Widget::setContentOffset(const tPoint& offset) {
    if (offset.x == contentOffset_.x && offset.y == contentOffset_.y) return;
    contentOffset_ = offset;
    invalidateLayout();
}

// ---- Invalidation

void Widget::invalidate(std::uint32_t bits) {
    // bits 0 stands for kAllBits. The bits accumulate atomically until collectDirty takes them.
    if (pane_) pane_->addWork(Pane::Repaint);
    invalidation_.fetch_or(bits ? bits : kAllBits);
}

void Widget::invalidateStyle() {
    // StyleDirty is read by updatePass, which applies the style.
    flags_ |= StyleDirty;
    invalidate();
    if (pane_) pane_->setWork(Pane::Repaint | Pane::UpdatePass);
}

void Widget::invalidateLayout() {
    // A widget in the layout sets its pending flag for the next update pass. A widget outside it
    // recomputes its absolute position and visible rect right away within the parent's clip, and
    // repaints together with its parent.
    if (hasFlag(AffectsLayout)) {
        if (pane_) pane_->setWork(Pane::Repaint | Pane::UpdatePass);
        layoutPending_.exchange(1);
        invalidate();
        return;
    }
    updateGeometryInParent();
    invalidate();
    if (parent_) parent_->invalidate();
}

void Widget::invalidateParentLayout() {
    // A widget outside layout never disturbs its parent's layout.
    if (!hasFlag(AffectsLayout)) {
        invalidateLayout();
        return;
    }
    if (parent_) parent_->invalidateLayout();
    invalidateLayout();
}

// ---- Timers

void Widget::setTimer(std::int32_t ticks) {
    // Negative ticks become 0, which cancels. Without a pane, the ticks wait in pendingTimer_
    // until updatePass starts them.
    ticks = std::max(ticks, 0);
    if (!pane_) {
        pendingTimer_ = ticks;
        return;
    }
    if (ticks > 0) {
        pane_->setTimer(this, ticks);
    } else {
        pane_->cancelTimer(this);
        pendingTimer_ = 0;
    }
}

std::int32_t Widget::getRepeatDelay() const { return pane_ ? pane_->getRepeatDelay() : 0; }

std::int32_t Widget::getRepeatInterval() const { return pane_ ? pane_->getRepeatInterval() : 0; }

// ---- Attributes

const GP::String* Widget::getAttribute(const char* name) const {
    const auto it = attributes_.find(name ? name : "");
    return it == attributes_.end() ? nullptr : &it->second;
}

void Widget::setAttribute(const char* name, const GP::String& value) {
    // Style is invalidated only when the attribute is new or its value changed.
    auto [it, added] = attributes_.try_emplace(name ? name : "", value);
    if (!added) {
        if (it->second == value) return;
        it->second = value;
    }
    invalidateStyle();
}

// ---- Mouse delivery

void Widget::sendMouseEvent(int event, const UIA::MouseEventData& data) {
    // A drag that began may have run a modal loop in which this widget went; the pane stays.
    Pane* pane = pane_;
    switch (translateMouse(event, data)) {
    // PassOn hands the event to onMouse, DragBegun clears the pane's pressed widget, and any other
    // result ends delivery.
    case PassOn:
        onMouse(event, data);
        break;
    case DragBegun:
        if (pane) pane->setPressedWidget(nullptr);
        break;
    default:
        break;
    }
}

}  // namespace QV::Tessel
