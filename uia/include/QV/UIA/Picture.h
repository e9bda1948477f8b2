#pragma once
// The one raster image type: 0xAARRGGBB words (bytes blue, green, red, alpha; not premultiplied)
// in rows from the top, width words a row with no padding. The pixels follow 40 bytes kept free
// for a BITMAPINFOHEADER in the same block, so a finished picture can be handed to the
// device-independent-bitmap output as it stands.
//
// Drawing takes coordinates relative to the origin; the clip is kept in the same coordinates
// (right and bottom exclusive), and without one the picture's own area limits every operation.
// Nothing here writes outside the picture or reads outside a source picture.
#include "QV/GP/Rect.h"
#include "QV/UIA/PictureProperties.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace QV::UIA {

class Picture : public PictureProperties {
public:
    // The nine sections of a nine-slice frame, as bits of a section mask.
    enum eSection : std::int32_t {
        TopLeft = 0x1,
        Top = 0x2,
        TopRight = 0x4,
        Left = 0x8,
        Centre = 0x10,
        Right = 0x20,
        BottomLeft = 0x40,
        Bottom = 0x80,
        BottomRight = 0x100,
        AllSections = 0x1FF
    };

    static constexpr std::int32_t kHeaderSize = 40;
    // The readers refuse a picture of more pixels than this before allocating anything. Fuzz
    // builds use a smaller cap, so that inputs claiming huge sizes do not slow the search.
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    static constexpr std::int64_t kMaxReadPixels = std::int64_t{1024} * 1024;
#else
    static constexpr std::int64_t kMaxReadPixels = std::int64_t{16384} * 16384;
#endif

    // A width and height as a picture file gives them, before they are trusted.
    struct tFileSize {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
    };

    struct tPoint {
        std::int32_t x = 0;
        std::int32_t y = 0;
        bool operator==(const tPoint& o) const { return x == o.x && y == o.y; }
    };

    // Saves the origin and clip, clips to a rectangle (within a clip already set) and puts both
    // back when it goes; scopes nest like a stack.
    class ClipScope {
    public:
        ClipScope(Picture& picture, const GP::Rect& rect);
        ~ClipScope();
        ClipScope(const ClipScope&) = delete;
        ClipScope& operator=(const ClipScope&) = delete;
        // Clips to rect within the saved clip; what is saved stays.
        void narrow(const GP::Rect& rect);

    private:
        Picture& picture_;
        tPoint savedOrigin_;
        bool savedClipActive_;
        GP::Rect savedClip_;
    };

    Picture() = default;
    ~Picture() override = default;
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    // Makes room for width x height pixels: a new block when the size differs and is larger than
    // the one held, or whenever it differs with shrink. Pixels are never cleared. False, with the
    // picture unchanged, for a negative size, one whose byte count passes 32 bits, or no memory.
    virtual bool allocatePixels(std::int32_t width, std::int32_t height, bool shrink);
    // allocatePixels, then the size is set, the origin put back and the clip removed.
    bool resize(std::int32_t width, std::int32_t height, bool shrink);

    std::int32_t getWidth() const { return width_; }
    std::int32_t getHeight() const { return height_; }
    std::int32_t getCapacity() const { return capacity_; }
    std::int32_t getHeaderSize() const { return kHeaderSize; }
    bool hasBuffer() const { return buffer_ != nullptr; }
    // The block: header space, then the pixels.
    std::uint8_t* getBuffer() { return buffer_.get(); }
    std::uint32_t* getPixels() { return pixels_; }
    const std::uint32_t* getPixels() const { return pixels_; }
    std::uint32_t* getRow(std::int32_t y) { return pixels_ + static_cast<std::ptrdiff_t>(y) * width_; }
    const std::uint32_t* getRow(std::int32_t y) const { return pixels_ + static_cast<std::ptrdiff_t>(y) * width_; }

    // One frame of the strip; a frame count of 0 counts as 1.
    std::int32_t getFrameWidth() const;
    std::int32_t getFrameHeight() const;
    // Exchanges the rows top for bottom; the middle row of an odd height stays.
    void flipVertical();

    // Reads PNG, JPEG or TGA data, tried in that order with the storage put back between tries.
    // A reader that failed late may have resized the picture already.
    bool load(GP::Stream& stream, bool checkAlpha);
    // The size of a picture the last load refused for having more than kMaxReadPixels pixels;
    // 0 x 0 when it refused none for that.
    const tFileSize& getRefusedSize() const { return refusedSize_; }
    // For the readers: the file's picture is refused for its size.
    void refuseSize(std::uint32_t width, std::uint32_t height) { refusedSize_ = {width, height}; }
    bool loadPNG(GP::Stream& stream, bool checkAlpha);
    bool loadJPEG(GP::Stream& stream, bool checkAlpha);
    bool loadTGA(GP::Stream& stream, bool checkAlpha);

    // Clip and origin.
    void setClip(const GP::Rect& rect);
    void resetClip();
    void setOrigin(const tPoint& origin);
    void resetOrigin();
    bool isClipActive() const { return clipActive_; }
    const GP::Rect& getClip() const { return clip_; }
    const tPoint& getOrigin() const { return origin_; }
    // The area drawing is limited to, in origin-relative coordinates: the clip, or without one
    // the whole picture.
    GP::Rect getClipBounds() const;
    // Normalises rect and cuts it to the clip; false when nothing is left. cutLeft and cutTop
    // (each may be null) get how far the left and top edges moved, as zero or less.
    bool clipRect(GP::Rect& rect, std::int32_t* cutLeft = nullptr, std::int32_t* cutTop = nullptr) const;

    // Painting, with the paint blend: alpha 255 stores the colour, 0 writes nothing, anything
    // between mixes with weights a and 256 - a and leaves the alpha byte 0.
    void blendPixel(std::int32_t x, std::int32_t y, std::uint32_t colour);
    void drawHorizontalLine(std::int32_t x, std::int32_t y, std::int32_t length, std::uint32_t colour);
    void drawVerticalLine(std::int32_t x, std::int32_t y, std::int32_t length, std::uint32_t colour);
    void fillRectangle(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, std::uint32_t colour);
    void drawRectangle(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, std::uint32_t colour);
    // Bresenham; the end point is not drawn.
    void drawLine(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, std::uint32_t colour);
    // Wu's antialiased line; the colour's alpha scales every coverage.
    void drawLineAntialiased(float x1, float y1, float x2, float y2, std::uint32_t colour);

    // Copies the source rectangle (sx, sy, width, height) to (x, y); a source with alpha is
    // mixed in with the copy blend (weights a and 255 - a, the source's alpha kept).
    void blit(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, const Picture& source,
              std::int32_t sx, std::int32_t sy);
    // Fills the rectangle with copies of the source tile, anchored to its unclipped corner.
    void blitTiled(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, const Picture& source,
                   std::int32_t sx, std::int32_t sy, std::int32_t tileWidth, std::int32_t tileHeight);

    // Frame strips and nine-slice drawing. sourceRect and clipRect may be null.
    void drawFrame(std::int32_t x, std::int32_t y, const Picture& source, std::int32_t frameIndex,
                   const GP::Rect* sourceRect);
    void drawFrameSliced(const GP::Rect& rect, const Picture& source, std::int32_t frameIndex,
                         const GP::Rect* clipRect);
    // Per frame, the sections whose every pixel has alpha 0.
    void analyseSections();
    const std::vector<std::int32_t>& getSectionMasks() const { return sectionMasks_; }

private:
    struct FreeBlock {
        void operator()(std::uint8_t* block) const { std::free(block); }
    };

    void limitClip();
    // Where frame index of this strip begins; false when it lies outside the picture.
    bool frameOffset(std::int32_t frameIndex, std::int32_t& ox, std::int32_t& oy) const;
    void copyArea(std::int32_t px, std::int32_t py, std::int32_t width, std::int32_t height, const Picture& source,
                  std::int32_t sx, std::int32_t sy);
    void paintRun(std::uint32_t* run, std::int32_t count, std::uint32_t colour);

    std::unique_ptr<std::uint8_t, FreeBlock> buffer_;
    std::uint32_t* pixels_ = nullptr;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    std::int32_t capacity_ = 0;
    bool clipActive_ = false;
    GP::Rect clip_;
    tPoint origin_;
    std::vector<std::int32_t> sectionMasks_;
    tFileSize refusedSize_;
};

}  // namespace QV::UIA
