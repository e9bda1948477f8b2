// The recursive passes over a widget's subtree: update (attach, style, geometry, layout),
// arrangement, dirty collection, painting and hit testing.
#include "QV/Tessel/Canvas.h"
#include "QV/Tessel/Orientation.h"
#include "QV/Tessel/PaintContext.h"
#include "QV/Tessel/Pane.h"
#include "QV/Tessel/StyleService.h"
#include "QV/Tessel/Widget.h"

namespace QV::Tessel {
namespace {

void uniteInto(GP::Region& target, const GP::Region& addition) {
    // Empty additions are skipped; otherwise target becomes its union with addition in place.
    if (addition.isEmpty()) return;
    target.unite(target, addition);
}

}  // namespace

void Widget::setPanePointer(Pane* pane) {
    // Unlike setPane, only this widget changes and the pane is not told. A real change marks the
    // style dirty and drops its cached style.
    if (pane_ == pane) return;
    pane_ = pane;
    flags_ |= StyleDirty;
    if (StyleService* service = styleService()) service->forgetWidget(*this);
}

// updatePass runs over the subtree once per update. An invisible widget detaches itself and its
// children, moving focus to the parent first if focus was inside, and then only refreshes its
// shape. A visible widget attaches if needed, refreshes AncestorsEnabled and applies a dirty
// style. It recomputes geometry when its layout was pending or the parent's geometry changed,
// starts a waiting timer and lays out. It then recurses with its visible inner area as the clip.
void Widget::updatePass(Pane* pane, const GP::Rect& clip, GP::Region& dirty) {
    if (!hasFlag(Visible)) {
        // A pane change also runs this block, so a hidden subtree follows its new pane.
        if (hasFlag(Attached) || pane_ != pane) {
            if (parent_ && pane_ && isInFocusChain()) {
                pane_->setInputWidget(nullptr);
                pane_->setFocusWidget(parent_);
            }
            setPanePointer(pane);
            if (hasFlag(Attached)) {
                dropFocus();
                flags_ &= ~Attached;
                onShowChanged(false);
                onAttachedChanged(false);
            }
            for (std::size_t i = 0; i < children_.size(); ++i) children_[i]->attach(pane, false, true);
        }
        updateShape();
        return;
    }
    if (!hasFlag(Attached)) attach(pane, true, false);
    if (parent_) setFlag(AncestorsEnabled, parent_->hasFlag(Enabled) && parent_->hasFlag(AncestorsEnabled));
    if (hasFlag(StyleDirty)) applyStyle();
    // The pending flag is taken atomically before layout(), so an invalidateLayout raised during
    // this pass stays for the next one.
    const std::uint32_t taken = layoutPending_.exchange(0);
    if (taken || (parent_ && parent_->hasFlag(GeometryChanged))) {
        // Only a widget whose own layout was pending adds dirty areas; one that its parent moved
        // only recomputes.
        updateGeometry(clip, dirty, taken != 0);
        // GeometryChanged makes each child recompute in turn, and it is cleared only after the
        // children ran.
        flags_ |= GeometryChanged;
    }
    if (pendingTimer_ && pane) {
        pane->setTimer(this, pendingTimer_);
        pendingTimer_ = 0;
    }
    if (taken) layout();
    GP::Rect childClip = visibleRect_;
    childClip.intersect(getInnerRect());
    for (std::size_t i = 0; i < children_.size(); ++i) children_[i]->updatePass(pane, childClip, dirty);
    // afterLayout runs once the children's passes have updated their geometry.
    if (taken) afterLayout();
    flags_ &= ~GeometryChanged;
    // The shape is rebuilt last, from children that are now current.
    updateShape();
}

void Widget::attach(Pane* pane, bool attaching, bool forced) {
    setPanePointer(pane);
    // With forced, AncestorsVisible takes the attaching value outright; an unforced attach derives
    // it from the parent.
    if (forced) {
        setFlag(AncestorsVisible, attaching);
    } else if (attaching && parent_) {
        setFlag(AncestorsVisible, parent_->hasFlag(Visible) && parent_->hasFlag(AncestorsVisible));
    }
    // The attach callbacks fire only on a real change of Attached, and focus is dropped before a
    // detach.
    if (hasFlag(Attached) != attaching) {
        if (!attaching) dropFocus();
        setFlag(Attached, attaching);
        onShowChanged(attaching);
        onAttachedChanged(attaching);
    }
    for (std::size_t i = 0; i < children_.size(); ++i) {
        Widget* child = children_[i];
        // When attaching, invisible children are skipped and stay detached until their own pass; a
        // detach reaches every child.
        if (!attaching || child->hasFlag(Visible)) child->attach(pane, attaching, true);
    }
}

bool Widget::updateGeometry(const GP::Rect& clip, GP::Region& dirty, bool addDirty) {
    // The absolute position is the parent's, plus its margins and content offset, plus this
    // position; a root sits at 0,0.
    if (parent_) {
        absolutePosition_ = {parent_->absolutePosition_.x + parent_->margins_.left + parent_->contentOffset_.x +
                                 position_.x,
                             parent_->absolutePosition_.y + parent_->margins_.top + parent_->contentOffset_.y +
                                 position_.y};
    } else {
        absolutePosition_ = {0, 0};
    }
    GP::Rect visible = getRect();
    visible.intersect(clip);
    // This returns false when the clipped rect is unchanged.
    if (visible == visibleRect_) return false;
    if (addDirty) {
        // Both the new and the old visible rects are added, so the place reached and the place
        // left both repaint.
        dirty.addRect(visible);
        dirty.addRect(visibleRect_);
    }
    visibleRect_ = visible;
    return true;
}

void Widget::updateGeometryInParent() {
    if (!parent_) return;
    GP::Rect clip = parent_->visibleRect_;
    clip.intersect(parent_->getInnerRect());
    // The dirty areas collected here are discarded; invalidateLayout repaints this widget and its
    // parent itself.
    GP::Region scratch;
    updateGeometry(clip, scratch, false);
}

void Widget::updateShape() {
    // shape_ is rebuilt each time as the union of the children's shapes.
    shape_.reset();
    GP::Region childShape;
    for (Widget* child : children_) {
        childShape.reset();
        if (child->getShape(childShape)) uniteInto(shape_, childShape);
    }
}

bool Widget::getShape(GP::Region& region) {
    // An empty visible rect contributes nothing. Otherwise the flags pick, in this order, the
    // visible rect, the same rect minus margins, or the union of the children.
    if (visibleRect_.isEmpty()) return false;
    if (hasFlag(ShapeIsRect)) {
        region.setRect(visibleRect_);
        return true;
    }
    if (hasFlag(ShapeIsInnerRect)) {
        GP::Rect inner{visibleRect_.left + margins_.left, visibleRect_.top + margins_.top,
                       visibleRect_.right - margins_.right, visibleRect_.bottom - margins_.bottom};
        region.setRect(inner);
        return true;
    }
    shape_.copyTo(region);
    return !region.isEmpty();
}

Widget::eDirtyAnswer Widget::getDirtyRegion(GP::Region&, std::uint32_t) { return DefaultDirty; }

// The visible, non-floating children are stacked along the orientation, and each is stretched
// across the inner extent minus content offset and outer margins. Unknown orientations leave the
// children alone. Example: LeftToRight, spacing 4, widths 10 and 20, no outer margins puts them at
// x 0 and 14. The reverse orientations start the run at the far inner edge and walk back.
void Widget::arrangeChildren(int orientation, std::int32_t spacing) {
    if (orientation != LeftToRight && orientation != TopToBottom && orientation != RightToLeft &&
        orientation != BottomToTop) {
        return;
    }
    const std::int32_t crossHorizontal = size_.height - margins_.top - margins_.bottom - contentOffset_.y;
    const std::int32_t crossVertical = size_.width - margins_.left - margins_.right - contentOffset_.x;
    std::int32_t run = 0;
    if (orientation == RightToLeft) run = size_.width - margins_.left - margins_.right - contentOffset_.x;
    if (orientation == BottomToTop) run = size_.height - margins_.top - margins_.bottom - contentOffset_.y;
    for (std::size_t i = 0; i < children_.size(); ++i) {
        Widget* child = children_[i];
        if (!child->hasFlag(Visible) || !child->hasFlag(AncestorsVisible) || child->hasFlag(Floating)) continue;
        const tMargins& outer = child->outerMargins_;
        switch (orientation) {
        case LeftToRight:
            child->setPosition({run + outer.left, outer.top});
            child->setHeight(crossHorizontal - outer.top - outer.bottom);
            run += outer.left + child->size_.width + outer.right + spacing;
            break;
        case TopToBottom:
            child->setPosition({outer.left, run + outer.top});
            child->setWidth(crossVertical - outer.left - outer.right);
            run += outer.top + child->size_.height + outer.bottom + spacing;
            break;
        case RightToLeft:
            run -= outer.right + child->size_.width + outer.left;
            child->setPosition({run + outer.left, outer.top});
            child->setHeight(crossHorizontal - outer.top - outer.bottom);
            run -= spacing;
            break;
        default:  // BottomToTop
            run -= outer.bottom + child->size_.height + outer.top;
            child->setPosition({outer.left, run + outer.top});
            child->setWidth(crossVertical - outer.left - outer.right);
            run -= spacing;
            break;
        }
    }
}

void Widget::collectDirty(GP::Region& dirty) {
    // The bits are taken atomically. WholeDirty, or DefaultDirty with any bit set, adds the whole
    // rect and clears the subtree's marks without collecting them. A PartDirty region is
    // widget-relative and is shifted to absolute coordinates.
    const std::uint32_t taken = invalidation_.exchange(0);
    GP::Region scratch;
    const eDirtyAnswer answer = getDirtyRegion(scratch, taken);
    const bool whole = answer == WholeDirty || (answer == DefaultDirty && taken);
    if (whole) {
        dirty.addRect(getRect());
    } else {
        if (answer == PartDirty) {
            scratch.offset(absolutePosition_.x, absolutePosition_.y);
            uniteInto(dirty, scratch);
        }
        // What the widget collected (the old areas of moved or resized children) is repainted
        // whatever part the widget asks for itself.
        if (!dirtyRegion_.isEmpty()) {
            dirtyRegion_.offset(absolutePosition_.x, absolutePosition_.y);
            uniteInto(dirty, dirtyRegion_);
        }
    }
    dirtyRegion_.reset();
    for (Widget* child : children_) {
        // Children that are neither visible nor attached are skipped, and their marks stay.
        if (!child->hasFlag(Visible) && !child->hasFlag(Attached)) continue;
        if (whole) {
            child->clearInvalidation();
        } else {
            child->collectDirty(dirty);
        }
    }
}

void Widget::clearInvalidation() {
    invalidation_.exchange(0);
    dirtyRegion_.reset();
    for (Widget* child : children_) {
        // The same skip rule as in collectDirty applies.
        if (child->hasFlag(Visible) || child->hasFlag(Attached)) child->clearInvalidation();
    }
}

void Widget::paintTree(Canvas& canvas, const GP::Region& region) {
    // One PaintContext serves both calls, and its pass changes before the second. A widget with
    // neither paint flag only paints its children. Children wholly outside the region are skipped.
    if (visibleRect_.isEmpty() || !hasFlag(Visible) || !hasFlag(Drawn)) return;
    PaintContext context(canvas, region, visibleRect_);
    auto paintOnce = [&] {
        // The widget draws only inside its visible rectangle and the repainted area, whatever
        // it asks of the canvas.
        canvas.setOrigin(absolutePosition_);
        canvas.setClip(context.getWidgetClip());
        paint(context);
        canvas.resetClip();
        canvas.resetOrigin();
    };
    if (hasFlag(PaintBeforeChildren)) paintOnce();
    for (std::size_t i = 0; i < children_.size(); ++i) {
        Widget* child = children_[i];
        if (region.testRect(child->visibleRect_) != GP::Region::Outside) child->paintTree(canvas, region);
    }
    if (hasFlag(PaintAfterChildren)) {
        context.pass = PaintContext::AfterChildren;  // and no longer BeforeChildren
        paintOnce();
    }
}

Widget* Widget::hitTest(const tPoint& point) {
    // The clipped visible rect is checked first, with exclusive right and bottom edges. An
    // invisible, undrawn or disabled widget hides its whole subtree from hits.
    if (visibleRect_.isEmpty() || point.x < visibleRect_.left || point.x >= visibleRect_.right ||
        point.y < visibleRect_.top || point.y >= visibleRect_.bottom) {
        return nullptr;
    }
    if (!hasFlag(Visible) || !hasFlag(Drawn) || !isEnabled()) return nullptr;
    // Children are tried from last to first, matching paint order, in which later children draw on
    // top.
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
        if (Widget* hit = (*it)->hitTest(point)) return hit;
    }
    return this;
}

}  // namespace QV::Tessel
