#pragma once
// The widget library's process-wide state between Init_Tessel and Deinit_Tessel: the style
// service, the font cache and the picture cache, and the lookup of skin resources (a file in the
// skin folder beside the program first, when switched on, then the program's own resource).
#include "QV/GP/String.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace QV::GP {
class FilePath;
class Stream;
}  // namespace QV::GP
namespace QV::UIA {
class Font;
class Picture;
}  // namespace QV::UIA

namespace QV::Tessel {

class StyleService;

class LibraryContext {
public:
    enum eResourceKind : std::int32_t { PictureResource = 0, StyleSheetResource = 1, FontResource = 2 };

    LibraryContext();
    LibraryContext(const LibraryContext&) = delete;
    LibraryContext& operator=(const LibraryContext&) = delete;
    // The style service first, then the picture cache, then the font cache.
    ~LibraryContext();

    // The context between Init_Tessel and Deinit_Tessel; null otherwise.
    static LibraryContext* instance();

    StyleService* getStyleService() const { return styleService_.get(); }
    void setStyleService(std::unique_ptr<StyleService> service);

    // name: narrow text of the given length. The skin folder is searched only for a name that
    // stays inside it; empty when nothing could be opened.
    std::shared_ptr<GP::Stream> openSkinResource(const char* name, std::size_t length, eResourceKind kind);
    std::shared_ptr<GP::Stream> openStyleSheet(const std::string& name);

    // The file of a skin resource: programFolder (with its trailing '\\') + "skin\\", the
    // kind's sub-folder and the name with every '/' made '\\'.
    static GP::FilePath makeSkinFilePath(const GP::String& programFolder, const char* name, std::size_t length,
                                         eResourceKind kind);
    // Whether a name stays inside the skin folder: no empty or "." / ".." component, no
    // absolute path, no drive, no device name, no stream name.
    static bool isSafeSkinName(const char* name, std::size_t length);

private:
    std::unique_ptr<StyleService> styleService_;
};

LibraryContext* getLibraryContext();

void setSkinFolderEnabled(bool on);
bool getSkinFolderEnabled();

// The library's own version test; a mismatch is fatal.
void checkVersion(std::uint32_t version, std::uint32_t build);

// Fills a wide printf-like format with one text and one signed integer, in that order.
GP::String formatTextAndNumber(const GP::String& format, const GP::String& text, std::int32_t number);

}  // namespace QV::Tessel

// The version pair of this library: 0x10000 and 0x70002.
bool Init_Tessel(std::uint32_t version, std::uint32_t build);
void Deinit_Tessel();
