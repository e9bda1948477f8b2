/*
 * VectorBase shows a count of items through reusable row widgets inside a rows bar, next to a
 * scrollbar whose position is the first shown item. layoutRows fills rows through configureRow and
 * makeRow, then gives the scrollbar the range (count, page). It repeats this while the position
 * moves. Keys move focusRow_, an item index that rowFor maps to a row widget through
 * filledPosition_. The onScrolled, onSelectAll and onFocusRowChanged callbacks are emitted through
 * lifetime_, and the setFocusRow path checks a watch because a notification may delete the list.
 */
#include "QV/Tessel/VectorBase.h"

#include "QV/Tessel/Label.h"
#include "QV/Tessel/LibraryContext.h"
#include "QV/Tessel/Pane.h"
#include "QV/Tessel/Scrollbar.h"
#include "QV/UIA/DragDrop.h"
#include "QV/UIA/Keys.h"

#include <algorithm>

namespace QV::Tessel {
namespace {

// Axis helpers give the length, the margin sum or the start coordinate along the main direction.
std::int32_t along(bool horizontal, const tSize& size) { return horizontal ? size.width : size.height; }

std::int32_t marginsAlong(bool horizontal, const tMargins& m) {
    return horizontal ? m.left + m.right : m.top + m.bottom;
}

std::int32_t startAlong(bool horizontal, const tPoint& p) { return horizontal ? p.x : p.y; }

}  // namespace

VectorBase::VectorBase() {
    // Three owned children are built in order: the rows bar (id widgets), the hidden scrollbar,
    // and a floating, undrawn, disabled drag label left out of layout. Stretch index 0 names the
    // rows bar, the first child.
    Bar::init(LeftToRight, nullptr);
    rows_ = new Bar();
    addChild(rows_, u"widgets", true);
    scrollbar_ = new Scrollbar();
    scrollbar_->onValueChanged = [this](std::int32_t) {
        // A scroll only marks the layout; the rows are refilled on the next update pass, after
        // onScrolled has been emitted.
        invalidateLayout();
        lifetime_.emit(onScrolled);
    };
    scrollbar_->setVisible(false);
    addChild(scrollbar_, u"scrollbar", true);
    dragLabel_ = new Label();
    dragLabel_->setFlag(Floating, true);
    dragLabel_->setDrawn(false);
    dragLabel_->setEnabled(false);
    dragLabel_->setFlag(AffectsLayout, false);
    addChild(dragLabel_, u"draglabel", true);
    setStretchIndex(0);
    // The format name includes the list's address, so each list registers a format of its own for
    // dragging rows inside it.
    dragFormat_ = UIA::registerDragFormat(formatWithPointer("VectorBase.RowDraggingInsideFormat.%1%", this).c_str());
}

VectorBase::~VectorBase() {
    onScrolled = nullptr;
    onSelectAll = nullptr;
    onFocusRowChanged = nullptr;
}

VectorBase* VectorBase::init(eAxis axis, const char* styleClass) {
    // The outer bar runs across the axis and the rows bar along it; a horizontal list stacks rows
    // and scrollbar top to bottom. The scrollbar's size becomes both the minimum and the starting
    // size.
    const bool horizontal = axis == HorizontalAxis;
    Bar::init(horizontal ? TopToBottom : LeftToRight, styleClass);
    scrollbar_->init(axis, 128, 1, styleClass);
    scrollbar_->setAutoHide(true);
    rows_->init(horizontal ? LeftToRight : TopToBottom, styleClass);
    dragLabel_->init(u"", styleClass);
    setMinSize(scrollbar_->getSize());
    setFlag(Focusable, true);
    setSize(getMinSize());
    return this;
}

void VectorBase::setRowPerItem(bool on) {
    rowPerItem_ = on;
    invalidateLayout();
}

std::int32_t VectorBase::scrollPosition() const { return scrollbar_->getPosition(); }

bool VectorBase::isVerticalList() const { return !scrollbar_->isHorizontal(); }

std::int32_t VectorBase::computePage(std::int32_t available, std::int32_t sum, std::int32_t spacing,
                                     std::int32_t counted, std::int32_t largest) {
    // Example: available 100, three rows of 30 with spacing 5 gives sum 105, rest 0, step 35 and
    // page 3. With available 90, rest is -10 and the cut-off last row is dropped, giving 2. With
    // available 170, rest is 70, so 70/35 adds 2 rows beyond those measured, giving 5.
    const std::int64_t rest = std::int64_t{available} - sum + spacing;
    if (rest < 0) return std::max(counted - 1, 0);
    // A spacing from the style may cancel the largest extent (or outweigh it): then the free
    // space cannot be counted in rows.
    const std::int64_t step = std::int64_t{largest} + spacing;
    if (largest <= 0 || step <= 0) return counted;
    return static_cast<std::int32_t>(std::min<std::int64_t>(counted + rest / step, INT32_MAX));
}

// ---- Layout

void VectorBase::layoutRows() {
    // layoutRows resets the row flags before the early returns, so a list without row callbacks or
    // items reports no used and no focusable rows.
    anyRowFocusable_ = false;
    rowsUsed_ = 0;
    if (!hasRowCallbacks()) return Bar::layout();
    const std::int32_t count = itemCount();
    if (count <= 0) {
        hideUnusedRows();
        scrollbar_->setRange(0, 0);
        return Bar::layout();
    }
    // Focus is read once, before any row is refilled or hidden, so each pass can give focus back
    // to the row now showing focusRow_.
    const bool hadFocus = isInFocusChain();
    // Each pass may move the scroll position (the range clamps it), which shows other rows; the
    // passes end when it stays, or after a fixed number when sizes keep changing.
    for (std::int32_t pass = 0; pass < kMaxLayoutPasses; ++pass) {
        const std::int32_t before = scrollPosition();
        const std::int32_t page = fillRows(count, hadFocus);
        hideUnusedRows();
        scrollbar_->setRange(count, page);
        // A preset focus row is revealed once, and only after a pass has made rows; ensureVisible
        // may move the position and so cause another pass.
        if (revealFocusRow_ && rowsUsed_ > 0) {
            revealFocusRow_ = false;
            scrollbar_->ensureVisible(focusRow_);
        }
        if (scrollPosition() == before) break;
    }
    Bar::layout();
    // In one-row-per-item mode scrolling moves the rows bar's content rather than refilling rows.
    if (rowPerItem_) scrollRowsToPosition(count);
}

// The available length is this widget's extent minus its own margins and the rows bar's outer and
// inner margins. By default the loop starts at the scroll position and stops once the measured
// rows cover that length. With rowPerItem_ it makes a row for every item, but only rows from the
// position until the length is covered count toward the page. Row widgets are reused by index and
// made only when missing.
std::int32_t VectorBase::fillRows(std::int32_t count, bool hadFocus) {
    rowsUsed_ = 0;
    anyRowFocusable_ = false;
    const bool horizontal = rows_->isHorizontal();
    const std::int32_t available = along(horizontal, getSize()) - marginsAlong(horizontal, getMargins()) -
                                   marginsAlong(horizontal, rows_->getOuterMargins()) -
                                   marginsAlong(horizontal, rows_->getMargins());
    const std::int32_t spacing = rows_->getSpacing();
    const std::int32_t position = scrollPosition();
    filledPosition_ = position;
    std::int64_t sum = 0;
    std::int32_t largest = 0;
    std::int32_t counted = 0;
    for (std::int32_t i = rowPerItem_ ? 0 : position; i < count && (rowPerItem_ || sum < available); ++i) {
        Widget* row = rows_->getChild(rowsUsed_);
        if (!row) row = makeRow(rowsUsed_);
        row->setEnabled(true);
        row->setVisible(true);
        configureRow(*row, i);
        ++rowsUsed_;
        if (row->hasFlag(Focusable)) anyRowFocusable_ = true;
        // Rows are reused for other items, so the row that shows the focus item now takes focus
        // again.
        if (hadFocus && i == focusRow_) row->takeFocus();
        // The sum is tested before this row is added, so the row that crosses the end is counted
        // too; computePage drops it when the sum overshoots.
        if (i >= position && sum < available) {
            const std::int32_t extent = along(horizontal, row->getSize()) + marginsAlong(horizontal, row->getOuterMargins());
            largest = std::max(largest, extent);
            sum += std::int64_t{extent} + spacing;
            ++counted;
        }
    }
    // The 64-bit sum is clamped into the 32-bit range that computePage takes.
    const std::int32_t clampedSum = static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, INT32_MIN, INT32_MAX));
    return computePage(available, clampedSum, spacing, counted, largest);
}

void VectorBase::hideUnusedRows() {
    // Rows beyond rowsUsed_ stay children for later reuse and are only hidden.
    for (std::int32_t i = rowsUsed_; i < rows_->getChildCount(); ++i) rows_->getChild(i)->setVisible(false);
}

// One row per item: the rows bar's content moves so that the row at the scroll position shows
// first, and at the last position the last row ends at the visible end.
void VectorBase::scrollRowsToPosition(std::int32_t count) {
    const bool horizontal = rows_->isHorizontal();
    const std::int32_t position = scrollPosition();
    const Widget* first = rows_->getChild(position);
    if (!first) return;
    std::int32_t offset = -startAlong(horizontal, first->getPosition());
    const Widget* last = rows_->getChild(rowsUsed_ - 1);
    // The last position is total minus page, or 0 when everything fits. Example: 20 items and a
    // page of 8 give 12.
    const bool atEnd = position == std::max(count - scrollbar_->getPage(), 0);
    if (last && atEnd && scrollbar_->isVisible() && scrollbar_->hasFlag(AncestorsVisible)) {
        const std::int32_t end = startAlong(horizontal, last->getPosition()) + along(horizontal, last->getSize());
        const GP::Rect& visible = rows_->getVisibleRect();
        const std::int32_t visibleLength = horizontal ? visible.right - visible.left : visible.bottom - visible.top;
        // The offset is pulled back only when the last row would overhang the visible end, so the
        // last page ends flush with it; this happens only while the scrollbar shows.
        if (end + offset > visibleLength) offset = visibleLength - end;
    }
    const tPoint current = rows_->getContentOffset();
    rows_->setContentOffset(horizontal ? tPoint{offset, current.y} : tPoint{current.x, offset});
}

// ---- Focus row

// The row widget that shows the item now; null when no used row does.
Widget* VectorBase::rowFor(std::int32_t item) const {
    // Example: rows filled from position 10 show item 13 in child 3; item 9 gives index -1 and
    // null.
    const std::int32_t index = rowPerItem_ ? item : item - filledPosition_;
    return index >= 0 && index < rowsUsed_ ? rows_->getChild(index) : nullptr;
}

void VectorBase::updateFocusRow() {
    const Pane* pane = getPane();
    const Widget* focused = pane ? pane->getFocusedWidget() : nullptr;
    // focusRow_ stays -1 when the pane's focused widget is not one of the used rows.
    focusRow_ = -1;
    if (!focused) return;
    for (std::int32_t i = 0; i < rowsUsed_; ++i) {
        if (rows_->getChild(i) == focused) {
            focusRow_ = rowPerItem_ ? i : i + filledPosition_;
            return;
        }
    }
}

// Rows filled for another scroll position show other items than the keys expect: they are
// filled again for this one, as the next layout would fill them.
void VectorBase::refillStaleRows() {
    // Nothing is refilled in one-row-per-item mode, where a row's item never depends on the
    // position.
    if (rowPerItem_ || filledPosition_ == scrollPosition() || !hasRowCallbacks()) return;
    const std::int32_t count = itemCount();
    if (count <= 0) return;
    fillRows(count, isInFocusChain());
    hideUnusedRows();
}

// Keys may come faster than the layouts: the keyboard focus moves to the focus row at once, so
// that the next key (another arrow, or Enter on the row) starts from there.
void VectorBase::followFocusRow() {
    if (!isInFocusChain()) return;
    refillStaleRows();
    if (Widget* row = rowFor(focusRow_)) row->takeFocus();
}

void VectorBase::setFocusRow(std::int32_t row, eExtend extend, eClamp clamp, eNotify notify) {
    const std::int32_t unclamped = row;
    // Clamp holds the row to 0..total-1, or -1 for an empty list.
    if (clamp == Clamp) {
        const std::int32_t total = scrollbar_->getTotal();
        row = total > 0 ? std::clamp(row, 0, total - 1) : -1;
    }
    focusRow_ = row;
    // When no row can take focus, the list only scrolls, to the unclamped row, and emits no focus
    // change.
    if (!anyRowFocusable_) {
        scrollbar_->setPosition(unclamped, Notify);
        return;
    }
    // The scrollbar notifies while scrolling and that may delete the list, so members are touched
    // again only while the watch is alive.
    const Lifetime::Watch alive = lifetime_.watch();
    scrollbar_->ensureVisible(focusRow_);
    if (alive.expired()) return;
    invalidateLayout();
    followFocusRow();
    // Extend tells listeners that the move extends a selection; onKey passes it while Shift is
    // held.
    if (notify == Notify) lifetime_.emit(onFocusRowChanged, focusRow_, extend == Extend);
}

void VectorBase::presetFocusRow(std::int32_t row) {
    // presetFocusRow records the row without scrolling; the next layoutRows reveals it once rows
    // exist. A negative row asks for no reveal.
    focusRow_ = row;
    revealFocusRow_ = row >= 0;
    invalidateLayout();
}

void VectorBase::moveFocus(std::int32_t delta, eExtend extend) {
    // Without focusable rows the keys only scroll by delta.
    if (!anyRowFocusable_) {
        scrollbar_->setPosition(scrollPosition() + delta, Notify);
        return;
    }
    // Stale rows are refilled and focusRow_ is read back from the real focus first, so the move
    // starts from the row that actually has focus.
    refillStaleRows();
    updateFocusRow();
    const std::int32_t count = scrollbar_->getTotal();
    // With no focus row, a forward move targets item 0 and a backward one the last item. With
    // focus 4 and a page of 8, PageDown targets 12.
    std::int32_t target = focusRow_ >= 0 ? focusRow_ + delta : (delta > 0 ? 0 : count - 1);
    const std::int32_t step = delta >= 0 ? 1 : -1;
    // Rows that take no focus (separators) are skipped; row 0 and rows not made yet stop it.
    while (target > 0 && target < count) {
        const Widget* row = rowFor(target);
        if (!row || row->hasFlag(Focusable)) break;
        target += step;
    }
    // Clamp brings a target past either end back inside, so PageDown near the end lands on the
    // last item.
    setFocusRow(target, extend, Clamp, Notify);
}

// ---- Input

bool VectorBase::onKey(int event, const UIA::KeyEventData& data) {
    if (event != +UIA::eEvent::KeyDown) return false;
    const std::uint32_t key = data.keyCode & UIA::kKeyCodeMask;
    const eExtend extend = (data.keyCode & +UIA::eModifier::Shift) ? Extend : Replace;
    const bool vertical = isVerticalList();
    switch (key) {
    case +UIA::eKey::Home:
        // Without focusable rows, Home still records row 0 (or -1 when empty) and scrolls to the
        // top, but emits no focus change.
        if (anyRowFocusable_) {
            setFocusRow(0, extend, Clamp, Notify);
        } else {
            focusRow_ = scrollbar_->getTotal() > 0 ? 0 : -1;
            scrollbar_->setPosition(0, Notify);
        }
        return true;
    case +UIA::eKey::End:
        setFocusRow(scrollbar_->getTotal() - 1, extend, Clamp, Notify);
        return true;
    case +UIA::eKey::PageUp:
    case +UIA::eKey::PageDown:
        // Page and arrow keys across the list's axis return false, leaving them to other handlers.
        if (!vertical) return false;
        moveFocus(key == +UIA::eKey::PageUp ? -scrollbar_->getPage() : scrollbar_->getPage(), extend);
        return true;
    case +UIA::eKey::Up:
    case +UIA::eKey::Down:
        if (!vertical) return false;
        moveFocus(key == +UIA::eKey::Up ? -1 : 1, extend);
        return true;
    case +UIA::eKey::Left:
    case +UIA::eKey::Right:
        if (vertical) return false;
        moveFocus(key == +UIA::eKey::Left ? -1 : 1, extend);
        return true;
    case 'A':
        // Ctrl+A only emits onSelectAll; the list itself selects nothing.
        if (!(data.keyCode & +UIA::eModifier::Control)) return false;
        lifetime_.emit(onSelectAll);
        return true;
    default:
        return false;
    }
}

void VectorBase::onWheel(const UIA::MouseEventData& data) {
    // Action 1 is taken as the vertical wheel. A wheel across the list's axis is ignored, and
    // data.button is passed on as the scroll amount.
    const bool verticalWheel = data.action == 1;
    if (verticalWheel != isVerticalList()) return;
    // Scrolling notifies, which may delete the list: the layout is marked first.
    invalidateLayout();
    scrollbar_->scrollBy(data.button);
}

}  // namespace QV::Tessel
