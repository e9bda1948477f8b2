#pragma once
// The process's fonts: each font file held once in memory, one FreeType face per pixel size with
// a reference count, and the rendered glyphs of every size. UI thread only; nothing is locked.
#include "QV/GP/String.h"
#include "QV/UIA/Glyph.h"

#include <cstdint>
#include <map>
#include <memory>

struct FT_FaceRec_;
struct FT_LibraryRec_;

namespace QV::GP {
class Stream;
}

namespace QV::UIA {

struct FontDescription;
class FontFace;

// One face at one pixel size, with its glyph cache.
class FontSize {
public:
    FontSize(FontFace& owner, FT_FaceRec_* face, std::int32_t pixelSize);
    ~FontSize();
    FontSize(const FontSize&) = delete;
    FontSize& operator=(const FontSize&) = delete;

    FT_FaceRec_* face;
    std::int32_t pixelSize;
    std::int32_t lineHeight = 0;
    std::int32_t ascent = 0;
    std::int32_t referenceCount = 1;
    FontFace& owner;
    // Character code to glyph; an entry may be null ('?' when even that cannot be loaded).
    std::map<std::uint32_t, std::unique_ptr<Glyph>> glyphs;
};

// One font file.
class FontFace {
public:
    std::int32_t dataSize = 0;
    const std::uint8_t* bytes = nullptr;  // the font file: a module's resource in place, or data
    std::unique_ptr<std::uint8_t[]> data;
    // Pixel size to its face; a released size leaves a null entry, made again on demand.
    std::map<std::int32_t, std::unique_ptr<FontSize>> sizes;
};

class FontManager {
public:
    FontManager() = default;
    ~FontManager();
    FontManager(const FontManager&) = delete;
    FontManager& operator=(const FontManager&) = delete;

    static FontManager& instance();

    // Opens the FreeType library once; marks it open even when that failed (every face then
    // fails to open). Always true.
    bool initFreeType();
    bool isFreeTypeOpen() const { return freeTypeOpen_; }
    // The face of a "TTFd" resource of the application module, read once per id.
    FontSize* openResourceFace(std::int32_t resourceId, std::int32_t pixelSize);
    // The face of a font file, read once per family: a second stream of the family is not read.
    FontSize* openStreamFace(GP::Stream& stream, const FontDescription& description, std::int32_t pixelSize);
    // Reads the whole stream; false unless every byte of it came.
    static bool readFontData(GP::Stream& stream, FontFace& face);
    // The face's size with one more reference, made when there is none.
    FontSize* getSize(FontFace& face, std::int32_t pixelSize);
    // One reference fewer; the last one destroys the size and its glyphs.
    void releaseSize(FontSize* fontSize);
    // The cached glyph, else the rendered one; a character the font cannot render is served as
    // '?' (and tried again next time). Null when '?' cannot be rendered either.
    const Glyph* getGlyph(FontSize& fontSize, std::uint32_t character);
    // Destroys every face and closes FreeType.
    void releaseAll();

    const std::map<std::int32_t, std::unique_ptr<FontFace>>& getResourceFaces() const { return resourceFaces_; }
    const std::map<GP::String, std::unique_ptr<FontFace>>& getStreamFaces() const { return streamFaces_; }

private:
    bool freeTypeOpen_ = false;
    FT_LibraryRec_* library_ = nullptr;
    std::map<std::int32_t, std::unique_ptr<FontFace>> resourceFaces_;
    std::map<GP::String, std::unique_ptr<FontFace>> streamFaces_;
};

// The library start's font step: false when already started.
bool initFonts();
// Releases every font of the process's manager and clears the started mark.
void releaseFonts();

}  // namespace QV::UIA
