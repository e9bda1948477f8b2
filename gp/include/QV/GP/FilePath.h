#pragma once
// The path object of all file access: the path text with its parts, its kind (file, folder,
// drive), its file type, and an optional item path inside a file container written after a '<'
// that follows the last backslash.
#include "QV/GP/String.h"

#include <cstdint>
#include <memory>

namespace QV::GP {

class FileType;

class FilePath {
public:
    enum class eKind : std::int32_t { None = 0, File = 1, Directory = 2, Drive = 3 };
    enum class eParse { Lenient, Strict };

    FilePath();
    FilePath(const String& text);
    FilePath(const char16_t* text);
    FilePath(const FilePath& other);
    FilePath& operator=(const FilePath& other);
    ~FilePath();
    void clear();

    bool setPath(const String& text);
    bool setDirectory(const String& text, bool textHasDrive);
    bool setFileName(const String& text, bool textHasExtension);
    bool setExtension(const String& text, bool textHasDot);
    bool setExtension(const String& text) { return setExtension(text, false); }

    String getDirectory(bool withDrive) const;
    String getFileName(bool withExtension) const;
    String getExtension() const;  // without its dot

    const String& getFullPath() const { return fullPath_; }
    const String& getDrive() const { return drive_; }
    const String& getDirectoryPart() const { return directory_; }
    const String& getName() const { return name_; }
    const String& getExtensionPart() const { return extension_; }  // with its dot
    const String& getContainerPath() const { return containerPath_; }
    const FileType* getFileType() const { return fileType_; }
    eKind getKind() const { return kind_; }
    bool isRelative() const { return relative_; }
    // The shortcut (.lnk) file through which this path was reached, or null.
    const FilePath* getShortcutPath() const { return shortcutPath_.get(); }
    void setShortcutPath(const FilePath& shortcut);

    bool setFileType(const FileType* type);
    bool updateFileType();

    bool parse(eParse mode = eParse::Lenient);

    // The file system (Files.cpp).
    bool exists() const;
    bool isExistingDirectory() const;
    std::uint64_t getFileSize() const;
    bool create() const;

private:
    void splitContainerPath();
    void normalizeSeparators();
    void split();

    String fullPath_;
    String drive_;
    String directory_;
    String name_;
    String extension_;
    String containerPath_;
    const FileType* fileType_ = nullptr;
    eKind kind_ = eKind::None;
    std::unique_ptr<FilePath> shortcutPath_;
    bool relative_ = false;
};

}  // namespace QV::GP
