#include "QV/Tessel/Popup.h"

#include "QV/Tessel/HelpManager.h"
#include "QV/Tessel/Pane.h"
#include "QV/Tessel/PanelDrawer.h"

#include <algorithm>

namespace QV::Tessel {
namespace {

// The start of a pop-up of length along an axis of room: where it starts unless it would end
// beyond the room, then at the room's end, or at 0 when it is longer than the room.
std::int32_t keepInside(std::int32_t start, std::int32_t length, std::int32_t room) {
    if (start + length <= room) return start;
    return std::max(room - length, 0);
}

// Directly after the anchor when that fits, else directly before it, else at 0.
std::int32_t besideAnchor(std::int32_t before, std::int32_t after, std::int32_t length, std::int32_t room) {
    if (after + length <= room) return after;
    if (before - length >= 0) return before - length;
    return 0;
}

// Below the anchor when that fits, else above it when that fits, else on the side with more
// room: a pop-up cut to that room (as opening cuts it) then never covers its anchor.
std::int32_t belowOrAbove(std::int32_t top, std::int32_t bottom, std::int32_t length, std::int32_t room) {
    if (bottom + length <= room) return bottom;
    if (top - length >= 0) return top - length;
    return room - bottom >= top ? bottom : std::max(top - length, 0);
}

// The most a pop-up may take: the pane, or for one placed below its anchor the pane's width and
// the larger of the rooms above and below the anchor (at least 1, as 0 means no limit).
tSize roomFor(const GP::Rect& anchor, const tSize& paneSize, Popup::ePlacement placement) {
    if (placement != Popup::Below) return paneSize;
    return {paneSize.width, std::max(std::max(anchor.top, paneSize.height - anchor.bottom), 1)};
}

}  // namespace

Popup::Popup(eOnClose onClose) : onClose_(onClose) {
    setVisible(false);
    setFlag(Floating, true);
    layoutHook = [](Popup& popup) { popup.fitAndPlace(); };
    invalidateLayout();
}

Popup::~Popup() {
    if (getParent() && hasFlag(Visible) && hasFlag(AncestorsVisible)) {
        setVisible(false);
        if (Pane* pane = getPane()) pane->setEventFilter(nullptr, nullptr);
    }
}

const GP::String& Popup::getClass() const {
    static const GP::String name = u"Popup";
    return name;
}

Popup* Popup::init(const char* styleClass) { return PanelDrawer::attachBackground(this, styleClass); }

void Popup::popup(Pane& pane, const GP::Rect& anchor, ePlacement placement) {
    if (hasFlag(Visible) && hasFlag(AncestorsVisible)) return;
    if (HelpManager* help = pane.getHelpManager()) help->onActivate(1, &anchor, placement);
    Widget* root = pane.getRootWidget();
    if (!root) return;
    anchor_ = anchor;
    placement_ = placement;
    root->addChild(this, u"popup", onClose_ == DeleteOnClose);
    setVisible(true);
    moveTo({anchor.left, anchor.top});
    const tSize paneSize = pane.getSize();
    setSize(paneSize);
    const tSize own = getMaxSize();
    const tSize room = roomFor(anchor, paneSize, placement);
    setMaxSize({own.width > 0 ? std::min(own.width, room.width) : room.width,
                own.height > 0 ? std::min(own.height, room.height) : room.height});
    installFilter();
}

void Popup::installFilter() {
    if (Pane* pane = getPane()) {
        pane->setEventFilter(
            [this](Widget* target, int event, const UIA::MouseEventData& data) {
                return filterEvent(target, event, data);
            },
            this);
    }
}

void Popup::hide() {
    if (!hasFlag(Visible) || !hasFlag(AncestorsVisible)) return;
    setVisible(false);
    if (Pane* pane = getPane()) pane->setEventFilter(nullptr, nullptr);
    if (Widget* parent = getParent()) parent->removeChild(this);
}

void Popup::close() {
    hide();
    if (onClose_ == DeleteOnClose) delete this;
}

bool Popup::contains(const Widget* widget) const {
    for (const Widget* w = widget; w; w = w->getParent()) {
        if (w == this) return true;
    }
    return false;
}

bool Popup::isPress(int event, const UIA::MouseEventData& data) {
    if (event != +UIA::eEvent::MouseButton || data.action == +UIA::eMouseAction::Release) return false;
    return data.button == +UIA::eMouseButton::Left || data.button == +UIA::eMouseButton::Right ||
           data.button == +UIA::eMouseButton::Middle;
}

bool Popup::filterEvent(Widget* target, int event, const UIA::MouseEventData& data) {
    if (!target || contains(target)) return false;
    // close may delete this pop-up: nothing after it touches a member.
    if (isPress(event, data)) close();
    return true;
}

void Popup::fitAndPlace() {
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    for (const Widget* child : getChildren()) {
        right = std::max(right, child->getPosition().x + child->getSize().width);
        bottom = std::max(bottom, child->getPosition().y + child->getSize().height);
    }
    const tMargins& m = getMargins();
    setSize({right + m.left + m.right, bottom + m.top + m.bottom});
    const Pane* pane = getPane();
    if (!pane) return;
    moveTo(computePlacement(anchor_, getSize(), pane->getSize(), placement_));
}

// The placement is in pane coordinates; the pop-up's position is inside its parent's inner
// area, moved by the parent's content offset.
void Popup::moveTo(const tPoint& panePoint) {
    tPoint origin;
    if (const Widget* parent = getParent()) {
        origin = parent->getAbsolutePosition();
        origin.x += parent->getMargins().left + parent->getContentOffset().x;
        origin.y += parent->getMargins().top + parent->getContentOffset().y;
    }
    setPosition({panePoint.x - origin.x, panePoint.y - origin.y});
}

tPoint Popup::computePlacement(const GP::Rect& anchor, const tSize& size, const tSize& paneSize,
                               ePlacement placement) {
    const std::int32_t w = size.width;
    const std::int32_t h = size.height;
    const std::int32_t W = paneSize.width;
    const std::int32_t H = paneSize.height;
    tPoint p{anchor.left, anchor.top};
    switch (placement) {
    case At:
        p.x = keepInside(anchor.left, w, W);
        // Above the point when there is room, so that the pop-up ends at it.
        if (anchor.top + h > H) p.y = anchor.top - h > 0 ? anchor.top - h : std::max(H - h, 0);
        break;
    case Below:
        p.x = keepInside(anchor.left, w, W);
        p.y = belowOrAbove(anchor.top, anchor.bottom, h, H);
        break;
    case RightOf:
        p.y = keepInside(anchor.top, h, H);
        p.x = besideAnchor(anchor.left, anchor.right, w, W);
        break;
    }
    return p;
}

}  // namespace QV::Tessel
