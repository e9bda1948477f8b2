#pragma once
// The key that finds a font in the widget library's font cache.
#include "QV/GP/String.h"

#include <cstdint>
#include <tuple>

namespace QV::UIA {

class FontManager;

struct FontDescription {
    enum eStyleFlag : std::int32_t { Bold = 1, Italic = 2, Underline = 4, SystemFont = 8 };

    // For a stream font the family also names the font file and keys the face cache.
    GP::String family;
    // A "TTFd" module resource; 0 for none.
    std::int32_t resourceId = 0;
    // The pixel height.
    std::int32_t size = 0;
    // Part of the key only; the fonts themselves ignore them.
    std::int32_t styleFlags = 0;
    // Null: FontManager::instance().
    FontManager* fontManager = nullptr;

    // No family, resource 1, 12 pixels, no style flags, the process's manager.
    static FontDescription getDefault();

    bool operator<(const FontDescription& o) const {
        return std::tie(family, resourceId, size, styleFlags, fontManager) <
               std::tie(o.family, o.resourceId, o.size, o.styleFlags, o.fontManager);
    }
    bool operator==(const FontDescription& o) const {
        return family == o.family && resourceId == o.resourceId && size == o.size && styleFlags == o.styleFlags &&
               fontManager == o.fontManager;
    }
    bool operator!=(const FontDescription& o) const { return !(*this == o); }
};

}  // namespace QV::UIA
