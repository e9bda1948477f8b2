// The file-system side of FilePath: exists, isExistingDirectory, getFileSize and create.
#include "QV/GP/FilePath.h"

#include "QV/GP/FileContainerStorage.h"
#include "QV/GP/VolumeInfo.h"

#include <windows.h>

namespace QV::GP {

namespace {

String upperDrive(const String& path) {
    String drive = path.substr(0, 2);
    if (drive[0] >= u'a' && drive[0] <= u'z') drive[0] = static_cast<char16_t>(drive[0] - 0x20);
    return drive;
}

bool hasDriveLetter(const String& path) { return path.size() >= 2 && path[1] == u':'; }

}  // namespace

bool FilePath::exists() const {
    // No file name holds '*' or '?': such a path is a search pattern, which must not make a
    // path text given from outside "exist" because some other file matches it.
    if (fullPath_.find_first_of(u"*?") != String::npos) return false;
    VolumeInfo::tVolume volume;
    if (hasDriveLetter(fullPath_) && !VolumeInfo::find(upperDrive(fullPath_), volume)) return false;
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW(fullPath_.c_str(), &data);  // a folder path with its '\' never matches
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    if (kind_ == eKind::File && !containerPath_.empty()) return FileContainerStorage::subPathExists(fullPath_, containerPath_);
    return true;
}

bool FilePath::isExistingDirectory() const {
    if (fullPath_.empty()) return false;
    String folder = getDirectory(true);
    if (!folder.empty() && folder.back() == u'\\') folder.pop_back();
    if (folder.empty()) return false;
    VolumeInfo::tVolume volume;
    if (hasDriveLetter(fullPath_) && !VolumeInfo::findByPath(*this, volume)) return false;
    DWORD attributes = GetFileAttributesW(folder.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::uint64_t FilePath::getFileSize() const {
    if (kind_ == eKind::File && !containerPath_.empty()) return FileContainerStorage::itemSize(*this);
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(fullPath_.c_str(), GetFileExInfoStandard, &data)) return 0;
    return (std::uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool FilePath::create() const {
    if (kind_ != eKind::File || !fileType_) return false;
    if (exists()) return true;
    HANDLE file = CreateFileW(fullPath_.c_str(), GENERIC_READ | GENERIC_WRITE | STANDARD_RIGHTS_ALL, 0, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

}  // namespace QV::GP
