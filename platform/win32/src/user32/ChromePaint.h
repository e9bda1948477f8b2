#pragma once
// The colours of the chrome the presenter paints itself and the text it draws in it, through the
// menu face. Runs on the presenter's thread.
#include "user32/MenuLayout.h"

#include <X11/Xlib.h>

#include <cstdint>

namespace platform::user32 {

constexpr std::uint32_t kMenuBackground = 0xF2F2F2;
constexpr std::uint32_t kMenuBorder = 0x8C8C8C;
constexpr std::uint32_t kMenuText = 0x000000;
constexpr std::uint32_t kMenuGrey = 0x8C8C8C;
constexpr std::uint32_t kMenuHot = 0x3366CC;
constexpr std::uint32_t kMenuHotText = 0xFFFFFF;
constexpr std::uint32_t kBoxButtonFace = 0xE1E1E1;
constexpr std::uint32_t kCaptionInactive = 0xC8C8C8;

// The text with its baseline at y into an image of width x height.
void drawText(XImage* image, int width, int height, int x, int y, const std::u16string& text, std::uint32_t ink);
// The text with its baseline at y and the mnemonic's character underlined.
void drawMenuText(XImage* image, int width, int height, int x, int y, const tMenuText& text, std::uint32_t ink,
                  MenuFace::eWeight weight = MenuFace::eWeight::Regular);

}  // namespace platform::user32
