#pragma once
// The widget library's process-wide state between Init_Tessel and Deinit_Tessel: the style
// service, the font cache and the picture cache, and the lookup of skin resources (a file in the
// skin folder beside the program first, when switched on, then the program's own resource).
#include "QV/GP/String.h"
#include "QV/Tessel/SkinReporter.h"
#include "QV/Tessel/StyleResources.h"
#include "QV/UIA/FontDescription.h"
#include "QV/UIA/PictureProperties.h"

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

class LibraryContext : public StyleResources {
public:
    // Font sizes in pixels beyond this open no font.
    static constexpr std::int32_t kMaxFontSize = 1024;

    enum eResourceKind : std::int32_t { PictureResource = 0, StyleSheetResource = 1, FontResource = 2 };

    LibraryContext();
    LibraryContext(const LibraryContext&) = delete;
    LibraryContext& operator=(const LibraryContext&) = delete;
    // The style service first, then the picture cache, then the font cache.
    ~LibraryContext() override;

    // The context between Init_Tessel and Deinit_Tessel; null otherwise.
    static LibraryContext* instance();

    StyleService* getStyleService() const { return styleService_.get(); }
    void setStyleService(std::unique_ptr<StyleService> service);

    // name: narrow text of the given length. The skin folder is searched only for a name that
    // stays inside it; empty when nothing could be opened.
    // A file that is there but cannot be opened (a folder, no permission) is reported.
    std::shared_ptr<GP::Stream> openSkinResource(const char* name, std::size_t length, eResourceKind kind);
    std::shared_ptr<GP::Stream> openStyleSheet(const std::string& name) override;
    tSheetStream findStyleSheet(const std::string& name, eSheetSearch search) override;
    void reportSkinProblem(const GP::String& file, const GP::String& reason) override;
    // Where broken skin files are told (standard error and the program's log).
    SkinReporter& getSkinReporter() { return reporter_; }
    // The skin folder while the switch is on; empty otherwise.
    GP::String getSkinFolder() const override;

    // The file of a skin resource: programFolder (with its trailing '\\') + "skin\\", the
    // kind's sub-folder and the name with every '/' made '\\'.
    static GP::FilePath makeSkinFilePath(const GP::String& programFolder, const char* name, std::size_t length,
                                         eResourceKind kind);
    // Whether a name stays inside the skin folder: no empty or "." / ".." component, no
    // absolute path, no drive, no device name, no stream name.
    static bool isSafeSkinName(const char* name, std::size_t length);

    // The pictures and fonts the caches hand out live until Deinit_Tessel. A picture that could
    // not be loaded stays missing; a font whose file is missing is looked for again.
    UIA::Picture* getPicture(const std::string& name, const UIA::PictureProperties& properties);
    UIA::Font* getFont(const UIA::FontDescription& description);
    // The style engine's requests.
    UIA::Picture* getPicture(const std::string& name, const tPictureRequest& request) override;
    UIA::Font* getFont(const tFontRequest& request) override;

private:
    struct tPictureKey {
        std::string name;
        UIA::PictureProperties properties;
        bool operator<(const tPictureKey& other) const;
    };
    // Resource id, size, style flags, family; not the font manager.
    struct tFontKeyLess {
        bool operator()(const UIA::FontDescription& a, const UIA::FontDescription& b) const;
    };

    // A stream and, when it is a skin file, the file's path as reports name it (empty for the
    // program's resource).
    struct tOpenedResource {
        std::shared_ptr<GP::Stream> stream;
        GP::String skinFile;
    };
    tOpenedResource openResource(const char* name, std::size_t length, eResourceKind kind);
    static std::shared_ptr<GP::Stream> openBuiltInResource(const std::string& name, eResourceKind kind);
    // How a built-in resource is named in reports.
    static GP::String builtInName(const std::string& name);
    // How a skin file is named in reports: as its user knows it on this system.
    static GP::String shownPath(const GP::FilePath& path);

    void loadPicture(const std::string& name, const UIA::PictureProperties& properties,
                     std::shared_ptr<UIA::Picture>& entry);
    UIA::Font* openFamilyFont(const UIA::FontDescription& description, std::shared_ptr<UIA::Font>& entry);
    UIA::Font* defaultFontLike(const UIA::FontDescription& description);

    SkinReporter reporter_;
    std::unique_ptr<StyleService> styleService_;
    std::map<UIA::FontDescription, std::shared_ptr<UIA::Font>, tFontKeyLess> fontCache_;
    std::map<tPictureKey, std::shared_ptr<UIA::Picture>> pictureCache_;
};

LibraryContext* getLibraryContext();

void setSkinFolderEnabled(bool on);
bool getSkinFolderEnabled();

// The library's own version test; a mismatch is fatal.
void checkVersion(std::uint32_t version, std::uint32_t build);

// Fills a wide printf-like format with one text and one signed integer, in that order.
GP::String formatTextAndNumber(const GP::String& format, const GP::String& text, std::int32_t number);

// Fills a narrow format with one "%1%" directive with the pointer's address in hexadecimal: a
// text unique to the object while it lives.
std::string formatWithPointer(const char* format, const void* pointer);

}  // namespace QV::Tessel

// The version pair of this library: 0x10000 and 0x70002.
bool Init_Tessel(std::uint32_t version, std::uint32_t build);
void Deinit_Tessel();
