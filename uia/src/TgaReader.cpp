// TGA true-colour pictures, uncompressed (type 2) and run-length (type 10), at 16, 24 and 32
// bits per pixel, stored bottom-up or top-down.
#include "QV/GP/IStorage.h"
#include "QV/GP/Stream.h"
#include "QV/UIA/Picture.h"

#include <algorithm>

namespace QV::UIA {
namespace {

struct tTgaHeader {
    std::uint8_t idLength = 0;
    std::uint8_t colourMapType = 0;
    std::uint8_t imageType = 0;
    std::uint16_t colourMapFirst = 0;
    std::uint16_t colourMapLength = 0;
    std::uint8_t colourMapEntrySize = 0;
    std::uint16_t xOrigin = 0;
    std::uint16_t yOrigin = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t pixelDepth = 0;
    std::uint8_t descriptor = 0;
};

constexpr std::uint8_t kTrueColour = 2;
constexpr std::uint8_t kRunLengthTrueColour = 10;
constexpr std::uint8_t kTopDown = 0x20;

tTgaHeader readHeader(GP::Stream& stream) {
    tTgaHeader h;
    h.idLength = stream.readUInt8();
    h.colourMapType = stream.readUInt8();
    h.imageType = stream.readUInt8();
    h.colourMapFirst = stream.readUInt16();
    h.colourMapLength = stream.readUInt16();
    h.colourMapEntrySize = stream.readUInt8();
    h.xOrigin = stream.readUInt16();
    h.yOrigin = stream.readUInt16();
    h.width = stream.readUInt16();
    h.height = stream.readUInt16();
    h.pixelDepth = stream.readUInt8();
    h.descriptor = stream.readUInt8();
    return h;
}

// One pixel in file order as 0xAARRGGBB; transparent tells whether it counts for the alpha flag.
std::uint32_t readPixel(GP::Stream& stream, std::uint8_t depth, bool& transparent) {
    switch (depth) {
    case 16: {
        const std::uint32_t v = stream.readUInt16();
        if (v == 0) {
            transparent = true;
            return 0;
        }
        return 0xFF000000u + (((v >> 10) & 0x1F) << 19) + (((v >> 5) & 0x1F) << 11) + ((v & 0x1F) << 3);
    }
    case 24: {
        const std::uint32_t blue = stream.readUInt8();
        const std::uint32_t green = stream.readUInt8();
        const std::uint32_t red = stream.readUInt8();
        return 0xFF000000u + (red << 16) + (green << 8) + blue;
    }
    default: {
        const std::uint32_t word = stream.readUInt32();
        if ((word >> 24) < 0xFF) transparent = true;
        return word;
    }
    }
}

bool failed(const GP::IStorage& storage) { return storage.getState() == GP::IStorage::Failed || !storage.isOpen(); }

}  // namespace

bool Picture::loadTGA(GP::Stream& stream, bool checkAlpha) {
    GP::IStorage* storage = stream.getStorage();
    if (!storage) return false;
    const tTgaHeader h = readHeader(stream);
    if (failed(*storage)) return false;
    if (h.imageType != kTrueColour && h.imageType != kRunLengthTrueColour) return false;
    std::int32_t skip = h.idLength;
    if (h.colourMapType == 1) skip += h.colourMapLength * ((h.colourMapEntrySize + 7) / 8);
    if (skip) storage->seek(skip, GP::IStorage::Current);
    if (failed(*storage)) return false;
    // The header's size is not trusted: it must be within the pixel cap, and the data that
    // follows must be long enough for it, before anything is allocated.
    const std::uint8_t depth = h.pixelDepth;
    if (depth != 16 && depth != 24 && depth != 32) return false;
    const std::int64_t pixels = std::int64_t{h.width} * h.height;
    const std::int64_t bytesPerPixel = depth / 8;
    const std::int64_t leastData = h.imageType == kTrueColour ? pixels * bytesPerPixel
                                                              : (pixels + 127) / 128 * (1 + bytesPerPixel);
    if (pixels > kMaxReadPixels) refuseSize(h.width, h.height);
    if (pixels > kMaxReadPixels || GP::remainingSize(*storage) < leastData) return false;
    if (!resize(h.width, h.height, true)) return false;
    if (checkAlpha) hasAlpha_ = false;

    bool transparent = false;
    const std::int64_t total = std::int64_t{width_} * height_;
    std::int64_t done = 0;
    if (h.imageType == kTrueColour) {
        // Row by row, so that data ending early stops the read at once.
        for (std::int32_t y = 0; y < height_; ++y) {
            std::uint32_t* row = getRow(y);
            for (std::int32_t x = 0; x < width_; ++x) row[x] = readPixel(stream, depth, transparent);
            if (failed(*storage)) return false;
        }
    } else {
        while (done < total) {
            const std::uint32_t packet = stream.readUInt8();
            if (failed(*storage)) return false;
            // A packet never runs past the last pixel.
            const std::int64_t count = std::min<std::int64_t>(packet < 0x80 ? packet + 1 : packet - 127, total - done);
            if (packet < 0x80) {
                for (std::int64_t i = 0; i < count; ++i) pixels_[done++] = readPixel(stream, depth, transparent);
            } else {
                const std::uint32_t pixel = readPixel(stream, depth, transparent);
                for (std::int64_t i = 0; i < count; ++i) pixels_[done++] = pixel;
            }
            if (failed(*storage)) return false;
        }
    }
    if (checkAlpha && transparent) hasAlpha_ = true;
    if (!(h.descriptor & kTopDown)) flipVertical();
    return true;
}

}  // namespace QV::UIA
