// The drawing origin, the clip rectangle and the clip stack.
#include "QV/UIA/Picture.h"

#include <utility>

namespace QV::UIA {
namespace {

// Shifts all four edges, so the size is kept.
void move(GP::Rect& r, std::int32_t dx, std::int32_t dy) {
    r.left += dx;
    r.right += dx;
    r.top += dy;
    r.bottom += dy;
}

}  // namespace

// A clip never reaches left of or above the origin, nor outside the picture.
void Picture::limitClip() {
    // clip_ is in origin-relative coordinates, where the picture spans -origin to size - origin.
    // With origin (10, 5) and width 100, the first cut keeps x in -10..90 and the second in 0..90.
    clip_.intersect(GP::Rect{-origin_.x, -origin_.y, width_ - origin_.x, height_ - origin_.y});
    clip_.intersect(GP::Rect{0, 0, width_ - origin_.x, height_ - origin_.y});
}

// rect is taken relative to the current origin. Once active, the clip replaces the whole-picture
// bounds in getClipBounds.
void Picture::setClip(const GP::Rect& rect) {
    clip_ = rect;
    limitClip();
    clipActive_ = true;
}

// While inactive, clip_ is not consulted by getClipBounds, but ClipScope saves and restores it.
void Picture::resetClip() {
    clipActive_ = false;
    clip_ = GP::Rect{0, 0, width_, height_};
}

// An active clip stays at the same place on the picture. With origin 10 → 20, a clip left of 0
// becomes -10, and limitClip then raises it to 0, so moving the origin can shrink the clip.
void Picture::setOrigin(const tPoint& origin) {
    if (clipActive_) move(clip_, origin_.x - origin.x, origin_.y - origin.y);
    origin_ = origin;
    if (clipActive_) limitClip();
}

// An active clip is converted to origin-zero coordinates: 0..50 under origin 10 becomes 10..60.
void Picture::resetOrigin() {
    if (clipActive_) {
        move(clip_, origin_.x, origin_.y);
        clip_.intersect(GP::Rect{0, 0, width_, height_});
    }
    origin_ = tPoint{};
}

// Without a clip, the bounds are the whole picture expressed relative to the origin.
GP::Rect Picture::getClipBounds() const {
    if (clipActive_) return clip_;
    return GP::Rect{-origin_.x, -origin_.y, width_ - origin_.x, height_ - origin_.y};
}

// Reversed edges are put in order before intersecting and restored afterwards. The cuts are the
// inward moves of the left and top edges, as negatives: left -5 against bounds from 0 gives
// cutLeft = -5, which blit subtracts from the source x. rect is modified even when the result is
// empty.
bool Picture::clipRect(GP::Rect& rect, std::int32_t* cutLeft, std::int32_t* cutTop) const {
    const bool swapX = rect.left > rect.right;
    const bool swapY = rect.top > rect.bottom;
    if (swapX) std::swap(rect.left, rect.right);
    if (swapY) std::swap(rect.top, rect.bottom);
    const GP::Rect before = rect;
    rect.intersect(getClipBounds());
    if (cutLeft) *cutLeft = before.left - rect.left;
    if (cutTop) *cutTop = before.top - rect.top;
    const bool empty = rect.isEmpty();
    if (swapX) std::swap(rect.left, rect.right);
    if (swapY) std::swap(rect.top, rect.bottom);
    return !empty;
}

Picture::ClipScope::ClipScope(Picture& picture, const GP::Rect& rect)
    : picture_(picture),
      savedOrigin_(picture.origin_),
      savedClipActive_(picture.clipActive_),
      savedClip_(picture.clip_) {
    narrow(rect);
}

// The rect is intersected with the clip saved at construction, not the current one, so a second
// narrow replaces the first instead of compounding it.
void Picture::ClipScope::narrow(const GP::Rect& rect) {
    GP::Rect clip = rect;
    if (savedClipActive_) clip.intersect(savedClip_);
    picture_.setClip(clip);
}

// The origin is restored first, so the saved clip, which is relative to the saved origin, is not
// shifted again by setOrigin.
Picture::ClipScope::~ClipScope() {
    picture_.setOrigin(savedOrigin_);
    if (savedClipActive_)
        picture_.setClip(savedClip_);
    else
        picture_.resetClip();
}

}  // namespace QV::UIA
