#include "platform/PlatformRoot.h"

#include "platform/HostSocket.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::string platformRoot() {
    if (const char* root = std::getenv("ZT_PLATFORM_ROOT"); root && *root) return root;
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state)
        return std::string(state) + "/zt-platform";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.local/state/zt-platform";
}

std::FILE* openPrivateLog(const std::string& name, std::string& error) {
    const std::string folder = platformRoot() + "/log";
    if (!wire::makePrivateFolder(folder, error)) return nullptr;
    const std::string path = folder + "/" + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        ((st.st_mode & 077) != 0 && ::fchmod(fd, 0600) != 0)) {
        error = path + ": " + (fd < 0 ? std::strerror(errno) : "not a private file");
        if (fd >= 0) ::close(fd);
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "a");
    if (!file) {
        error = path + ": " + std::strerror(errno);
        ::close(fd);
    }
    return file;
}

}  // namespace platform
