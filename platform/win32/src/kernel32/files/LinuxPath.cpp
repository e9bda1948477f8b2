#include "platform/LinuxPath.h"

#include "kernel32/files/FileSystem.h"
#include "platform/Text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace fs = win32::fs;

std::string linuxPathOf(const std::u16string& windowsPath) {
    std::string resolved;
    if (fs::resolveExisting(windowsPath, resolved) == ERROR_SUCCESS) return resolved;
    const bool onDrive = windowsPath.size() >= 3 && windowsPath[1] == u':' && windowsPath[2] == u'\\';
    const auto drive = onDrive ? fs::findDrive(windowsPath[0]) : std::nullopt;
    if (!drive) return utf16ToUtf8(windowsPath);
    // Not all of it is there, or a folder on the way cannot be read: the names as given.
    std::string rest = utf16ToUtf8(windowsPath.substr(2));
    std::replace(rest.begin(), rest.end(), '\\', '/');
    return drive->root == "/" ? rest : drive->root + rest;
}

std::string whyFolderUnreadable(const std::u16string& windowsPath, std::string& folder) {
    const std::string path = linuxPathOf(windowsPath);
    folder = path.substr(0, path.rfind('/') + 1);
    // A folder that cannot be listed hides every file in it, whether it is there or not.
    if (!folder.empty() && ::access(folder.c_str(), R_OK | X_OK) != 0 && errno != ENOENT && errno != ENOTDIR)
        return std::strerror(errno);
    return {};
}

std::string whyUnreadable(const std::u16string& windowsPath) {
    std::string folder;
    if (const std::string why = whyFolderUnreadable(windowsPath, folder); !why.empty())
        return "the folder " + folder + " cannot be read: " + why;
    const std::string path = linuxPathOf(windowsPath);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return {};
    }
    return errno == ENOENT || errno == ENOTDIR ? std::string() : std::strerror(errno);
}

}  // namespace platform
