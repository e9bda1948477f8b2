#pragma once
// What drawing needs to know about a skin picture beyond its pixels: whether it must be blended,
// how it is divided into a strip of frames, and its nine-slice border sizes.
#include <cstdint>

namespace QV::GP {
class Stream;
}

namespace QV::UIA {

class PictureProperties {
public:
    enum eStripOrientation : std::int32_t { Vertical = 1, Horizontal = 2 };  // any value but 1 is horizontal
    enum eBorderFlag : std::int32_t { TopBottom = 1, LeftRight = 2 };

    PictureProperties() = default;
    PictureProperties(const PictureProperties&) = default;
    PictureProperties& operator=(const PictureProperties&) = default;
    virtual ~PictureProperties() = default;

    // Every setter calls onChanged as its last step.
    virtual void setHasAlpha(bool hasAlpha);
    virtual void setHorizontalStrip(bool horizontal);
    virtual void setStripOrientation(std::int32_t orientation);
    virtual void setFrameCount(std::int32_t count);
    // False clears every flag but LeftRight.
    virtual void setTopBottomBorders(bool used);
    // False clears every flag but TopBottom.
    virtual void setLeftRightBorders(bool used);
    virtual void setTopBorder(std::int32_t size);
    virtual void setBottomBorder(std::int32_t size);
    virtual void setLeftBorder(std::int32_t size);
    virtual void setRightBorder(std::int32_t size);
    // The 33-byte form: version, hasAlpha, orientation, frame count, border flags, four borders.
    // read stores the fields as they come (a short stream leaves what the stream's readers give)
    // and calls onChanged once; write always writes version 1. Both always answer true.
    virtual bool read(GP::Stream& stream);
    virtual bool write(GP::Stream& stream) const;
    virtual void onChanged() {}

    bool getHasAlpha() const { return hasAlpha_; }
    std::int32_t getStripOrientation() const { return stripOrientation_; }
    bool isVerticalStrip() const { return stripOrientation_ == Vertical; }
    std::int32_t getFrameCount() const { return frameCount_; }
    std::int32_t getBorderFlags() const { return borderFlags_; }
    std::int32_t getTopBorder() const { return topBorder_; }
    std::int32_t getBottomBorder() const { return bottomBorder_; }
    std::int32_t getLeftBorder() const { return leftBorder_; }
    std::int32_t getRightBorder() const { return rightBorder_; }

protected:
    bool hasAlpha_ = false;
    std::int32_t stripOrientation_ = Vertical;
    std::int32_t frameCount_ = 0;  // 0 and 1 both mean one frame
    std::int32_t borderFlags_ = 0;
    std::int32_t topBorder_ = 0;
    std::int32_t bottomBorder_ = 0;
    std::int32_t leftBorder_ = 0;
    std::int32_t rightBorder_ = 0;
};

}  // namespace QV::UIA
