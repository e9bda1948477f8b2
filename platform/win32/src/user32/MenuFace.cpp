// The menus' text face through FreeType.
#include "user32/MenuFace.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace platform::user32 {

// The handles stay null when FreeType or the font fails to load. A null face is what textWidth and
// draw test for.
struct MenuFace::tImpl {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
};

// Both faces are built on the first call, whatever weight it asks for. Each later call returns the
// same objects.
MenuFace& MenuFace::get(eWeight weight) {
    // Never destroyed: the presenter may draw late.
    static MenuFace* regular = new MenuFace("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    static MenuFace* bold = new MenuFace("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");
    return weight == eWeight::Bold ? *bold : *regular;
}

MenuFace::MenuFace(const char* file) : impl_(new tImpl) {
    if (FT_Init_FreeType(&impl_->library) != 0) return;
    if (FT_New_Face(impl_->library, file, 0, &impl_->face) != 0) {
        impl_->face = nullptr;
        return;
    }
    // A width of 0 makes FreeType match the height, so glyphs render kPixelSize high.
    FT_Set_Pixel_Sizes(impl_->face, 0, kPixelSize);
}

int MenuFace::textWidth(const std::u16string& text) {
    // Each FT_Load_Char overwrites the face's one glyph slot, which draw reads too, so both
    // methods take the lock.
    std::lock_guard<std::mutex> g(mutex_);
    // Each character counts half the pixel size, so "Open" gives 4 * 13 / 2 = 26.
    if (!impl_->face) return static_cast<int>(text.size()) * kPixelSize / 2;
    int width = 0;
    for (char16_t c : text)
        if (FT_Load_Char(impl_->face, c, FT_LOAD_DEFAULT) == 0) width += static_cast<int>(impl_->face->glyph->advance.x >> 6);
    return width;
}

void MenuFace::draw(std::uint32_t* pixels, int stride, int width, int height, int x, int y, const std::u16string& text,
                    std::uint32_t color) {
    std::lock_guard<std::mutex> g(mutex_);
    if (!impl_->face) return;
    for (char16_t c : text) {
        if (FT_Load_Char(impl_->face, c, FT_LOAD_RENDER) != 0) continue;
        const FT_GlyphSlot glyph = impl_->face->glyph;
        const FT_Bitmap& b = glyph->bitmap;
        for (unsigned row = 0; row < b.rows; ++row) {
            // bitmap_top is the glyph's height above the baseline, so row 0 lands that far above
            // y.
            const int py = y - glyph->bitmap_top + static_cast<int>(row);
            if (py < 0 || py >= height) continue;
            for (unsigned col = 0; col < b.width; ++col) {
                const int px = x + glyph->bitmap_left + static_cast<int>(col);
                if (px < 0 || px >= width) continue;
                const std::uint32_t a = b.buffer[row * b.pitch + col];
                std::uint32_t& d = pixels[static_cast<std::size_t>(py) * stride + px];
                std::uint32_t out = 0;
                for (int shift = 0; shift <= 16; shift += 8) {
                    const std::uint32_t f = (color >> shift) & 0xFF;
                    const std::uint32_t bg = (d >> shift) & 0xFF;
                    // Blends blue, green and red alike, with rounding. Full intensity on black at
                    // coverage 128 gives (32640 + 127) / 255 = 128; the top byte stays 0.
                    out |= ((f * a + bg * (255 - a) + 127) / 255) << shift;
                }
                d = out;
            }
        }
        x += static_cast<int>(glyph->advance.x >> 6);
    }
}

}  // namespace platform::user32
