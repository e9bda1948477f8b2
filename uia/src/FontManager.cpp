// The process's font files, their FreeType faces per pixel size and the glyph caches.
#include "QV/UIA/FontManager.h"

#include "QV/GP/IStorage.h"
#include "QV/GP/ResourceStream.h"
#include "QV/GP/Stream.h"
#include "QV/UIA/AppModule.h"
#include "QV/UIA/FontDescription.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstring>
#include <new>

namespace QV::UIA {
namespace {

constexpr std::uint32_t kFallback = '?';
constexpr const char* kFontResourceType = "TTFd";
// Font files are a few hundred kilobytes; a bigger "font" is not read into memory.
constexpr std::int64_t kMaxFontBytes = 64 << 20;
bool fontsStarted = false;

// A character the font has no glyph for counts as failing to load: FreeType would otherwise
// render its placeholder glyph in its place.
std::unique_ptr<Glyph> renderGlyph(FT_Face face, std::uint32_t character) {
    if (FT_Get_Char_Index(face, character) == 0) return nullptr;
    if (FT_Load_Char(face, character, FT_LOAD_NO_HINTING | FT_LOAD_RENDER) != 0) return nullptr;
    const FT_GlyphSlot slot = face->glyph;
    auto glyph = std::make_unique<Glyph>();
    glyph->advance = static_cast<std::int32_t>(slot->advance.x);
    glyph->top = slot->bitmap_top;
    glyph->left = slot->bitmap_left;
    glyph->width = static_cast<std::int32_t>(slot->bitmap.width);
    glyph->rows = static_cast<std::int32_t>(slot->bitmap.rows);
    glyph->pitch = slot->bitmap.pitch;
    const std::size_t bytes = static_cast<std::size_t>(glyph->rows) * static_cast<std::size_t>(std::abs(glyph->pitch));
    if (bytes && slot->bitmap.buffer && glyph->pitch > 0) {
        glyph->coverage.assign(slot->bitmap.buffer, slot->bitmap.buffer + bytes);
    } else {
        // Nothing to blend (also a bottom-up bitmap, which the coverage rows cannot describe).
        glyph->width = glyph->rows = glyph->pitch = 0;
    }
    return glyph;
}

}  // namespace

FontSize::FontSize(FontFace& owner_, FT_FaceRec_* face_, std::int32_t pixelSize_)
    : face(face_), pixelSize(pixelSize_), owner(owner_) {}

FontSize::~FontSize() {
    glyphs.clear();
    if (face) FT_Done_Face(face);
}

FontManager::~FontManager() {
    if (freeTypeOpen_) releaseAll();
}

FontManager& FontManager::instance() {
    static FontManager manager;
    return manager;
}

bool FontManager::initFreeType() {
    if (!freeTypeOpen_) {
        FT_Library library = nullptr;
        if (FT_Init_FreeType(&library) != 0) library = nullptr;
        library_ = library;
        freeTypeOpen_ = true;
    }
    return true;
}

FontSize* FontManager::openResourceFace(std::int32_t resourceId, std::int32_t pixelSize) {
    auto found = resourceFaces_.find(resourceId);
    if (found == resourceFaces_.end()) {
        AppModule* module = AppModule::getInstance();
        if (!module) return nullptr;
        std::unique_ptr<GP::ResourceStream> stream(module->loadResource(resourceId, kFontResourceType, 1));
        if (!stream) return nullptr;
        auto face = std::make_unique<FontFace>();
        if (!readFontData(*stream, *face)) return nullptr;
        found = resourceFaces_.emplace(resourceId, std::move(face)).first;
    }
    return getSize(*found->second, pixelSize);
}

FontSize* FontManager::openStreamFace(GP::Stream& stream, const FontDescription& description, std::int32_t pixelSize) {
    auto found = streamFaces_.find(description.family);
    if (found == streamFaces_.end()) {
        auto face = std::make_unique<FontFace>();
        if (!readFontData(stream, *face)) return nullptr;
        found = streamFaces_.emplace(description.family, std::move(face)).first;
        FontSize* size = getSize(*found->second, pixelSize);
        // Bytes that make no face are not kept: another stream of that family may be a font.
        if (!size) streamFaces_.erase(found);
        return size;
    }
    return getSize(*found->second, pixelSize);
}

bool FontManager::readFontData(GP::Stream& stream, FontFace& face) {
    GP::IStorage* storage = stream.getStorage();
    if (!storage) return false;
    storage->doSeek(0, GP::IStorage::Begin);
    const std::int64_t measured = GP::remainingSize(*storage);
    if (measured <= 0 || measured > kMaxFontBytes) return false;
    const auto size = static_cast<std::int32_t>(measured);
    // A font the program carries is read where it lies: no copy of its file per face.
    if (const auto* resource = dynamic_cast<const GP::ResourceStorage*>(storage);
        resource && resource->data() && resource->size() == static_cast<std::uint64_t>(size)) {
        face.bytes = resource->data();
        face.dataSize = size;
        return true;
    }
    std::unique_ptr<std::uint8_t[]> data(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(size)]);
    if (!data) return false;
    if (stream.read(data.get(), static_cast<std::uint64_t>(size)) != static_cast<std::uint64_t>(size)) return false;
    face.data = std::move(data);
    face.bytes = face.data.get();
    face.dataSize = size;
    return true;
}

FontSize* FontManager::getSize(FontFace& face, std::int32_t pixelSize) {
    std::unique_ptr<FontSize>& entry = face.sizes[pixelSize];
    if (entry) {
        ++entry->referenceCount;
        return entry.get();
    }
    if (!library_ || pixelSize <= 0) return nullptr;
    FT_Face ftFace = nullptr;
    if (FT_New_Memory_Face(library_, face.bytes, face.dataSize, 0, &ftFace) != 0) return nullptr;
    if (FT_Select_Charmap(ftFace, FT_ENCODING_UNICODE) != 0 ||
        FT_Set_Pixel_Sizes(ftFace, 0, static_cast<FT_UInt>(pixelSize)) != 0 || ftFace->units_per_EM == 0) {
        FT_Done_Face(ftFace);
        return nullptr;
    }
    entry = std::make_unique<FontSize>(face, ftFace, pixelSize);
    // Rounded to the nearest integer with halves to even (the default rounding mode).
    const double perUnit = static_cast<double>(pixelSize) / ftFace->units_per_EM;
    entry->lineHeight = static_cast<std::int32_t>(std::nearbyint(perUnit * (ftFace->bbox.yMax - ftFace->bbox.yMin)));
    entry->ascent = static_cast<std::int32_t>(std::nearbyint(perUnit * ftFace->bbox.yMax));
    return entry.get();
}

void FontManager::releaseSize(FontSize* fontSize) {
    if (!fontSize) return;
    if (fontSize->referenceCount > 0) --fontSize->referenceCount;
    if (fontSize->referenceCount > 0) return;
    FontFace& face = fontSize->owner;
    auto found = face.sizes.find(fontSize->pixelSize);
    if (found != face.sizes.end() && found->second.get() == fontSize) found->second.reset();
}

const Glyph* FontManager::getGlyph(FontSize& fontSize, std::uint32_t character) {
    auto found = fontSize.glyphs.find(character);
    if (found != fontSize.glyphs.end()) return found->second.get();
    if (auto glyph = renderGlyph(fontSize.face, character)) {
        return fontSize.glyphs.emplace(character, std::move(glyph)).first->second.get();
    }
    found = fontSize.glyphs.find(kFallback);
    if (found != fontSize.glyphs.end()) return found->second.get();
    return fontSize.glyphs.emplace(kFallback, renderGlyph(fontSize.face, kFallback)).first->second.get();
}

void FontManager::releaseAll() {
    resourceFaces_.clear();
    streamFaces_.clear();
    if (library_) FT_Done_FreeType(library_);
    library_ = nullptr;
    freeTypeOpen_ = false;
}

bool initFonts() {
    if (fontsStarted) return false;
    fontsStarted = true;
    return true;
}

void releaseFonts() {
    FontManager& manager = FontManager::instance();
    if (manager.isFreeTypeOpen()) manager.releaseAll();
    fontsStarted = false;
}

}  // namespace QV::UIA
