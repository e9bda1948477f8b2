#include "QV/UIA/PictureProperties.h"

#include "QV/GP/Stream.h"

namespace QV::UIA {

void PictureProperties::setHasAlpha(bool hasAlpha) {
    hasAlpha_ = hasAlpha;
    onChanged();
}

void PictureProperties::setHorizontalStrip(bool horizontal) {
    stripOrientation_ = horizontal ? Horizontal : Vertical;
    onChanged();
}

void PictureProperties::setStripOrientation(std::int32_t orientation) {
    stripOrientation_ = orientation;
    onChanged();
}

void PictureProperties::setFrameCount(std::int32_t count) {
    frameCount_ = count;
    onChanged();
}

void PictureProperties::setTopBottomBorders(bool used) {
    borderFlags_ = used ? (borderFlags_ | TopBottom) : (borderFlags_ & LeftRight);
    onChanged();
}

void PictureProperties::setLeftRightBorders(bool used) {
    borderFlags_ = used ? (borderFlags_ | LeftRight) : (borderFlags_ & TopBottom);
    onChanged();
}

void PictureProperties::setTopBorder(std::int32_t size) {
    topBorder_ = size;
    onChanged();
}

void PictureProperties::setBottomBorder(std::int32_t size) {
    bottomBorder_ = size;
    onChanged();
}

void PictureProperties::setLeftBorder(std::int32_t size) {
    leftBorder_ = size;
    onChanged();
}

void PictureProperties::setRightBorder(std::int32_t size) {
    rightBorder_ = size;
    onChanged();
}

bool PictureProperties::read(GP::Stream& stream) {
    (void)stream.readInt32();  // the version tells nothing yet
    hasAlpha_ = stream.readUInt8() != 0;
    stripOrientation_ = stream.readInt32();
    frameCount_ = stream.readInt32();
    borderFlags_ = stream.readInt32();
    topBorder_ = static_cast<std::int32_t>(stream.readUInt32());
    bottomBorder_ = static_cast<std::int32_t>(stream.readUInt32());
    leftBorder_ = static_cast<std::int32_t>(stream.readUInt32());
    rightBorder_ = static_cast<std::int32_t>(stream.readUInt32());
    onChanged();
    return true;
}

bool PictureProperties::write(GP::Stream& stream) const {
    stream.writeInt32(1);
    stream.writeBool(hasAlpha_);
    stream.writeInt32(stripOrientation_);
    stream.writeInt32(frameCount_);
    stream.writeInt32(borderFlags_);
    stream.writeUInt32(static_cast<std::uint32_t>(topBorder_));
    stream.writeUInt32(static_cast<std::uint32_t>(bottomBorder_));
    stream.writeUInt32(static_cast<std::uint32_t>(leftBorder_));
    stream.writeUInt32(static_cast<std::uint32_t>(rightBorder_));
    return true;
}

}  // namespace QV::UIA
