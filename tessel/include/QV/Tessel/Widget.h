#pragma once
// A node of the widget tree that lives in one pane: id, style class, parent, children in paint
// order, a flag word, geometry, attributes for style selectors, and the two work words that say
// what the next window tick must redo. Setters never draw; the pane's passes do the work.
#include "QV/GP/Rect.h"
#include "QV/GP/Region.h"
#include "QV/GP/String.h"
#include "QV/Tessel/DragDrop.h"
#include "QV/Tessel/StyleTarget.h"
#include "QV/UIA/Events.h"
#include "QV/UIA/Window.h"

#include <atomic>
#include <climits>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace QV::UIA {
class Font;
class Picture;
}  // namespace QV::UIA

namespace QV::Tessel {

class Canvas;
class PaintContext;
class Pane;
class Property;
class StyleService;
class StyleSheet;

struct tMargins {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    bool operator==(const tMargins& o) const {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
    bool operator!=(const tMargins& o) const { return !(*this == o); }
};

using tPoint = UIA::tPoint;
using tSize = UIA::tSize;

// The largest length in pixels a style sheet may give a size or a margin; larger values are
// taken as absent so that a hostile skin cannot ask for huge surfaces.
constexpr std::int32_t kMaxStyleLength = 16384;

class Widget : public DragDropEventTarget, public DragDropSource, public StyleTarget {
public:
    enum eFlag : std::uint32_t {
        NotOwned = 0x1,
        Visible = 0x2,
        Attached = 0x4,
        AncestorsVisible = 0x8,
        Drawn = 0x10,
        Enabled = 0x20,
        AncestorsEnabled = 0x40,
        Selected = 0x80,
        HoverHighlight = 0x100,
        WantsMouseMoves = 0x200,
        AcceptsLeftButton = 0x400,
        AcceptsMiddleButton = 0x800,
        AcceptsRightButton = 0x1000,
        DownOnlyInside = 0x2000,
        Focusable = 0x4000,
        HoverWhilePressed = 0x8000,
        AcceptsKeyInput = 0x10000,
        Floating = 0x40000,
        AffectsLayout = 0x80000,
        PaintBeforeChildren = 0x100000,
        PaintAfterChildren = 0x200000,
        GeometryChanged = 0x400000,
        ShapeIsRect = 0x1000000,
        ShapeIsInnerRect = 0x2000000,
        StyleDirty = 0x4000000,
    };
    static constexpr std::uint32_t kInitialFlags = 0x18007A;
    static constexpr std::uint32_t kAllBits = 0xFFFFFFFF;

    Widget();
    ~Widget() override;

    // ---- Virtual operations, in their slot order after the event target's.
    bool handleEvent(int event, void* data, std::intptr_t extra) override;
    // The type name style selectors match: one constant text per class.
    const GP::String& getClass() const override = 0;
    bool isDormant() const override { return false; }
    virtual void onAttachedChanged(bool /*attached*/) {}
    // Places the children.
    virtual void layout() {}
    virtual void onShowChanged(bool /*shown*/) {}
    virtual void paint(PaintContext& /*context*/) {}
    // Widget event codes and the mouse codes 1002, 1004, 1005; the point is widget-relative.
    virtual void onMouse(int /*event*/, const UIA::MouseEventData& /*data*/) {}
    // data.button holds the notches (positive towards the user), data.action the vertical flag.
    virtual void onWheel(const UIA::MouseEventData& data);
    virtual bool onKey(int /*event*/, const UIA::KeyEventData& /*data*/) { return false; }
    virtual void onTimer() {}
    virtual void onInputChanged() {}
    virtual void applyStyle();
    virtual void afterLayout() {}
    virtual void setWidth(std::int32_t width);
    virtual void setHeight(std::int32_t height);
    virtual bool getShape(GP::Region& region);
    // What a widget asks to repaint for the invalidation bits taken from it.
    enum eDirtyAnswer : std::int32_t {
        DefaultDirty = 0,  // the whole widget when it was invalidated, else what it collected
        WholeDirty = 1,    // the whole widget
        PartDirty = 2,     // the region filled in (widget-relative), with what it collected
    };
    virtual eDirtyAnswer getDirtyRegion(GP::Region& region, std::uint32_t takenBits);

    // ---- Tree.
    // Returns the child's index. A child of another parent is taken from it; a child of this
    // widget moves to the end.
    std::int32_t addChild(Widget* child, const GP::String& id, bool owned);
    bool removeChild(Widget* child);
    void bringChildToFront(Widget* child);
    Widget* getChild(std::int32_t index) const;
    std::int32_t getChildCount() const { return static_cast<std::int32_t>(children_.size()); }
    const std::vector<Widget*>& getChildren() const { return children_; }
    void setPane(Pane* pane);
    // Without telling anyone; only for a pane that is going away.
    void clearPane();

    const GP::String& getId() const override { return id_; }
    // Id selectors may match the widget or, through it, its descendants: their cached lookups go.
    void setId(const GP::String& id);
    const std::string& getStyle() const override { return style_; }
    Widget* getParent() const { return parent_; }
    Pane* getPane() const { return pane_; }
    std::int32_t getHelpId() const { return helpId; }
    tPoint getPosition() const { return position_; }
    tSize getSize() const { return size_; }
    tSize getMinSize() const { return minimumSize_; }
    tSize getMaxSize() const { return maximumSize_; }
    tPoint getContentOffset() const { return contentOffset_; }
    tPoint getAbsolutePosition() const { return absolutePosition_; }
    const GP::Rect& getVisibleRect() const { return visibleRect_; }
    const tMargins& getMargins() const { return margins_; }
    const tMargins& getOuterMargins() const { return outerMargins_; }
    // Absolute position and size.
    GP::Rect getRect() const;
    // The rectangle less the margins.
    GP::Rect getInnerRect() const;
    std::uint32_t getFlags() const { return flags_; }
    bool hasFlag(eFlag flag) const { return (flags_ & flag) != 0; }
    // For widget classes: flags without side effects (AcceptsLeftButton, Floating, ...).
    void setFlag(eFlag flag, bool on) { flags_ = on ? (flags_ | flag) : (flags_ & ~flag); }
    std::uint32_t getInvalidation() const { return invalidation_.load(); }
    bool isLayoutPending() const { return layoutPending_.load() != 0; }
    const GP::Region& getDirtyRegionOfChildren() const { return dirtyRegion_; }
    StyleSheet* getOwnStyleSheet() const override { return styleSheet_; }
    // What the style engine sees: the parent, and for a root the sheet of its pane.
    const StyleTarget* getStyleParent() const override { return parent_; }
    StyleSheet* getPaneStyleSheet() const override;
    // The subtree is restyled from the new sheet.
    void setOwnStyleSheet(StyleSheet* sheet);

    // ---- States.
    void setVisible(bool visible);
    void setEnabled(bool enabled);
    void setSelected(bool selected);
    void setDrawn(bool drawn);
    void setHoverHighlight(bool on);
    bool isVisible() const { return hasFlag(Visible); }
    bool isEnabled() const override { return hasFlag(Enabled) && hasFlag(AncestorsEnabled); }
    bool isSelected() const override { return hasFlag(Selected); }
    bool isDown() const override;
    bool isOver() const override;
    bool hasFocus() const override;
    bool hasInput() const override;

    // ---- Focus.
    void takeFocus();
    void dropFocus();
    bool isInFocusChain() const;

    // ---- Geometry.
    void setPosition(const tPoint& position);
    void setSize(const tSize& size);
    void setMinSize(const tSize& size);
    void setMaxSize(const tSize& size);
    void setMargins(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
    void setOuterMargins(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
    void setContentOffset(const tPoint& offset);

    // ---- Invalidation.
    // bits 0 means all bits.
    void invalidate(std::uint32_t bits = 0);
    void invalidateStyle();
    void invalidateLayout();
    void invalidateParentLayout();

    // ---- Timers, in pane ticks.
    void setTimer(std::int32_t ticks);
    std::int32_t getPendingTimer() const { return pendingTimer_; }
    std::int32_t getRepeatDelay() const;
    std::int32_t getRepeatInterval() const;

    // ---- Attributes.
    const GP::String* getAttribute(const char* name) const;
    const GP::String* getAttribute(const std::string& name) const override { return getAttribute(name.c_str()); }
    void setAttribute(const char* name, const GP::String& value);
    const std::map<std::string, GP::String>& getAttributes() const { return attributes_; }

    // ---- Mouse delivery: the drag source sees the event first.
    void sendMouseEvent(int event, const UIA::MouseEventData& data);

    // ---- Style.
    // name null keeps the style class.
    void setStyle(const char* name);
    StyleSheet* getStyleSheet() const;
    const Property* findStyleValue(const Widget& target, const char* name) const;
    void collectStyleValues(const Widget& target, const char* name, std::vector<const Property*>& values) const;
    std::int32_t getStyleInt(const char* name, std::int32_t defaultValue, bool* found = nullptr) const;
    // As getStyleInt, but a value outside [low, high] counts as absent.
    std::int32_t getStyleIntInRange(const char* name, std::int32_t defaultValue, std::int32_t low, std::int32_t high,
                                    bool* found = nullptr) const;
    bool getStyleFlag(const char* name, bool defaultValue, bool* found = nullptr) const;
    UIA::Picture* getStylePicture(const char* name, UIA::Picture* defaultValue, bool* found = nullptr) const;
    // The value of "font"; null for "no"; otherwise the library's default font.
    UIA::Font* getFont() const;
    // Four sides: the base name for all, then "-left", "-right", "-top", "-bottom"; a side
    // without a value (or with one outside [low, high]) keeps what it had.
    void getStyleBox(const char* base, std::int32_t& left, std::int32_t& top, std::int32_t& right,
                     std::int32_t& bottom, std::int32_t low = INT32_MIN, std::int32_t high = INT32_MAX) const;

    // ---- Passes over the subtree (run by the pane).
    void updatePass(Pane* pane, const GP::Rect& clip, GP::Region& dirty);
    void attach(Pane* pane, bool attaching, bool forced);
    bool updateGeometry(const GP::Rect& clip, GP::Region& dirty, bool addDirty);
    void updateGeometryInParent();
    void updateShape();
    void arrangeChildren(int orientation, std::int32_t spacing);
    void collectDirty(GP::Region& dirty);
    void clearInvalidation();
    void paintTree(Canvas& canvas, const GP::Region& region);
    Widget* hitTest(const tPoint& point);

    // Tool-tip text id; -1 = none.
    std::int32_t helpId = -1;

protected:
    // The library's style service, or null.
    static StyleService* styleService();
    // The layout word is set without asking the pane for a pass (inside a pass only).
    void requestLayoutInPass() { layoutPending_.exchange(1); }

private:
    void detachChild(Widget* child);
    void addOldAreaToParent();
    void addDirtyOfChildren(const GP::Rect& rect);
    void setPanePointer(Pane* pane);
    void readStyleLimits();
    // Drops the style engine's cached lookups of the widget and its descendants.
    void forgetStyleOfSubtree();
    void applyStylePicture();

    GP::String id_;
    Widget* parent_ = nullptr;
    std::vector<Widget*> children_;
    tPoint position_;
    tPoint contentOffset_;
    tPoint absolutePosition_;
    tSize size_;
    tSize minimumSize_;
    tSize maximumSize_;
    tMargins margins_;
    tMargins outerMargins_;
    GP::Rect visibleRect_;
    std::string style_;
    StyleSheet* styleSheet_ = nullptr;
    std::map<std::string, GP::String> attributes_;
    Pane* pane_ = nullptr;
    std::int32_t pendingTimer_ = 0;
    std::uint32_t flags_ = kInitialFlags;
    std::atomic<std::uint32_t> invalidation_{0};
    std::atomic<std::uint32_t> layoutPending_{0};
    GP::Region dirtyRegion_;
    GP::Region shape_;
};

}  // namespace QV::Tessel
