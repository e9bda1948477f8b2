/*
 * Finds the streams the library loads, which are pictures, style sheets and fonts, either in the
 * program's skin folder or among the module's built-in resources. openResource tries a skin file
 * only when the skin folder is enabled and the name passes isSafeSkinName. A missing skin file
 * quietly falls through to the built-in resource. A skin file that exists but cannot be used is
 * reported through the context's reporter, along with what takes its place. Reported skin paths
 * are shown in Linux form.
 */
#include "QV/Tessel/LibraryContext.h"

#include "QV/GP/FilePath.h"
#include "QV/GP/FileStream.h"
#include "QV/GP/ResourceStream.h"
#include "QV/GP/TextConversion.h"
#include "QV/Tessel/StyleService.h"
#include "QV/UIA/AppModule.h"
#include "platform/LinuxPath.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace QV::Tessel {
namespace {

// Indexed by eResourceKind, so each entry's position must match its kind's value.
struct tResourceKind {
    const char16_t* folder;
    const char* type;
};
constexpr std::array<tResourceKind, 3> kResourceKinds{{
    {u"pictures", "PICTURE"},
    {u"stylesheets", "STYLESHEET"},
    {u"fonts", "TTFd"},
}};

// Compares ASCII letters without regard to case. The cast to unsigned char is needed because
// std::toupper is undefined for negative char values.
bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

// CON, PRN, AUX, NUL, COM1-9 and LPT1-9 name devices whatever extension follows.
bool isDeviceName(std::string_view component) {
    // Only the text before the first dot counts, so "nul.txt" and "Com3.png" are devices. CONIN$
    // and CONOUT$ are checked as well; COM0 is not a device.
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

// The skin file of a name: its stream, or, for a file that is there but cannot be opened, why;
// or why its folder cannot be read, which is told once for all the files in it.
struct tSkinFile {
    std::shared_ptr<GP::Stream> stream;
    GP::FilePath path;
    GP::String problem;
    GP::String unreadableFolder;  // the folder's Linux path when the problem is the folder's
};

// What takes the place of a skin file that cannot be used, as its report ends.
GP::String fallbackText(LibraryContext::eResourceKind kind, bool builtIn) {
    switch (kind) {
    case LibraryContext::StyleSheetResource:
        return builtIn ? u"; the built-in style sheet is used instead" : u"; there is no built-in one";
    case LibraryContext::FontResource:
        return builtIn ? u"; the built-in one is used instead" : u"; the default font is used instead";
    default: return builtIn ? u"; the built-in one is used instead" : u"; there is no built-in one, so it stays empty";
    }
}

// At most one of stream or problem is set. A stream means success and a problem means a broken
// skin. Neither is set for a file that is simply missing or when there is no app module, so
// openResource falls back to the built-in resource without a report.
tSkinFile openSkinFile(std::string_view name, LibraryContext::eResourceKind kind) {
    tSkinFile file;
    const UIA::AppModule* module = UIA::AppModule::getInstance();
    if (!module) return file;
    file.path = LibraryContext::makeSkinFilePath(module->getModulePath().getDirectory(true), name.data(), name.size(),
                                                 kind);
    auto stream = std::make_shared<GP::FileStream>();
    if (stream->open(file.path, GP::IStorage::Read, GP::FileStorage::None)) {
        file.stream = std::move(stream);
        return file;
    }
    // A missing file is the usual case (a skin replaces what it likes); anything else in its
    // place, or a folder of the skin that cannot be read, is a broken skin.
    const DWORD attributes = GetFileAttributesW(file.path.getFullPath().c_str());
    // A folder standing at the file's path is reported as such, not as a failure to open.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        file.problem = u"is a folder, not a file";
        return file;
    }
    std::string folder;
    // The folder check comes before the file check, so an unreadable folder is reported under the
    // folder's own path.
    if (const std::string why = platform::whyFolderUnreadable(file.path.getFullPath(), folder); !why.empty()) {
        file.unreadableFolder = GP::utf8ToWide(folder.c_str());
        file.problem = u"cannot be read: " + GP::utf8ToWide(why.c_str()) + u"; its files give way to the built-in ones";
        return file;
    }
    // When no reason is found but the path has attributes, the file exists yet did not open. No
    // attributes and no reason leaves problem empty, which is the silent missing-file case.
    const std::string why = platform::whyUnreadable(file.path.getFullPath());
    if (!why.empty())
        file.problem = u"cannot be opened: " + GP::utf8ToWide(why.c_str());
    else if (attributes != INVALID_FILE_ATTRIBUTES)
        file.problem = u"cannot be opened";
    return file;
}

// Null when there is no app module, or when the module has no resource with that name and the
// kind's type.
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
    // Using start <= size lets the loop see the empty component after a trailing separator; end +
    // 1 past the last component ends the loop.
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find_first_of("/\\", start), text.size());
        const std::string_view component = text.substr(start, end - start);
        // The text before a '<' names the container file whose item follows, so it must be a
        // plain name too.
        for (const std::string_view part : {component, component.substr(0, component.find('<'))}) {
            // Trailing dots and spaces vanish from Windows names, so "..." climbs like "..".
            if (part.find_first_not_of(". ") == std::string_view::npos || isDeviceName(part)) return false;
        }
        start = end + 1;
    }
    return true;
}

// A null name or an out-of-range kind gives an empty result. A skin file that opened returns its
// shown path as skinFile. Every built-in stream returns with an empty skinFile, which is how
// callers tell the two apart.
LibraryContext::tOpenedResource LibraryContext::openResource(const char* name, std::size_t length, eResourceKind kind) {
    if (!name || kind < PictureResource || kind > FontResource) return {};
    if (getSkinFolderEnabled() && isSafeSkinName(name, length)) {
        tSkinFile file = openSkinFile({name, length}, kind);
        if (file.stream) return {std::move(file.stream), shownPath(file.path)};
        // Only a reported problem leads here. A missing skin file leaves problem empty and drops
        // to the built-in lookup below without any report.
        if (!file.problem.empty()) {
            // The built-in resource is opened before reporting, so the report can say whether it
            // takes the place of the skin file.
            auto builtIn = openModuleResource(std::string(name, length), kind);
            // A folder problem is reported under the folder's path without the fallback ending,
            // since its text already says the built-in files take over.
            if (!file.unreadableFolder.empty())
                reportSkinProblem(file.unreadableFolder, file.problem);
            else
                reportSkinProblem(shownPath(file.path), file.problem + fallbackText(kind, builtIn != nullptr));
            return {std::move(builtIn), GP::String()};
        }
    }
    return {openModuleResource(std::string(name, length), kind), GP::String()};
}

std::shared_ptr<GP::Stream> LibraryContext::openSkinResource(const char* name, std::size_t length,
                                                              eResourceKind kind) {
    return openResource(name, length, kind).stream;
}

std::shared_ptr<GP::Stream> LibraryContext::openBuiltInResource(const std::string& name, eResourceKind kind) {
    return openModuleResource(name, kind);
}

GP::String LibraryContext::builtInName(const std::string& name) { return GP::widen(name) + u" (built-in)"; }

GP::String LibraryContext::shownPath(const GP::FilePath& path) {
    return GP::utf8ToWide(platform::linuxPathOf(path.getFullPath()).c_str());
}

std::shared_ptr<GP::Stream> LibraryContext::openStyleSheet(const std::string& name) {
    return openSkinResource(name.data(), name.size(), StyleSheetResource);
}

// BuiltInOnly skips the skin entirely. Otherwise the third field tells whether the stream came
// from the skin, and the shown name is either the skin path or the name marked as built-in.
StyleResources::tSheetStream LibraryContext::findStyleSheet(const std::string& name, eSheetSearch search) {
    if (search == eSheetSearch::BuiltInOnly) return {openBuiltInResource(name, StyleSheetResource), builtInName(name)};
    tOpenedResource opened = openResource(name.data(), name.size(), StyleSheetResource);
    const bool fromSkin = !opened.skinFile.empty();
    return {std::move(opened.stream), fromSkin ? opened.skinFile : builtInName(name), fromSkin};
}

void LibraryContext::reportSkinProblem(const GP::String& file, const GP::String& reason) {
    reporter_.report(file, reason);
}

GP::String LibraryContext::getSkinFolder() const {
    const UIA::AppModule* module = UIA::AppModule::getInstance();
    if (!getSkinFolderEnabled() || !module) return {};
    return module->getModulePath().getDirectory(true) + u"skin\\";
}

// Any earlier service is destroyed when the new one replaces it.
void LibraryContext::setStyleService(std::unique_ptr<StyleService> service) { styleService_ = std::move(service); }

}  // namespace QV::Tessel
