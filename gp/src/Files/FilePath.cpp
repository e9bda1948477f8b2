#include "QV/GP/FilePath.h"

#include "QV/GP/FileTypeRegistry.h"

namespace QV::GP {

namespace {

bool isSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

bool isLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// A UNC path is examined up to this many units.
constexpr std::size_t uncLimit = 9999;

// Splits "\\server\share\rest" into the root "\\server\share" and "\rest"; a path without a
// separator after the server or after the share has an empty rest.
void splitUncRoot(String& path, String& root) {
    root = path;
    std::size_t i = 2;
    while (i < path.size() && !isSeparator(path[i])) ++i;
    if (i >= path.size()) {
        path.clear();
        return;
    }
    ++i;
    while (i < path.size() && !isSeparator(path[i])) ++i;
    if (i >= path.size()) {
        path.clear();
        return;
    }
    path = path.substr(i);
    root.resize(i);
}

}  // namespace

FilePath::FilePath() = default;

FilePath::FilePath(const String& text) : fullPath_(text) { parse(); }

FilePath::FilePath(const char16_t* text) : fullPath_(text ? text : u"") { parse(); }

FilePath::FilePath(const FilePath& other)
    : fullPath_(other.fullPath_),
      drive_(other.drive_),
      directory_(other.directory_),
      name_(other.name_),
      extension_(other.extension_),
      containerPath_(other.containerPath_),
      fileType_(other.fileType_),
      kind_(other.kind_),
      shortcutPath_(other.shortcutPath_ ? std::make_unique<FilePath>(*other.shortcutPath_) : nullptr),
      relative_(other.relative_) {}

FilePath& FilePath::operator=(const FilePath& other) {
    if (this == &other) return *this;
    fullPath_ = other.fullPath_;
    drive_ = other.drive_;
    directory_ = other.directory_;
    name_ = other.name_;
    extension_ = other.extension_;
    containerPath_ = other.containerPath_;
    fileType_ = other.fileType_;
    kind_ = other.kind_;
    relative_ = other.relative_;
    shortcutPath_ = other.shortcutPath_ ? std::make_unique<FilePath>(*other.shortcutPath_) : nullptr;
    return *this;
}

FilePath::~FilePath() = default;

void FilePath::clear() {
    fullPath_.clear();
    drive_.clear();
    directory_.clear();
    name_.clear();
    extension_.clear();
    containerPath_.clear();
    fileType_ = nullptr;
    kind_ = eKind::None;
    relative_ = false;
    shortcutPath_.reset();
}

bool FilePath::setPath(const String& text) {
    kind_ = eKind::None;
    fullPath_ = text;
    return parse();
}

bool FilePath::setDirectory(const String& text, bool textHasDrive) {
    if (kind_ == eKind::None || kind_ == eKind::Drive) kind_ = eKind::Directory;
    String folder = text;
    for (auto& c : folder)
        if (c == u'/') c = u'\\';
    if (folder.empty() || folder.back() != u'\\') folder += u'\\';
    if (!textHasDrive) folder = drive_ + folder;
    fullPath_ = folder + name_ + extension_;
    return parse();
}

bool FilePath::setFileName(const String& text, bool textHasExtension) {
    fullPath_ = drive_ + directory_ + text + (textHasExtension ? String() : extension_);
    if (kind_ == eKind::Directory || kind_ == eKind::Drive) fileType_ = nullptr;
    kind_ = eKind::File;
    return parse();
}

bool FilePath::setExtension(const String& text, bool textHasDot) {
    fullPath_ = drive_ + directory_ + name_ + (textHasDot ? String() : String(u".")) + text;
    return parse();
}

String FilePath::getDirectory(bool withDrive) const { return withDrive ? drive_ + directory_ : directory_; }

String FilePath::getFileName(bool withExtension) const { return withExtension ? name_ + extension_ : name_; }

String FilePath::getExtension() const { return extension_.empty() ? String() : extension_.substr(1); }

void FilePath::setShortcutPath(const FilePath& shortcut) { shortcutPath_ = std::make_unique<FilePath>(shortcut); }

bool FilePath::setFileType(const FileType* type) {
    bool changed = type != fileType_;
    fileType_ = type;
    return changed;
}

bool FilePath::updateFileType() {
    if (kind_ != eKind::File || extension_.empty()) return false;
    const FileType* type = FileTypeRegistry::lookupByExtension(getExtension());
    if (!type || type == FileTypeRegistry::getPredefinedType(FileTypeRegistry::CatchAll)) return false;
    return setFileType(type);
}

void FilePath::splitContainerPath() {
    std::size_t slash = fullPath_.rfind(u'\\');
    std::size_t lt = fullPath_.find(u'<', slash == String::npos ? 0 : slash + 1);
    if (lt == String::npos) return;  // an item path set before stays
    containerPath_ = fullPath_.substr(lt);
    fullPath_.resize(lt);
}

void FilePath::normalizeSeparators() {
    for (auto& c : fullPath_)
        if (c == u'/') c = u'\\';
    if (kind_ == eKind::Directory && !fullPath_.empty() && fullPath_.back() != u'\\') fullPath_ += u'\\';
}

void FilePath::split() {
    drive_.clear();
    directory_.clear();
    name_.clear();
    extension_.clear();
    String rest = fullPath_;
    if (rest.size() >= 2 && isSeparator(rest[0]) && isSeparator(rest[1])) {
        if (rest.size() > uncLimit) {
            std::size_t cut = uncLimit;
            if (rest[cut - 1] >= 0xD800 && rest[cut - 1] <= 0xDBFF) --cut;  // keep surrogate pairs whole
            rest.resize(cut);
        }
        splitUncRoot(rest, drive_);
    } else if (rest.size() >= 2 && rest[1] == u':') {
        drive_ = rest.substr(0, 2);
        rest.erase(0, 2);
    }
    std::size_t separator = rest.find_last_of(u"\\/");
    if (separator != String::npos) {
        directory_ = rest.substr(0, separator + 1);
        rest.erase(0, separator + 1);
    }
    std::size_t dot = rest.rfind(u'.');
    if (dot != String::npos) {
        extension_ = rest.substr(dot);
        rest.resize(dot);
    }
    name_ = rest;
    if (name_.empty() && !extension_.empty()) name_.swap(extension_);  // ".profile" is a name
}

bool FilePath::parse(eParse mode) {
    shortcutPath_.reset();
    if (fullPath_.empty()) {
        kind_ = eKind::None;
        drive_.clear();
        directory_.clear();
        name_.clear();
        extension_.clear();
        containerPath_.clear();
        relative_ = false;
        return true;
    }
    if (fullPath_.size() == 2 && isLetter(fullPath_[0]) && fullPath_[1] == u':') {
        kind_ = eKind::Drive;
        drive_ = fullPath_;
        directory_.clear();
        name_.clear();
        extension_.clear();
        containerPath_.clear();
        relative_ = false;
        fileType_ = FileTypeRegistry::getPredefinedType(FileTypeRegistry::Volume);
        return true;
    }
    splitContainerPath();
    if (kind_ != eKind::Drive) normalizeSeparators();
    split();
    if (kind_ == eKind::None)
        kind_ = !name_.empty() ? eKind::File : !directory_.empty() ? eKind::Directory : !drive_.empty() ? eKind::Drive : eKind::None;
    relative_ = false;
    switch (kind_) {
    case eKind::Directory:
        containerPath_.clear();
        fileType_ = FileTypeRegistry::getPredefinedType(FileTypeRegistry::Directory);
        break;
    case eKind::Drive:
        containerPath_.clear();
        fileType_ = FileTypeRegistry::getPredefinedType(FileTypeRegistry::Volume);
        break;
    case eKind::File: relative_ = drive_.empty() || directory_.empty(); break;
    case eKind::None: containerPath_.clear(); break;
    }
    if (mode == eParse::Lenient) return true;
    if ((kind_ == eKind::File || kind_ == eKind::Directory) && directory_.empty()) return false;
    if (kind_ == eKind::File && name_.empty()) return false;
    return kind_ == eKind::File || extension_.empty();
}

}  // namespace QV::GP
