// The chrome's text drawn into the presenter's images.
#include "user32/ChromePaint.h"

#include "user32/MenuFace.h"
#include "user32/X11Connection.h"

namespace platform::user32 {

void drawText(XImage* image, int width, int height, int x, int y, const std::u16string& text, std::uint32_t ink) {
    MenuFace::get().draw(reinterpret_cast<std::uint32_t*>(image->data), image->bytes_per_line / 4, width, height, x, y,
                         text, ink);
}

void drawMenuText(XImage* image, int width, int height, int x, int y, const tMenuText& text, std::uint32_t ink,
                  MenuFace::eWeight weight) {
    MenuFace& face = MenuFace::get(weight);
    face.draw(reinterpret_cast<std::uint32_t*>(image->data), image->bytes_per_line / 4, width, height, x, y, text.shown,
              ink);
    if (text.mnemonic < 0) return;
    const size_t at = static_cast<size_t>(text.mnemonic);
    const int left = x + face.textWidth(text.shown.substr(0, at));
    const int right = left + face.textWidth(text.shown.substr(at, 1));
    fillPixels(image, width, height, RECT{left, y + kMnemonicUnderline, right, y + kMnemonicUnderline + 1}, ink);
}

}  // namespace platform::user32
