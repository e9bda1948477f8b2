#pragma once
// The drawing interface paint code receives through its paint context. Points and rectangles are
// relative to the current origin (pane coordinates while it is (0, 0)); colours are 0xAARRGGBB.
// Drawing never reaches outside the picture; a clip limits it further.
#include "QV/GP/Rect.h"
#include "QV/GP/String.h"
#include "QV/UIA/Window.h"

#include <cstdint>

namespace QV::UIA {
class DeviceContext;
class Font;
class Picture;
}  // namespace QV::UIA

namespace QV::Tessel {

class Canvas {
public:
    Canvas() = default;
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    virtual ~Canvas() = default;

    virtual void resetClip() = 0;
    // Drawing stays inside rect (origin-relative; cut to the picture).
    virtual void setClip(const GP::Rect& rect) = 0;
    virtual void resetOrigin() = 0;
    // Drawing coordinates are relative to point from now on; a clip moves with the origin.
    virtual void setOrigin(const UIA::tPoint& point) = 0;
    virtual UIA::tPoint getOrigin() const = 0;
    virtual void resize(const UIA::tSize& size) = 0;
    // Shows the picture in a window's device context (the part inside its paint rectangle).
    virtual void copyTo(UIA::DeviceContext& context) = 0;
    // Blends one pixel, only inside the clip.
    virtual void setPixel(const UIA::tPoint& point, std::uint32_t colour) = 0;
    // 0 for a point outside the picture.
    virtual std::uint32_t getPixel(const UIA::tPoint& point) const = 0;
    virtual void drawLine(const UIA::tPoint& from, const UIA::tPoint& to, std::uint32_t colour) = 0;
    virtual void drawVerticalLine(const UIA::tPoint& point, std::int32_t length, std::uint32_t colour) = 0;
    virtual void drawHorizontalLine(const UIA::tPoint& point, std::int32_t length, std::uint32_t colour) = 0;
    virtual void drawLineAntialiased(float x1, float y1, float x2, float y2, std::uint32_t colour) = 0;
    // Outline.
    virtual void drawRectangle(const GP::Rect& rect, std::uint32_t colour) = 0;
    virtual void fillRectangle(const GP::Rect& rect, std::uint32_t colour) = 0;
    // One frame of a strip, unscaled; source may be null (the whole frame).
    virtual void drawPicture(const UIA::tPoint& point, const UIA::Picture& picture, std::int32_t frameIndex,
                             const GP::Rect* source) = 0;
    // One frame nine-sliced by the picture's borders into dest; clip may be null.
    virtual void drawPictureSliced(const GP::Rect& dest, const UIA::Picture& picture, std::int32_t frameIndex,
                                   const GP::Rect* clip) = 0;
    // Multi-line text laid out in rect by the text flags (UIA::eTextFlag).
    virtual void drawText(const GP::String& text, const GP::Rect& rect, const UIA::Font& font, std::uint32_t colour,
                          std::int32_t flags) = 0;
    // 0xAARRGGBB words, rows from the top; null while the picture has no pixels.
    virtual std::uint32_t* getPixels() = 0;
};

}  // namespace QV::Tessel
