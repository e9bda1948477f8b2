#include "QV/GP/DirectoryIterator.h"

#include "QV/GP/FileTypeRegistry.h"
#include "QV/GP/ScopedErrorMode.h"

#include <windows.h>

#include <algorithm>

namespace QV::GP {

namespace {

constexpr std::uint32_t quietErrors = SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX;

bool isShortcutName(const String& name) {
    std::size_t dot = name.rfind(u'.');
    if (dot == String::npos || name.size() - dot < 4) return false;
    static const char16_t lnk[] = u".lnk";
    for (int i = 0; i < 4; ++i) {
        char16_t c = name[dot + i];
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 0x20);
        if (c != lnk[i]) return false;
    }
    return true;
}

}  // namespace

DirectoryIterator::DirectoryIterator(const FileType* filter, const FilePath& start, std::uint32_t options)
    : options_(options), filterIsGroup_(false), filterType_(filter), currentFolder_(start.getDirectory(true)) {
    notOpened_[0] = true;
}

DirectoryIterator::DirectoryIterator(const FileTypeGroup* filter, const FilePath& start, std::uint32_t options)
    : options_(options), filterIsGroup_(true), filterGroup_(filter), currentFolder_(start.getDirectory(true)) {
    notOpened_[0] = true;
}

DirectoryIterator::~DirectoryIterator() { close(); }

bool DirectoryIterator::acceptsAll() const {
    if (filterIsGroup_) return filterGroup_ && filterGroup_ == FileTypeRegistry::getCatchAllGroup();
    return filterType_ && filterType_ == FileTypeRegistry::getPredefinedType(FileTypeRegistry::CatchAll);
}

bool DirectoryIterator::acceptsDirectories() const {
    return !filterIsGroup_ && filterType_ && filterType_ == FileTypeRegistry::getPredefinedType(FileTypeRegistry::Directory);
}

bool DirectoryIterator::matches(const FileType* type) const {
    if (acceptsAll()) return true;
    if (!type) return false;
    return filterIsGroup_ ? filterGroup_ && filterGroup_->contains(type) : type == filterType_;
}

String DirectoryIterator::parentDirectory(const String& folder) {
    if (folder.empty()) return folder;
    String text = folder;
    if (text.back() == u'\\') text.pop_back();
    std::size_t slash = text.rfind(u'\\');
    return slash == String::npos ? text : text.substr(0, slash + 1);
}

void DirectoryIterator::close() {
    // A level that next has just entered is not opened yet, but every level above it is.
    for (int level = std::min(depth_, maxLevels - 1); level >= 0; --level) {
        if (!notOpened_[level] && handles_[level] && handles_[level] != INVALID_HANDLE_VALUE) FindClose(handles_[level]);
        handles_[level] = nullptr;
        notOpened_[level] = true;
    }
    depth_ = 0;
    notOpened_[0] = true;
    currentFolder_.clear();
}

bool DirectoryIterator::answerShortcut(const String& name, FilePath& out) {
    bool quiet = options_ & ShortcutsWithoutUI;
    ScopedErrorMode mode(quiet ? quietErrors : 0);
    if (!resolveShellLink(currentFolder_ + name, out, quiet)) return false;
    if (out.getKind() == FilePath::eKind::Directory) return acceptsAll() || acceptsDirectories();
    if (acceptsDirectories()) return false;
    out.updateFileType();
    return matches(out.getFileType());
}

bool DirectoryIterator::next(FilePath& out, std::int32_t* depth) {
    ScopedErrorMode mode(quietErrors);
    for (;;) {
        out.clear();
        WIN32_FIND_DATAW data;
        bool found;
        if (notOpened_[depth_]) {
            String pattern = currentFolder_ + u"*.*";
            handles_[depth_] = FindFirstFileW(pattern.c_str(), &data);
            notOpened_[depth_] = false;
            found = handles_[depth_] != INVALID_HANDLE_VALUE;
        } else {
            found = handles_[depth_] != INVALID_HANDLE_VALUE && FindNextFileW(handles_[depth_], &data);
        }
        if (!found) {
            if (depth_ == 0) return false;
            if (handles_[depth_] != INVALID_HANDLE_VALUE) FindClose(handles_[depth_]);
            handles_[depth_] = nullptr;
            notOpened_[depth_] = true;
            --depth_;
            currentFolder_ = parentDirectory(currentFolder_);
            depth = nullptr;  // the depth is not reported once a level was left in this call
            continue;
        }
        if (depth) *depth = depth_;
        String name = data.cFileName;
        if (name == u"." || name == u".." || (data.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN)) continue;
        if ((options_ & ResolveShortcuts) && isShortcutName(name)) {
            if (answerShortcut(name, out)) return true;
            continue;
        }
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            String folder = currentFolder_ + name + u"\\";
            // The level arrays end at maxLevels: a deeper folder (or a link loop) is answered but
            // not descended into.
            if ((options_ & Recurse) && depth_ + 1 < maxLevels) {
                ++depth_;
                notOpened_[depth_] = true;
                handles_[depth_] = nullptr;
                currentFolder_ = folder;
            }
            if (acceptsAll() || acceptsDirectories()) {
                out.setDirectory(folder, true);
                return true;
            }
            continue;
        }
        if (acceptsDirectories()) continue;
        out.setDirectory(currentFolder_, true);
        out.setFileName(name, true);
        out.updateFileType();
        if (matches(out.getFileType())) return true;
    }
}

}  // namespace QV::GP
