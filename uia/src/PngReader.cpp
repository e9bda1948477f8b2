// PNG pictures through libpng: every colour type and depth becomes four bytes a pixel in the
// order blue, green, red, alpha, which is the picture's 0xAARRGGBB word.
//
// libpng reports errors by a jump back into the reader, so the reading function keeps nothing
// with a destructor between setjmp and the library calls.
#include "QV/GP/Stream.h"
#include "QV/UIA/Picture.h"

#include <png.h>

#include <csetjmp>
#include <cstdlib>

namespace QV::UIA {
namespace {

[[noreturn]] void pngError(png_structp png, png_const_charp) { std::longjmp(png_jmpbuf(png), 1); }

void pngWarning(png_structp, png_const_charp) {}

// A stream that ends early is an error: libpng must never work on bytes that did not come.
void pngRead(png_structp png, png_bytep data, size_t length) {
    auto* stream = static_cast<GP::Stream*>(png_get_io_ptr(png));
    if (stream->read(data, length) != length) png_error(png, "unexpected end of data");
}

bool setTransformations(png_structp png, png_infop info, int bitDepth, int colourType) {
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (bitDepth == 16) png_set_strip_16(png);
    switch (colourType) {
    case PNG_COLOR_TYPE_GRAY:
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
        png_set_gray_to_rgb(png);
        return true;
    case PNG_COLOR_TYPE_RGB:
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
        png_set_bgr(png);
        return true;
    case PNG_COLOR_TYPE_PALETTE:
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
        png_set_palette_to_rgb(png);
        png_set_bgr(png);
        return true;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        png_set_gray_to_rgb(png);
        return true;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        png_set_bgr(png);
        return true;
    default:
        return false;
    }
}

// Decodes into the picture, resized to the image; false on any error.
bool decodePng(GP::Stream& stream, Picture& picture) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_set_error_fn(png, nullptr, pngError, pngWarning);
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    png_bytep* volatile rows = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        std::free(rows);
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &stream, pngRead);
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colourType = 0, interlace = 0;
    if (!png_get_IHDR(png, info, &width, &height, &bitDepth, &colourType, &interlace, nullptr, nullptr) ||
        !setTransformations(png, info, bitDepth, colourType)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_interlace_handling(png);
    // The size is not trusted: bound it before allocating, and make sure the transformations
    // really give four bytes a pixel before any row is written.
    png_read_update_info(png, info);
    if (std::int64_t{width} * height > Picture::kMaxReadPixels) picture.refuseSize(width, height);
    if (std::int64_t{width} * height > Picture::kMaxReadPixels || png_get_rowbytes(png, info) != size_t{width} * 4 ||
        !picture.resize(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), true)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * (height ? height : 1)));
    if (!rows) png_error(png, "out of memory");
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = reinterpret_cast<png_bytep>(picture.getRow(static_cast<std::int32_t>(y)));
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::free(rows);
    return true;
}

}  // namespace

bool Picture::loadPNG(GP::Stream& stream, bool checkAlpha) {
    if (!decodePng(stream, *this)) return false;
    if (checkAlpha) {
        bool transparent = false;
        const std::int64_t count = std::int64_t{width_} * height_;
        for (std::int64_t i = 0; i < count && !transparent; ++i) transparent = (pixels_[i] >> 24) < 0xFF;
        hasAlpha_ = transparent;
    } else {
        hasAlpha_ = false;
    }
    return true;
}

}  // namespace QV::UIA
