#pragma once
// A font of one description: a reference on a face at one pixel size, and the text operations
// (advance rounding, widths, fitting counts, drawing a block of lines into a picture). Text is
// UTF-16, one glyph a code unit; a line feed ends a line and a zero unit ends the text. Held by
// boost::shared_ptr in the widget library's font cache; UI thread only.
#include "QV/GP/Rect.h"

#include <cstdint>

namespace QV::GP {
class Stream;
}

namespace QV::UIA {

class FontManager;
class FontSize;
class Picture;
struct FontDescription;
struct Glyph;

// Alignment of drawText; the default centres in both directions.
enum class eTextFlag : std::int32_t {
    Right = 0x1,
    Bottom = 0x10,  // wins over Top
    Top = 0x100,
    Left = 0x1000  // wins over Right
};
constexpr std::int32_t operator+(eTextFlag f) { return static_cast<std::int32_t>(f); }
constexpr std::int32_t operator|(eTextFlag a, eTextFlag b) { return +a | +b; }
constexpr std::int32_t operator|(std::int32_t a, eTextFlag b) { return a | +b; }

class Font {
public:
    enum eRoundingMode : std::int32_t { RoundDown = 0, RoundNearest = 1, RoundUp = 2 };

    Font() = default;
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // False when already open or the description has no resource id.
    bool openResource(const FontDescription& description);
    // False when already open; the face is keyed by the description's family.
    bool openStream(GP::Stream& stream, const FontDescription& description);
    void close();
    bool isOpen() const { return size_ != nullptr; }

    // 10 while closed.
    std::int32_t getLineHeight() const;
    std::int32_t getAscent() const;
    FontManager* getManager() const { return manager_; }
    FontSize* getFontSize() const { return size_; }
    // The glyph of a character ('?' in place of one the font lacks); null while closed.
    const Glyph* getGlyph(std::uint32_t character) const;

    std::int32_t getRoundingMode() const { return roundingMode_; }
    void setRoundingMode(std::int32_t mode) { roundingMode_ = mode; }
    // The advance in whole pixels, halves to even; 0 without a glyph.
    std::int32_t roundAdvance(const Glyph* glyph) const;
    // The width of at most count characters (-1: no limit) up to a line feed or the end.
    std::int32_t getTextWidth(const char16_t* text, std::int32_t count) const;
    // How many leading characters of the first line fit into width; without strict, the
    // character crossing width counts when less of it lies beyond width than before it.
    std::int32_t getCharIndexAtWidth(const char16_t* text, std::int32_t width, bool strict) const;
    // Blends one glyph's coverage in at the pen position and baseline, within the clip.
    static void drawGlyph(Picture& picture, std::int32_t penX, std::int32_t baseline, const Glyph& glyph,
                          std::uint32_t colour);
    // Draws a block of lines into rect, aligned by the eTextFlag flags, with lineSpacing pixels
    // between lines; nothing outside rect is touched.
    void drawText(Picture& picture, const GP::Rect& rect, const char16_t* text, std::uint32_t colour,
                  std::int32_t flags, std::int32_t lineSpacing) const;

private:
    bool useManager(const FontDescription& description);
    std::int32_t lineWidth(const char16_t* line, std::int32_t limit) const;

    FontManager* manager_ = nullptr;
    FontSize* size_ = nullptr;
    std::int32_t roundingMode_ = RoundNearest;
};

}  // namespace QV::UIA
