#pragma once
// Shared by the skin-name fuzz target and the test that replays its corpus. Skin resource names
// come from style sheets that a skin may replace. Every name judged safe must give a path inside
// the skin folder: no "." or ".." component, nothing before the folder.
#include "QV/GP/FilePath.h"
#include "QV/Tessel/LibraryContext.h"

#include <cstddef>
#include <cstdint>

namespace skinnamefuzz {

inline const QV::GP::String kProgramFolder = u"Z:\\opt\\zt1cpl\\";

inline bool staysInside(const QV::GP::String& path, const QV::GP::String& folder) {
    if (path.compare(0, folder.size(), folder) != 0) return false;
    std::size_t start = folder.size();
    while (start <= path.size()) {
        std::size_t end = path.find(u'\\', start);
        if (end == QV::GP::String::npos) end = path.size();
        const QV::GP::String component = path.substr(start, end - start);
        if (component == u"." || component == u"..") return false;
        start = end + 1;
    }
    return true;
}

// False when a name judged safe leads out of the skin folder.
inline bool safeNamesStayInside(const std::uint8_t* data, std::size_t size) {
    using QV::Tessel::LibraryContext;
    const char* name = reinterpret_cast<const char*>(data);
    if (!LibraryContext::isSafeSkinName(name, size)) return true;
    for (int kind = LibraryContext::PictureResource; kind <= LibraryContext::FontResource; ++kind) {
        const QV::GP::FilePath path =
            LibraryContext::makeSkinFilePath(kProgramFolder, name, size, static_cast<LibraryContext::eResourceKind>(kind));
        if (!staysInside(path.getFullPath(), kProgramFolder + u"skin\\")) return false;
    }
    return true;
}

}  // namespace skinnamefuzz
