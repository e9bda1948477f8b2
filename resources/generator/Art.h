#pragma once
// Drawing for the skin pictures: shapes given by their distance from the pixel centre, sampled
// 4 x 4 per pixel and laid over the picture in straight alpha, so edges are smooth on any
// background and transparent pixels keep their colour. Text comes from the UI library's fonts
// through a coverage mask.
#include "QV/UIA/Picture.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace skin {

using Colour = std::uint32_t;  // 0xAARRGGBB

constexpr Colour rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a = 255) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// Inside when negative; in pixels.
using Shape = std::function<float(float x, float y)>;

Shape roundedRect(float left, float top, float width, float height, float radius);
Shape circle(float cx, float cy, float radius);
Shape ring(float cx, float cy, float radius, float thickness);
Shape capsule(float x1, float y1, float x2, float y2, float thickness);
Shape triangle(float x1, float y1, float x2, float y2, float x3, float y3);
Shape unite(Shape a, Shape b);
Shape subtract(Shape a, Shape b);
// Only the part of the shape above the line y.
Shape above(Shape a, float y);

// A new picture of that size, every pixel transparent.
void start(QV::UIA::Picture& picture, std::int32_t width, std::int32_t height);
// Lays the colour over the pixels the shape covers, scaled by the coverage.
void fill(QV::UIA::Picture& picture, const Shape& shape, Colour colour);
// Lays the colour over one pixel with the given coverage (0..1).
void blend(QV::UIA::Picture& picture, std::int32_t x, std::int32_t y, Colour colour, float coverage);

// Text in one face and pixel size, centred in the rectangle unless flags say otherwise.
class TextPainter {
public:
    bool open(const std::string& fontFile, const char16_t* family, std::int32_t size);
    void draw(QV::UIA::Picture& picture, const QV::GP::Rect& rect, const char16_t* text, Colour colour,
              std::int32_t flags = 0) const;
    std::int32_t width(const char16_t* text) const;

private:
    std::string bytes_;
    struct Face;
    std::shared_ptr<Face> face_;
};

// 8-bit RGBA, straight alpha, rows from the top.
bool writePng(const QV::UIA::Picture& picture, const std::string& path);

}  // namespace skin
