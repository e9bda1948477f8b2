#pragma once
// Lists a folder (and, with option bit 0, its sub-folders) through a file-type filter.
#include "QV/GP/FilePath.h"

#include <cstdint>

namespace QV::GP {

class FileType;
class FileTypeGroup;

class DirectoryIterator {
public:
    enum eOptions : std::uint32_t { Recurse = 0x1, ResolveShortcuts = 0x2, ShortcutsWithoutUI = 0x4 };
    static constexpr int maxLevels = 100;  // the start folder and 99 below it

    DirectoryIterator(const FileType* filter, const FilePath& start, std::uint32_t options);
    DirectoryIterator(const FileTypeGroup* filter, const FilePath& start, std::uint32_t options);
    ~DirectoryIterator();

    // The next entry that passes the filter; false at the end or when the folder cannot be listed.
    bool next(FilePath& out, std::int32_t* depth = nullptr);
    void close();

    bool acceptsAll() const;
    bool acceptsDirectories() const;
    bool matches(const FileType* type) const;

    static String parentDirectory(const String& folder);

private:
    bool answerShortcut(const String& name, FilePath& out);

    std::uint32_t options_;
    bool filterIsGroup_;
    const FileType* filterType_ = nullptr;
    const FileTypeGroup* filterGroup_ = nullptr;
    std::int32_t depth_ = 0;
    void* handles_[maxLevels] = {};
    bool notOpened_[maxLevels] = {};
    String currentFolder_;
};

// Resolves a shortcut (.lnk) file to its target; needs COM on the calling thread.
bool resolveShellLink(const String& shortcutFile, FilePath& out, bool noUserInterface);

}  // namespace QV::GP
