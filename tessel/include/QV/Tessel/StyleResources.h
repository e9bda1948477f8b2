#pragma once
// What the style engine takes from the library context: style-sheet streams by name (skin folder
// first, then the program's resources), the skin folder that bounds absolute imports, and the
// font and picture caches that compiled rules point into.
#include "QV/GP/String.h"
#include "QV/Tessel/Property.h"

#include <cstdint>
#include <memory>
#include <string>

namespace QV::GP {
class Stream;
}

namespace QV::Tessel {

class StyleResources {
public:
    // A font description: family (empty for a resource font), resource id, size, style flags
    // (1 bold, 2 italic, 4 underline, 8 named by family).
    struct tFontRequest {
        GP::String family;
        std::uint32_t resourceId = 1;
        std::int32_t size = 12;
        std::uint32_t style = 0;
        bool operator==(const tFontRequest& o) const {
            return family == o.family && resourceId == o.resourceId && size == o.size && style == o.style;
        }
        static const tFontRequest& getDefault();
    };
    // The picture properties a rule gives: frame count and nine-slice borders (flag 1 top and
    // bottom, flag 2 left and right).
    struct tPictureRequest {
        std::int32_t frameCount = 0;
        std::uint32_t borderFlags = 0;
        std::int32_t top = 0;
        std::int32_t bottom = 0;
        std::int32_t left = 0;
        std::int32_t right = 0;
    };

    // Where a named sheet is looked for: the skin folder first (when it is on), or only among
    // the program's own resources.
    enum class eSheetSearch { SkinFirst, BuiltInOnly };
    struct tSheetStream {
        std::shared_ptr<GP::Stream> stream;  // null when nothing opened
        GP::String file;                     // the skin file's path, or the name and "(built-in)"
        bool fromSkin = false;
    };

    virtual ~StyleResources() = default;
    virtual std::shared_ptr<GP::Stream> openStyleSheet(const std::string& name) = 0;
    virtual tSheetStream findStyleSheet(const std::string& name, eSheetSearch search) = 0;
    // Tells the user once about a skin file (or built-in resource) that could not be used.
    virtual void reportSkinProblem(const GP::String& file, const GP::String& reason) = 0;
    // The skin folder's path (wide, with backslashes), empty when there is none.
    virtual GP::String getSkinFolder() const = 0;
    virtual UIA::Picture* getPicture(const std::string& name, const tPictureRequest& properties) = 0;
    virtual UIA::Font* getFont(const tFontRequest& description) = 0;
};

}  // namespace QV::Tessel
