#pragma once
// A floating widget that opens over a pane's tree next to an anchor rectangle, sizes itself to
// its children, stays inside the pane and closes when a button is pressed anywhere outside it.
// While open it is the last child of the pane's root (painted last, hit first) and the pane's
// mouse-event filter, which swallows every mouse event outside it.
#include "QV/GP/Rect.h"
#include "QV/Tessel/WidgetTemplate.h"
#include "QV/UIA/Events.h"

#include <cstdint>

namespace QV::Tessel {

class Pane;

class Popup : public WidgetTemplate<Popup> {
public:
    enum ePlacement : std::int32_t {
        At = 0,       // at the anchor's top-left point
        Below = 1,    // below the anchor rectangle, or above it; never over it
        RightOf = 2,  // to the right of the anchor rectangle
    };
    enum eOnClose { KeepOnClose = 0, DeleteOnClose = 1 };

    explicit Popup(eOnClose onClose);
    ~Popup() override;

    const GP::String& getClass() const override;
    // The pane's event filter while open: true swallows the event. target is the widget under
    // the pointer (null when it left the window); data is in window coordinates.
    virtual bool filterEvent(Widget* target, int event, const UIA::MouseEventData& data);

    // Installs the background painter and sets the style class.
    Popup* init(const char* styleClass);
    // Opens the pop-up in the pane; nothing when it is open already.
    void popup(Pane& pane, const GP::Rect& anchor, ePlacement placement);
    // Takes an open pop-up out of the tree without deleting it.
    void hide();
    // hide, then deletes the pop-up when it deletes on close: the caller must not touch it
    // afterwards.
    void close();
    // Closes the pop-up as a press outside it does (a menu closes its whole chain): what the
    // pane does when the window's modes end or the widget that opened it is disabled.
    virtual void cancel() { close(); }
    // The widget that opened the pop-up and that it belongs to, or null.
    virtual const Widget* getOpenedBy() const { return nullptr; }
    // The layout hook: sized to the children, placed by the anchor.
    void fitAndPlace();

    bool isOpen() const { return hasFlag(Visible) && hasFlag(AncestorsVisible) && getParent(); }
    bool deletesOnClose() const { return onClose_ == DeleteOnClose; }
    const GP::Rect& getAnchor() const { return anchor_; }
    ePlacement getPlacement() const { return placement_; }

    // The top-left point in pane coordinates of a pop-up of the size next to the anchor, kept
    // inside a pane of paneSize. Opening cuts a pop-up placed Below to the larger room beside its
    // anchor, so that it lies below the anchor, or above it when only that fits or it has more
    // room there.
    static tPoint computePlacement(const GP::Rect& anchor, const tSize& size, const tSize& paneSize,
                                   ePlacement placement);
    // The anchor of a menu opened from a rectangle with menu offsets: moved in by dx on the left
    // and the right and by dy at the top and the bottom.
    static GP::Rect insetAnchor(const GP::Rect& rect, std::int32_t dx, std::int32_t dy) {
        return {rect.left + dx, rect.top + dy, rect.right - dx, rect.bottom - dy};
    }

protected:
    // Whether the widget is this pop-up or lies inside it.
    bool contains(const Widget* widget) const;
    // A press or double-click of the left, right or middle button.
    static bool isPress(int event, const UIA::MouseEventData& data);
    // Makes this pop-up's filterEvent the pane's event filter again.
    void installFilter();

private:
    void moveTo(const tPoint& panePoint);

    eOnClose onClose_;
    GP::Rect anchor_{0, 0, 0, 0};
    ePlacement placement_ = At;
};

}  // namespace QV::Tessel
