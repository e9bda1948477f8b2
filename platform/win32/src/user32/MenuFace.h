#pragma once
// The text face of the menus the stand-in draws itself: DejaVu Sans (fonts-dejavu-core) at a
// fixed pixel size through FreeType, regular or bold (a menu's default item). Without the font,
// text has a width but draws nothing.
#include <cstdint>
#include <mutex>
#include <string>

namespace platform::user32 {

class MenuFace {
public:
    enum class eWeight { Regular, Bold };
    static MenuFace& get(eWeight weight = eWeight::Regular);

    int textWidth(const std::u16string& text);
    // Draws text with its baseline at y into 0x00RRGGBB pixels, blending by the glyphs' coverage.
    void draw(std::uint32_t* pixels, int stride, int width, int height, int x, int y, const std::u16string& text,
              std::uint32_t color);

    static constexpr int kPixelSize = 13;

private:
    explicit MenuFace(const char* file);
    struct tImpl;
    tImpl* impl_;
    std::mutex mutex_;
};

}  // namespace platform::user32
