#pragma once
// Test controls of the file system, the special folders and the module functions.
#include <functional>
#include <string>
#include <vector>

namespace platform::testing {

// The drive table. Z: (the Linux root) is always there unless a test replaces it; a drive's type
// is what GetDriveTypeW answers (any value, also one the system does not define), and a drive
// without a medium fails IOCTL_STORAGE_CHECK_VERIFY on its volume.
void setDrive(char letter, const std::string& linuxRoot, unsigned type, bool mediumPresent = true);
void removeDrive(char letter);
void resetDrives();

// Which names carry FILE_ATTRIBUTE_HIDDEN; by default those that start with '.'. Null restores
// the default.
void setHiddenRule(std::function<bool(const std::u16string& name)> rule);

// SHGetFolderPathW's answer for a CSIDL, as a Windows path without a trailing '\'; an empty path
// makes the folder unknown. resetSpecialFolders restores the default map (XDG folders).
void setSpecialFolder(int csidl, const std::u16string& windowsPath);
void resetSpecialFolders();

// Whether GetProcAddress finds SetThreadErrorMode in kernel32 (on by default), to exercise the
// SetErrorMode fallback.
void setThreadErrorModeExported(bool exported);

// Every network or device path (\\host\share, \\.\device) a file call was asked about, in
// order: such a call is where Windows contacts the host.
std::vector<std::u16string> networkPathsTouched();
void clearNetworkPathsTouched();

}  // namespace platform::testing
