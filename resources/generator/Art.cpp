/*
 * Shapes are closures that return a signed distance, negative inside, and the combinators join
 * them with min and max. fill samples a shape on a 4 x 4 grid in each pixel and passes the covered
 * fraction to blend, which lays the colour over in straight alpha. start must size and clear a
 * picture before anything is drawn on it. TextPainter keeps the font file's bytes alive for the
 * font that reads them, and draws text as a white-on-black mask whose red channel becomes the
 * coverage. writePng turns the ARGB words into RGBA rows.
 */
#include "Art.h"

#include "QV/GP/MemoryStorage.h"
#include "QV/GP/Stream.h"
#include "QV/UIA/Font.h"
#include "QV/UIA/FontDescription.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace skin {
namespace {

// Samples per axis, so there are 16 per pixel and coverage moves in steps of 1/16.
constexpr int kSamples = 4;

// t is where the point projects onto the segment, clamped to its ends; a zero-length segment gives
// t = 0 and so the distance to its one point.
float segmentDistance(float px, float py, float x1, float y1, float x2, float y2) {
    const float dx = x2 - x1, dy = y2 - y1;
    const float length2 = dx * dx + dy * dy;
    float t = length2 > 0 ? ((px - x1) * dx + (py - y1) * dy) / length2 : 0;
    t = std::clamp(t, 0.0f, 1.0f);
    return std::hypot(px - (x1 + t * dx), py - (y1 + t * dy));
}

std::uint32_t channel(Colour c, int shift) { return (c >> shift) & 0xFF; }

}  // namespace

// hx and hy are the half sizes less the radius, so the corners are quarter circles of that radius.
// For roundedRect(0, 0, 40, 20, 10), hx = 10 and hy = 0; at the centre (20, 10), qx = -10 and qy =
// 0, which gives 0 + 0 - 10 = -10, the distance to the top and bottom edges.
Shape roundedRect(float left, float top, float width, float height, float radius) {
    const float cx = left + width / 2, cy = top + height / 2;
    const float hx = width / 2 - radius, hy = height / 2 - radius;
    return [=](float x, float y) {
        const float qx = std::fabs(x - cx) - hx, qy = std::fabs(y - cy) - hy;
        const float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
        return outside + std::min(std::max(qx, qy), 0.0f) - radius;
    };
}

Shape circle(float cx, float cy, float radius) {
    return [=](float x, float y) { return std::hypot(x - cx, y - cy) - radius; };
}

Shape ring(float cx, float cy, float radius, float thickness) {
    return [=](float x, float y) { return std::fabs(std::hypot(x - cx, y - cy) - radius) - thickness / 2; };
}

Shape capsule(float x1, float y1, float x2, float y2, float thickness) {
    return [=](float x, float y) { return segmentDistance(x, y, x1, y1, x2, y2) - thickness / 2; };
}

Shape triangle(float x1, float y1, float x2, float y2, float x3, float y3) {
    return [=](float x, float y) {
        const float d = std::min({segmentDistance(x, y, x1, y1, x2, y2), segmentDistance(x, y, x2, y2, x3, y3),
                                  segmentDistance(x, y, x3, y3, x1, y1)});
        auto side = [&](float ax, float ay, float bx, float by) { return (bx - ax) * (y - ay) - (by - ay) * (x - ax); };
        const float s1 = side(x1, y1, x2, y2), s2 = side(x2, y2, x3, y3), s3 = side(x3, y3, x1, y1);
        // Inside the triangle the three cross products share a sign whichever way its corners
        // wind; a zero, on an edge, counts as both signs, so edge points are inside.
        const bool inside = (s1 >= 0 && s2 >= 0 && s3 >= 0) || (s1 <= 0 && s2 <= 0 && s3 <= 0);
        return inside ? -d : d;
    };
}

Shape unite(Shape a, Shape b) {
    return [=](float x, float y) { return std::min(a(x, y), b(x, y)); };
}

// Inside only where a is inside and b is not, because -b(x, y) is negative exactly where b is
// outside.
Shape subtract(Shape a, Shape b) {
    return [=](float x, float y) { return std::max(a(x, y), -b(x, y)); };
}

// y - limit is negative only for y < limit; picture rows grow downwards, so this keeps the part
// higher up in the picture.
Shape above(Shape a, float limit) {
    return [=](float x, float y) { return std::max(a(x, y), y - limit); };
}

void start(QV::UIA::Picture& picture, std::int32_t width, std::int32_t height) {
    picture.resize(width, height, true);
    // Every pixel becomes 0, transparent black; the pixel count is computed in size_t so a large
    // width * height does not overflow int.
    std::fill(picture.getPixels(), picture.getPixels() + static_cast<std::size_t>(width) * height, 0u);
}

void blend(QV::UIA::Picture& picture, std::int32_t x, std::int32_t y, Colour colour, float coverage) {
    // Pixels outside the picture and zero coverage are ignored, so shapes may reach past the
    // edges.
    if (x < 0 || y < 0 || x >= picture.getWidth() || y >= picture.getHeight() || coverage <= 0) return;
    std::uint32_t& pixel = picture.getRow(y)[x];
    const float sa = channel(colour, 24) / 255.0f * std::min(coverage, 1.0f);
    const float da = channel(pixel, 24) / 255.0f;
    // Straight-alpha "over": each channel is weighted by its alpha and divided by the result's
    // alpha. An opaque colour at coverage 0.5 on a transparent pixel gives sa = 0.5, da = 0 and oa
    // = 0.5; each channel is (C * 0.5) / 0.5 = C and alpha is lround(127.5) = 128, so the colour
    // is kept and only alpha drops.
    const float oa = sa + da * (1 - sa);
    // Both alphas are zero: there is nothing to write, and the division below needs oa above zero.
    if (oa <= 0) return;
    std::uint32_t out = static_cast<std::uint32_t>(std::lround(oa * 255)) << 24;
    for (int shift : {16, 8, 0}) {
        const float c = (channel(colour, shift) * sa + channel(pixel, shift) * da * (1 - sa)) / oa;
        out |= static_cast<std::uint32_t>(std::lround(std::clamp(c, 0.0f, 255.0f))) << shift;
    }
    pixel = out;
}

void fill(QV::UIA::Picture& picture, const Shape& shape, Colour colour) {
    for (std::int32_t y = 0; y < picture.getHeight(); ++y)
        for (std::int32_t x = 0; x < picture.getWidth(); ++x) {
            int inside = 0;
            // Sample points sit at 1/8, 3/8, 5/8 and 7/8 of the pixel on each axis; with 6 of 16
            // inside, the pixel is blended at coverage 0.375.
            for (int sy = 0; sy < kSamples; ++sy)
                for (int sx = 0; sx < kSamples; ++sx)
                    if (shape(x + (sx + 0.5f) / kSamples, y + (sy + 0.5f) / kSamples) < 0) ++inside;
            if (inside) blend(picture, x, y, colour, static_cast<float>(inside) / (kSamples * kSamples));
        }
}

// The font reads through the stream, which reads the storage, which points into
// TextPainter::bytes_; those bytes must stay unchanged while face_ is in use.
struct TextPainter::Face {
    QV::GP::MemoryStorage storage;
    QV::GP::Stream stream;
    QV::UIA::Font font;
};

bool TextPainter::open(const std::string& fontFile, const char16_t* family, std::int32_t size) {
    std::ifstream in(fontFile, std::ios::binary);
    // Reads the whole file; a missing or unreadable file leaves bytes_ empty, and open returns
    // false before any face is made.
    bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (bytes_.empty()) return false;
    face_ = std::make_shared<Face>();
    face_->storage.setBuffer(bytes_.data(), bytes_.size());
    face_->stream.setStorage(&face_->storage);
    QV::UIA::FontDescription description;
    description.family = family;
    description.size = size;
    return face_->font.openStream(face_->stream, description);
}

// Needs a successful open, because face_ stays null until open makes it.
std::int32_t TextPainter::width(const char16_t* text) const { return face_->font.getTextWidth(text, -1); }

void TextPainter::draw(QV::UIA::Picture& picture, const QV::GP::Rect& rect, const char16_t* text, Colour colour,
                       std::int32_t flags) const {
    // White text on black gives the coverage; the colour is then laid over in straight alpha.
    QV::UIA::Picture mask;
    // The mask has the picture's size so that rect covers the same place in both.
    mask.resize(picture.getWidth(), picture.getHeight(), true);
    std::fill(mask.getPixels(), mask.getPixels() + static_cast<std::size_t>(mask.getWidth()) * mask.getHeight(),
              0xFF000000u);
    face_->font.drawText(mask, rect, text, 0xFFFFFFFFu, flags, 0);
    for (std::int32_t y = 0; y < mask.getHeight(); ++y)
        for (std::int32_t x = 0; x < mask.getWidth(); ++x)
            blend(picture, x, y, colour, channel(mask.getRow(y)[x], 16) / 255.0f);
}

bool writePng(const QV::UIA::Picture& picture, const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = png && info;
    std::vector<png_byte> row(static_cast<std::size_t>(picture.getWidth()) * 4);
    // On an error libpng jumps back to this setjmp; ok then turns false and the code falls through
    // to the clean-up below.
    if (ok && setjmp(png_jmpbuf(png))) ok = false;
    if (ok) {
        png_init_io(png, file);
        png_set_IHDR(png, info, picture.getWidth(), picture.getHeight(), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (std::int32_t y = 0; y < picture.getHeight(); ++y) {
            const std::uint32_t* pixels = picture.getRow(y);
            for (std::int32_t x = 0; x < picture.getWidth(); ++x) {
                // Picture pixels are 0xAARRGGBB words, and each PNG row needs R, G, B, A bytes in
                // that order.
                row[4 * x] = channel(pixels[x], 16);
                row[4 * x + 1] = channel(pixels[x], 8);
                row[4 * x + 2] = channel(pixels[x], 0);
                row[4 * x + 3] = channel(pixels[x], 24);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
    }
    png_destroy_write_struct(&png, &info);
    // The file is closed on every path, and a failed close also counts as a failure.
    return std::fclose(file) == 0 && ok;
}

}  // namespace skin
