/*
 * Free helpers for text panels: they count lines by line feeds, measure the widest line with a
 * font and wrap text to a width. A null font gives width 0, or the text unwrapped.
 */
#include "QV/Tessel/TextPanel.h"

#include "QV/UIA/TextWrapper.h"

#include <algorithm>

namespace QV::Tessel {

std::int32_t countLines(const GP::String& text) {
    // An empty string counts as one line, and a trailing line feed adds an empty last line.
    return static_cast<std::int32_t>(std::count(text.begin(), text.end(), u'\n')) + 1;
}

std::int32_t getWidestLineWidth(const UIA::Font* font, const GP::String& text) {
    if (!font) return 0;
    std::int32_t widest = 0;
    std::size_t start = 0;
    for (;;) {
        // getTextWidth stops at the line feed that ends the line.
        widest = std::max(widest, font->getTextWidth(text.c_str() + start, -1));
        const std::size_t end = text.find(u'\n', start);
        if (end == GP::String::npos) break;
        start = end + 1;
    }
    return widest;
}

GP::String wrapText(const UIA::Font* font, const GP::String& text, std::int32_t width) {
    return font ? UIA::TextWrapper::wrapWithFont(text, *font, width) : text;
}

}  // namespace QV::Tessel
