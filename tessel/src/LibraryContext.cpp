#include "QV/Tessel/LibraryContext.h"

#include "QV/GP/FilePath.h"
#include "QV/GP/FileStream.h"
#include "QV/GP/ResourceStream.h"
#include "QV/GP/TextConversion.h"
#include "QV/Tessel/StyleService.h"
#include "QV/UIA/AppModule.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace QV::Tessel {
namespace {

struct tResourceKind {
    const char16_t* folder;
    const char* type;
};
constexpr std::array<tResourceKind, 3> kResourceKinds{{
    {u"pictures", "PICTURE"},
    {u"stylesheets", "STYLESHEET"},
    {u"fonts", "TTFd"},
}};

bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

// CON, PRN, AUX, NUL, COM1-9 and LPT1-9 name devices whatever extension follows.
bool isDeviceName(std::string_view component) {
    const std::string_view stem = component.substr(0, component.find('.'));
    static constexpr std::string_view kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (std::string_view device : kDevices) {
        if (equalsNoCase(stem, device)) return true;
    }
    if (stem.size() == 4 && (equalsNoCase(stem.substr(0, 3), "COM") || equalsNoCase(stem.substr(0, 3), "LPT"))) {
        return stem[3] >= '1' && stem[3] <= '9';
    }
    return false;
}

std::shared_ptr<GP::Stream> openSkinFile(std::string_view name, LibraryContext::eResourceKind kind) {
    const UIA::AppModule* module = UIA::AppModule::getInstance();
    if (!module) return nullptr;
    const GP::FilePath path = LibraryContext::makeSkinFilePath(module->getModulePath().getDirectory(true),
                                                               name.data(), name.size(), kind);
    auto stream = std::make_shared<GP::FileStream>();
    if (!stream->open(path, GP::IStorage::Read, GP::FileStorage::None)) return nullptr;
    return stream;
}

std::shared_ptr<GP::Stream> openModuleResource(const std::string& name, LibraryContext::eResourceKind kind) {
    const UIA::AppModule* module = UIA::AppModule::getInstance();
    if (!module) return nullptr;
    auto stream = std::make_shared<GP::ResourceStream>();
    if (!stream->open(module->getInstanceHandle(), name.c_str(), kResourceKinds[kind].type)) return nullptr;
    return stream;
}

}  // namespace

GP::FilePath LibraryContext::makeSkinFilePath(const GP::String& programFolder, const char* name, std::size_t length,
                                              eResourceKind kind) {
    GP::FilePath folder;
    folder.setDirectory(programFolder + u"skin", true);
    folder.setDirectory(folder.getDirectory(true) + kResourceKinds[kind].folder, true);
    GP::String file = GP::widen(name, length);
    std::replace(file.begin(), file.end(), u'/', u'\\');
    GP::FilePath path;
    path.setPath(folder.getDirectory(true) + file);
    return path;
}

bool LibraryContext::isSafeSkinName(const char* name, std::size_t length) {
    if (!name || length == 0) return false;
    const std::string_view text(name, length);
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == ':') return false;  // drives and streams
    }
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find_first_of("/\\", start), text.size());
        const std::string_view component = text.substr(start, end - start);
        if (component.empty() || component == "." || component == ".." || isDeviceName(component)) return false;
        // Trailing dots and spaces vanish from Windows names, so "..." would climb too.
        if (component.find_first_not_of(". ") == std::string_view::npos) return false;
        start = end + 1;
    }
    return true;
}

std::shared_ptr<GP::Stream> LibraryContext::openSkinResource(const char* name, std::size_t length,
                                                              eResourceKind kind) {
    if (!name || kind < PictureResource || kind > FontResource) return nullptr;
    if (getSkinFolderEnabled() && isSafeSkinName(name, length)) {
        if (auto stream = openSkinFile({name, length}, kind)) return stream;
    }
    return openModuleResource(std::string(name, length), kind);
}

std::shared_ptr<GP::Stream> LibraryContext::openStyleSheet(const std::string& name) {
    return openSkinResource(name.data(), name.size(), StyleSheetResource);
}

GP::String LibraryContext::getSkinFolder() const {
    const UIA::AppModule* module = UIA::AppModule::getInstance();
    if (!getSkinFolderEnabled() || !module) return {};
    return module->getModulePath().getDirectory(true) + u"skin\\";
}

void LibraryContext::setStyleService(std::unique_ptr<StyleService> service) { styleService_ = std::move(service); }

}  // namespace QV::Tessel
