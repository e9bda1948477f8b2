#pragma once
// What a program tells its user about a file names the file as the user knows it here: by its
// Linux path, and, when it cannot be read, with the system's own reason.
#include <string>

namespace platform {

// The Linux path of a Windows path on a drive of the drive table (its components as found on
// disk where they can be found); the path unchanged, as UTF-8, when it names no drive.
std::string linuxPathOf(const std::u16string& windowsPath);

// Why the file cannot be opened for reading, in the system's words ("Permission denied"), or
// that its folder cannot be read; empty when it opens or is not there at all.
std::string whyUnreadable(const std::u16string& windowsPath);

// Why the folder that holds the file cannot be listed, in the system's words; empty when it can
// be or is not there. folder gets its Linux path, ending in '/'.
std::string whyFolderUnreadable(const std::u16string& windowsPath, std::string& folder);

}  // namespace platform
