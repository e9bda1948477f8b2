/*
 * Draws into an off-screen picture held in a BGDrawBuffer, which copyTo later hands whole to a
 * device context. Each drawing call forwards to the buffer, shifted by the buffer origin.
 * applyOrigin sets that origin to the sum of a base origin and a current origin, so setOrigin and
 * resetOrigin change only the second term. The buffer is deleted and resized only while
 * ownsBuffer_ is set; otherwise resize leaves the picture as it is.
 */
#include "QV/Tessel/BackgroundDrawingCanvas.h"

#include "QV/UIA/DeviceContext.h"
#include "QV/UIA/Font.h"

namespace QV::Tessel {
namespace {

// Adds two points component by component, so a base origin of (10, 20) with an origin of (3, 4)
// gives (13, 24).
UIA::Picture::tPoint picturePoint(const UIA::tPoint& a, const UIA::tPoint& b) { return {a.x + b.x, a.y + b.y}; }

// Half-open test: left and top are inside, right and bottom are not, so a rectangle from 0 to 10
// holds x from 0 to 9.
bool inside(const GP::Rect& r, const UIA::tPoint& p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

}  // namespace

BackgroundDrawingCanvas::BackgroundDrawingCanvas() : buffer_(new BGDrawBuffer) {}

BackgroundDrawingCanvas::~BackgroundDrawingCanvas() {
    if (ownsBuffer_) delete buffer_;
}

// Runs on every origin change and after a resize, so the buffer always draws at baseOrigin_ plus
// origin_.
void BackgroundDrawingCanvas::applyOrigin() { buffer_->setOrigin(picturePoint(baseOrigin_, origin_)); }

void BackgroundDrawingCanvas::resetClip() { buffer_->resetClip(); }

void BackgroundDrawingCanvas::setClip(const GP::Rect& rect) { buffer_->setClip(rect); }

void BackgroundDrawingCanvas::resetOrigin() {
    origin_ = {};
    applyOrigin();
}

void BackgroundDrawingCanvas::setOrigin(const UIA::tPoint& point) {
    origin_ = point;
    applyOrigin();
}

void BackgroundDrawingCanvas::resize(const UIA::tSize& size) {
    // A canvas over a buffer it does not own never changes its size. An unchanged size skips both
    // the reallocation and the origin update.
    if (!ownsBuffer_) return;
    if (size.width == buffer_->getWidth() && size.height == buffer_->getHeight()) return;
    // A size the memory cannot hold leaves an empty picture rather than one of the old size.
    if (!buffer_->resize(size.width, size.height, true)) buffer_->resize(0, 0, true);
    applyOrigin();
}

// The whole picture is copied, whatever clip or origin the canvas has.
void BackgroundDrawingCanvas::copyTo(UIA::DeviceContext& context) { context.drawPicture(*buffer_); }

void BackgroundDrawingCanvas::setPixel(const UIA::tPoint& point, std::uint32_t colour) {
    // The picture's own pixel blend knows only the picture's bounds.
    if (!inside(buffer_->getClipBounds(), point)) return;
    buffer_->blendPixel(point.x, point.y, colour);
}

std::uint32_t BackgroundDrawingCanvas::getPixel(const UIA::tPoint& point) const {
    const UIA::Picture::tPoint& o = buffer_->getOrigin();
    // The point is moved by the buffer origin in 64 bits, so a large coordinate plus the origin
    // cannot wrap. For example, point (5, 7) with origin (100, 0) reads column 105 of row 7.
    const std::int64_t x = std::int64_t{point.x} + o.x;
    const std::int64_t y = std::int64_t{point.y} + o.y;
    // A missing pixel array, or a point outside the picture after the shift, reads as 0 without
    // touching memory.
    if (!buffer_->getPixels() || x < 0 || y < 0 || x >= buffer_->getWidth() || y >= buffer_->getHeight()) return 0;
    return buffer_->getRow(static_cast<std::int32_t>(y))[x];
}

void BackgroundDrawingCanvas::drawLine(const UIA::tPoint& from, const UIA::tPoint& to, std::uint32_t colour) {
    buffer_->drawLine(from.x, from.y, to.x, to.y, colour);
}

void BackgroundDrawingCanvas::drawVerticalLine(const UIA::tPoint& point, std::int32_t length, std::uint32_t colour) {
    buffer_->drawVerticalLine(point.x, point.y, length, colour);
}

void BackgroundDrawingCanvas::drawHorizontalLine(const UIA::tPoint& point, std::int32_t length,
                                                 std::uint32_t colour) {
    buffer_->drawHorizontalLine(point.x, point.y, length, colour);
}

void BackgroundDrawingCanvas::drawLineAntialiased(float x1, float y1, float x2, float y2, std::uint32_t colour) {
    buffer_->drawLineAntialiased(x1, y1, x2, y2, colour);
}

void BackgroundDrawingCanvas::drawRectangle(const GP::Rect& rect, std::uint32_t colour) {
    // The buffer takes a position and an extent, so the right and bottom edges become a width and
    // a height: left 2 and right 12 give width 10.
    buffer_->drawRectangle(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, colour);
}

void BackgroundDrawingCanvas::fillRectangle(const GP::Rect& rect, std::uint32_t colour) {
    buffer_->fillRectangle(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, colour);
}

void BackgroundDrawingCanvas::drawPicture(const UIA::tPoint& point, const UIA::Picture& picture,
                                          std::int32_t frameIndex, const GP::Rect* source) {
    buffer_->drawFrame(point.x, point.y, picture, frameIndex, source);
}

void BackgroundDrawingCanvas::drawPictureSliced(const GP::Rect& dest, const UIA::Picture& picture,
                                                std::int32_t frameIndex, const GP::Rect* clip) {
    buffer_->drawFrameSliced(dest, picture, frameIndex, clip);
}

void BackgroundDrawingCanvas::drawText(const GP::String& text, const GP::Rect& rect, const UIA::Font& font,
                                       std::uint32_t colour, std::int32_t flags) {
    font.drawText(*buffer_, rect, text.c_str(), colour, flags, 0);
}

std::uint32_t* BackgroundDrawingCanvas::getPixels() { return buffer_->getPixels(); }

}  // namespace QV::Tessel
