#pragma once
// A scrolled list whose rows are widgets made and filled by callbacks: it asks for the number of
// items, has a row made when it needs one more and has each row filled for the item it shows;
// it counts how many rows fit, drives its own scroll bar from that count, keeps a focus row that
// the keyboard moves and scrolls with the wheel. Rows are re-used, never deleted while the list
// lives: without one row per item only the rows that fit are made and re-filled as it scrolls.
#include "QV/Tessel/Bar.h"
#include "QV/Tessel/Grip.h"
#include "QV/Tessel/Lifetime.h"
#include "QV/Tessel/Slider.h"
#include "QV/UIA/Events.h"

#include <cstdint>
#include <functional>

namespace QV::Tessel {

class Label;
class Scrollbar;

class VectorBase : public Bar {
public:
    // Passes of one layout that re-fill the rows while the scroll position settles.
    static constexpr std::int32_t kMaxLayoutPasses = 8;

    enum eExtend { Replace = 0, Extend = 1 };
    enum eClamp { NoClamp = 0, Clamp = 1 };

    VectorBase();
    ~VectorBase() override;

    void onWheel(const UIA::MouseEventData& data) override;
    // Home, End, PgUp/PgDn, the arrows along the list and Ctrl+A.
    bool onKey(int event, const UIA::KeyEventData& data) override;
    void onTimer() override {}

    // HorizontalAxis: the rows line up left to right. The three children get the style class.
    VectorBase* init(eAxis axis, const char* styleClass);
    void setRowPerItem(bool on);
    bool isRowPerItem() const { return rowPerItem_; }

    void setFocusRow(std::int32_t row, eExtend extend, eClamp clamp, eNotify notify);
    // The row that takes the focus when the rows are next made, scrolled into view: a list
    // that opens on an item.
    void presetFocusRow(std::int32_t row);
    void moveFocus(std::int32_t delta, eExtend extend);
    // The focus row from the pane's focused widget: -1 when no used row has the focus.
    void updateFocusRow();
    std::int32_t getFocusRow() const { return focusRow_; }
    std::int32_t getRowsUsed() const { return rowsUsed_; }
    bool isAnyRowFocusable() const { return anyRowFocusable_; }
    std::int32_t getDragFormat() const { return dragFormat_; }

    Bar* getRowsBar() const { return rows_; }
    Scrollbar* getScrollbar() const { return scrollbar_; }

    // The number of rows that fit: counted rows took sum (each extent plus spacing) of the
    // available length, and the rest counts as room for further rows of the largest extent.
    static std::int32_t computePage(std::int32_t available, std::int32_t sum, std::int32_t spacing,
                                    std::int32_t counted, std::int32_t largest);

    // Notifications; each may delete the list.
    std::function<void()> onScrolled;
    std::function<void()> onSelectAll;
    std::function<void(std::int32_t focusRow, bool extend)> onFocusRowChanged;

protected:
    // What a list of row widgets supplies.
    virtual bool hasRowCallbacks() const = 0;
    virtual std::int32_t itemCount() const = 0;
    // A new row widget, initialised; added to the rows bar by the caller.
    virtual Widget* makeRow(std::int32_t index) = 0;
    virtual void configureRow(Widget& row, std::int32_t item) = 0;
    // The layout of a list of row widgets: re-fills the rows, sets the range, then arranges.
    void layoutRows();

private:
    // Answers the page.
    std::int32_t fillRows(std::int32_t count, bool hadFocus);
    void hideUnusedRows();
    void scrollRowsToPosition(std::int32_t count);
    void refillStaleRows();
    void followFocusRow();
    Widget* rowFor(std::int32_t item) const;
    std::int32_t scrollPosition() const;
    bool isVerticalList() const;

    Bar* rows_ = nullptr;
    Scrollbar* scrollbar_ = nullptr;
    Label* dragLabel_ = nullptr;
    bool rowPerItem_ = false;
    bool anyRowFocusable_ = false;
    std::int32_t focusRow_ = -1;
    // The preset focus row is scrolled into view once the rows are made.
    bool revealFocusRow_ = false;
    std::int32_t rowsUsed_ = 0;
    // The scroll position the used rows were last filled for.
    std::int32_t filledPosition_ = 0;
    std::int32_t dragFormat_ = 0;
    // The notifications may delete the list.
    Lifetime lifetime_;
};

}  // namespace QV::Tessel
