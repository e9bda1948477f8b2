// The picture and font caches of the library context: every picture and font the style sheets
// name is made once and lives until the library stops.
#include "QV/GP/FormatString.h"
#include "QV/GP/Stream.h"
#include "QV/GP/TextConversion.h"
#include "QV/Tessel/LibraryContext.h"
#include "QV/UIA/Font.h"
#include "QV/UIA/Picture.h"

#include <tuple>

namespace QV::Tessel {
namespace {

// Frame counts divide the picture and borders size its slices: a sheet must not reach beyond
// these.
constexpr std::int32_t kMaxFrameCount = 4096;
constexpr std::int32_t kMaxBorder = 16384;

// Rejects negative values and values above the limits. getPicture then answers null for such
// properties without touching the cache.
bool sensible(const UIA::PictureProperties& p) {
    auto inRange = [](std::int32_t v, std::int32_t high) { return v >= 0 && v <= high; };
    return inRange(p.getFrameCount(), kMaxFrameCount) && inRange(p.getTopBorder(), kMaxBorder) &&
           inRange(p.getBottomBorder(), kMaxBorder) && inRange(p.getLeftBorder(), kMaxBorder) &&
           inRange(p.getRightBorder(), kMaxBorder);
}

}  // namespace

// Orders by name first, then by frame count, the four borders, strip orientation and the two
// border flags. Those are exactly the fields loadPicture applies to the picture, so requests that
// would load the same picture compare equal.
bool LibraryContext::tPictureKey::operator<(const tPictureKey& o) const {
    auto fields = [](const tPictureKey& k) {
        const UIA::PictureProperties& p = k.properties;
        return std::make_tuple(p.getFrameCount(), p.getTopBorder(), p.getBottomBorder(), p.getLeftBorder(),
                               p.getRightBorder(), p.getStripOrientation(),
                               p.getBorderFlags() & UIA::PictureProperties::TopBottom,
                               p.getBorderFlags() & UIA::PictureProperties::LeftRight);
    };
    if (name != o.name) return name < o.name;
    return fields(*this) < fields(o);
}

// Fonts order by resource id, size, style flags and then family. The unsigned casts make negative
// values sort after positive ones, and std::cref compares the families without copying them.
bool LibraryContext::tFontKeyLess::operator()(const UIA::FontDescription& a, const UIA::FontDescription& b) const {
    return std::make_tuple(static_cast<std::uint32_t>(a.resourceId), a.size, static_cast<std::uint32_t>(a.styleFlags),
                           std::cref(a.family)) <
           std::make_tuple(static_cast<std::uint32_t>(b.resourceId), b.size, static_cast<std::uint32_t>(b.styleFlags),
                           std::cref(b.family));
}

// A failed load stays in the cache as a null entry, so a name that failed once is not loaded
// again; later requests find the entry and return null.
UIA::Picture* LibraryContext::getPicture(const std::string& name, const UIA::PictureProperties& properties) {
    if (!sensible(properties)) return nullptr;
    tPictureKey key{name, properties};
    const auto found = pictureCache_.find(key);
    if (found != pictureCache_.end()) return found->second.get();
    auto& entry = pictureCache_.emplace(std::move(key), nullptr).first->second;
    loadPicture(name, properties, entry);
    return entry.get();
}

void LibraryContext::loadPicture(const std::string& name, const UIA::PictureProperties& properties,
                                 std::shared_ptr<UIA::Picture>& entry) {
    // Holds the size the last decode attempt refused. A width of 0 is taken to mean the data was
    // not refused for its size but could not be read at all.
    UIA::Picture::tFileSize refused;
    const auto decode = [&](const std::shared_ptr<GP::Stream>& stream) {
        if (!stream) return false;
        stream->setByteOrder(GP::Stream::AsStored);
        auto picture = std::make_shared<UIA::Picture>();
        const bool loaded = picture->load(*stream, true);
        refused = picture->getRefusedSize();
        if (!loaded) return false;
        entry = std::move(picture);
        return true;
    };
    // openResource tries the skin first and may already have fallen back to the built-in resource.
    // skinFile is non-empty only when the stream came from a skin file.
    const tOpenedResource opened = openResource(name.data(), name.size(), PictureResource);
    if (!decode(opened.stream)) {
        const GP::String why = refused.width == 0
                                   ? GP::String(u"cannot be read as a picture")
                                   : GP::widen(std::to_string(refused.width) + " x " + std::to_string(refused.height) +
                                               " pixels is more than the " + std::to_string(UIA::Picture::kMaxReadPixels) +
                                               " a picture may have");
        // A skin picture that does not decode gives way to the program's own of that name.
        const bool builtIn = !opened.skinFile.empty() && decode(openBuiltInResource(name, PictureResource));
        // No stream means the name was found nowhere. A stream without a skin file was the
        // built-in one, and it failed. For a failed skin file, the report says whether the
        // built-in picture took its place.
        if (!opened.stream) {
            reportSkinProblem(GP::widen(name), u"no such picture; it stays empty");
        } else if (opened.skinFile.empty()) {
            reportSkinProblem(builtInName(name), why + u"; it stays empty");
        } else {
            reportSkinProblem(opened.skinFile, why + (builtIn ? u"; the built-in one is used instead"
                                                              : u"; there is no built-in one, so it stays empty"));
        }
        // Past this point a decode has succeeded, so entry is set; a picture that fails leaves
        // here with entry still null.
        if (!builtIn) return;
    }
    // The key's properties are applied to the decoded picture, and analyseSections runs only after
    // all of them are set.
    entry->setStripOrientation(properties.getStripOrientation());
    entry->setFrameCount(properties.getFrameCount());
    entry->setTopBorder(properties.getTopBorder());
    entry->setBottomBorder(properties.getBottomBorder());
    entry->setLeftBorder(properties.getLeftBorder());
    entry->setRightBorder(properties.getRightBorder());
    entry->setTopBottomBorders((properties.getBorderFlags() & UIA::PictureProperties::TopBottom) != 0);
    entry->setLeftRightBorders((properties.getBorderFlags() & UIA::PictureProperties::LeftRight) != 0);
    entry->analyseSections();
}

// A size outside 1 to kMaxFontSize gives null and never reaches the cache.
UIA::Font* LibraryContext::getFont(const UIA::FontDescription& description) {
    if (description.size < 1 || description.size > kMaxFontSize) return nullptr;
    if (description.resourceId == 0 && (description.styleFlags & UIA::FontDescription::SystemFont)) {
        // A font named only by its family would have to come from the system, which opens none
        // for this library: the default font stands in at the size and style asked for.
        return defaultFontLike(description);
    }
    // operator[] inserts an empty entry on the first request. Each failing path below, except the
    // default font's, erases that entry again, so the next request tries anew.
    auto& entry = fontCache_[description];
    if (entry) return entry.get();
    if (description.resourceId == 0) return openFamilyFont(description, entry);
    entry = std::make_shared<UIA::Font>();
    // This is reached only for a non-zero resource id. A request for the default font is answered
    // here even when it did not open, instead of falling back once more.
    if (entry->openResource(description) || description.resourceId == UIA::FontDescription::getDefault().resourceId)
        return entry.get();  // the default font is kept even when it did not open
    reportSkinProblem(GP::formatString(u"Font resource %d", description.resourceId),
                      u"does not exist; the default font is used instead");
    // The fallback font lives in the default font's own cache entry, so erasing this description's
    // empty entry leaves it alive.
    UIA::Font* fallback = defaultFontLike(description);
    fontCache_.erase(description);
    return fallback;
}

// A font named by its file: the skin's file, else the program's resource of that name, else the
// default font at the size and style asked for. Only a font that opened is kept, so a name that
// names nothing is looked for again at the next request.
UIA::Font* LibraryContext::openFamilyFont(const UIA::FontDescription& description, std::shared_ptr<UIA::Font>& entry) {
    // The family is treated as a file name and looked up in the skin's fonts or among the
    // program's resources.
    const std::string file = GP::wideToUtf8(description.family.c_str());
    const auto open = [&](const std::shared_ptr<GP::Stream>& stream) {
        if (!stream) return false;
        auto font = std::make_shared<UIA::Font>();
        if (!font->openStream(*stream, description)) return false;
        entry = std::move(font);
        return true;
    };
    const tOpenedResource opened = openResource(file.data(), file.size(), FontResource);
    if (open(opened.stream)) return entry.get();
    // The program's resource is tried a second time only when the first stream came from a skin
    // file; otherwise openResource already returned that resource.
    const bool builtIn = !opened.skinFile.empty() && open(openBuiltInResource(file, FontResource));
    if (!opened.stream) {
        reportSkinProblem(GP::widen(file), u"no such font; the default font is used instead");
    } else {
        reportSkinProblem(opened.skinFile.empty() ? builtInName(file) : opened.skinFile,
                          builtIn ? u"cannot be read as a font; the built-in one is used instead"
                                  : u"cannot be read as a font; the default font is used instead");
    }
    if (builtIn) return entry.get();
    UIA::Font* fallback = defaultFontLike(description);
    fontCache_.erase(description);
    return fallback;
}

// Keeps the size and the other style flags, but drops the family and uses the default resource id.
// SystemFont is cleared so the request cannot come back here through getFont's system-font branch.
UIA::Font* LibraryContext::defaultFontLike(const UIA::FontDescription& description) {
    UIA::FontDescription fallback = description;
    fallback.family.clear();
    fallback.resourceId = UIA::FontDescription::getDefault().resourceId;
    fallback.styleFlags &= ~UIA::FontDescription::SystemFont;
    return getFont(fallback);
}

// Converts a plain request into picture properties. The strip orientation is not taken from the
// request.
UIA::Picture* LibraryContext::getPicture(const std::string& name, const tPictureRequest& request) {
    UIA::PictureProperties properties;
    properties.setFrameCount(request.frameCount);
    properties.setTopBorder(request.top);
    properties.setBottomBorder(request.bottom);
    properties.setLeftBorder(request.left);
    properties.setRightBorder(request.right);
    properties.setTopBottomBorders((request.borderFlags & UIA::PictureProperties::TopBottom) != 0);
    properties.setLeftRightBorders((request.borderFlags & UIA::PictureProperties::LeftRight) != 0);
    return getPicture(name, properties);
}

UIA::Font* LibraryContext::getFont(const tFontRequest& request) {
    UIA::FontDescription description;
    description.family = request.family;
    // The resource id and style are cast into the description's signed 32-bit fields. getFont then
    // applies the same size checks as for any description.
    description.resourceId = static_cast<std::int32_t>(request.resourceId);
    description.size = request.size;
    description.styleFlags = static_cast<std::int32_t>(request.style);
    return getFont(description);
}

}  // namespace QV::Tessel
