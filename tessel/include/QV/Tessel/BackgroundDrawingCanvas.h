/*
 * Implements the Canvas drawing interface over a BGDrawBuffer reached through buffer_. Every
 * drawing, clip and origin override is declared here, and the class keeps two origins beside the
 * buffer. The buffer is reachable directly through getBuffer.
 */
#pragma once
// The canvas of a widget window: a picture in memory that always holds the whole window and is
// copied to the screen when the window paints.
#include "QV/Tessel/Canvas.h"
#include "QV/UIA/Picture.h"

namespace QV::Tessel {

class BackgroundDrawingCanvas : public Canvas {
public:
    // A picture type that adds only a defaulted virtual destructor; it is the type of the buffer
    // this canvas draws into.
    class BGDrawBuffer : public UIA::Picture {
    public:
        ~BGDrawBuffer() override = default;
    };

    BackgroundDrawingCanvas();
    ~BackgroundDrawingCanvas() override;

    void resetClip() override;
    void setClip(const GP::Rect& rect) override;
    void resetOrigin() override;
    void setOrigin(const UIA::tPoint& point) override;
    UIA::tPoint getOrigin() const override { return origin_; }
    // A size the picture cannot take leaves an empty canvas.
    void resize(const UIA::tSize& size) override;
    void copyTo(UIA::DeviceContext& context) override;
    void setPixel(const UIA::tPoint& point, std::uint32_t colour) override;
    std::uint32_t getPixel(const UIA::tPoint& point) const override;
    void drawLine(const UIA::tPoint& from, const UIA::tPoint& to, std::uint32_t colour) override;
    void drawVerticalLine(const UIA::tPoint& point, std::int32_t length, std::uint32_t colour) override;
    void drawHorizontalLine(const UIA::tPoint& point, std::int32_t length, std::uint32_t colour) override;
    void drawLineAntialiased(float x1, float y1, float x2, float y2, std::uint32_t colour) override;
    void drawRectangle(const GP::Rect& rect, std::uint32_t colour) override;
    void fillRectangle(const GP::Rect& rect, std::uint32_t colour) override;
    void drawPicture(const UIA::tPoint& point, const UIA::Picture& picture, std::int32_t frameIndex,
                     const GP::Rect* source) override;
    void drawPictureSliced(const GP::Rect& dest, const UIA::Picture& picture, std::int32_t frameIndex,
                           const GP::Rect* clip) override;
    void drawText(const GP::String& text, const GP::Rect& rect, const UIA::Font& font, std::uint32_t colour,
                  std::int32_t flags) override;
    std::uint32_t* getPixels() override;

    // Dereferences buffer_ without a check, so buffer_ must point at a buffer whenever this is
    // called; the const overload gives read-only access.
    BGDrawBuffer& getBuffer() { return *buffer_; }
    const BGDrawBuffer& getBuffer() const { return *buffer_; }

private:
    void applyOrigin();

    // Held by raw pointer; whether the canvas owns it is kept in ownsBuffer_, which starts true.
    BGDrawBuffer* buffer_;
    // Two origins are stored; getOrigin reports only origin_, not baseOrigin_.
    UIA::tPoint baseOrigin_;
    UIA::tPoint origin_;
    bool ownsBuffer_ = true;
};

}  // namespace QV::Tessel
