#pragma once
// Windows paths over the Linux file system: the drive table, case-insensitive resolution of path
// components, and folder listings as the Windows calls see them.
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace platform::win32::fs {

struct Drive {
    char16_t letter;
    std::string root;  // Linux folder of the drive's root
    UINT type;
    bool medium;
};

std::vector<Drive> drives();  // by letter
std::optional<Drive> findDrive(char16_t letter);

// A name Windows allows in a path component: no control character and none of <>:"/\|?*.
bool isValidName(const std::u16string& name);
bool isHiddenName(const std::u16string& name);

// The Linux path of an existing file or folder, or the Win32 error (ERROR_FILE_NOT_FOUND for a
// missing last component, ERROR_PATH_NOT_FOUND for a missing folder, ERROR_INVALID_NAME).
DWORD resolveExisting(const std::u16string& path, std::string& linuxPath);
// The same for a file that may not exist yet: its folder must exist; an existing entry is found
// whatever its letter case, a new one keeps the name as given.
DWORD resolveForCreate(const std::u16string& path, std::string& linuxPath, bool& exists);

// The Windows form of an absolute Linux path, on the drive with the longest matching root.
std::u16string toWindowsPath(const std::string& linuxPath);

struct Entry {
    std::u16string name;
    std::string linuxName;
};
// A folder's entries that Windows could name (neither "." nor ".."), sorted by upper-cased name.
std::vector<Entry> listFolder(const std::string& linuxFolder);

// Whether a path names a drive's root folder ("X:", "X:\").
bool isDriveRoot(const std::u16string& path);

std::u16string upperCasedName(const std::u16string& name);

// Records a path on another host (or a device path) that a file call was asked about: on Windows
// that call would already have reached out to the host.
void noteNetworkPath(const std::u16string& path);

}  // namespace platform::win32::fs
