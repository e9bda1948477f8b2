#include "platform/PlatformRoot.h"

#include "platform/RootFolder.h"

#include "LogFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// The folders the programs keep under the root: the hives, the running programs' sockets, locks
// and named mutexes, and the logs.
constexpr const char* kKeptFolders[] = {"registry", "run", "run/mutex", "log"};

}  // namespace

std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        *found->pw_dir)
        return found->pw_dir;
    return "/tmp";
}

std::shared_mutex& rootVariablesLock() {
    static auto* lock = new std::shared_mutex;
    return *lock;
}

void setRootVariable(const char* value) {
    std::unique_lock<std::shared_mutex> writing(rootVariablesLock());
    if (value)
        ::setenv("ZT_PLATFORM_ROOT", value, 1);
    else
        ::unsetenv("ZT_PLATFORM_ROOT");
}

std::string platformRoot() {
    std::shared_lock<std::shared_mutex> reading(rootVariablesLock());
    if (const char* root = std::getenv("ZT_PLATFORM_ROOT"); root && *root) return root;
    // A relative XDG_STATE_HOME is no folder at all, as the XDG rules have it.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/')
        return std::string(state) + "/zt-platform";
    return homeFolder() + "/.local/state/zt-platform";
}

bool checkPlatformRoot(std::string& error) {
    if (const char* root = std::getenv("ZT_PLATFORM_ROOT"); root && *root && *root != '/') {
        std::error_code failed;
        const std::filesystem::path absolute = std::filesystem::absolute(root, failed);
        if (failed) {
            error = std::string(root) + ": " + failed.message();
            return false;
        }
        std::string made = absolute.lexically_normal().string();
        while (made.size() > 1 && made.back() == '/') made.pop_back();
        setRootVariable(made.c_str());
    }
    const std::string root = platformRoot();
    // Past this, what the programs keep below the root would have paths no program can open:
    // refused here, before anything is made or started there.
    if (root.size() > kLongestRoot) {
        error = root + ": a platform root may be at most " + std::to_string(kLongestRoot) +
                " bytes long (the system's limit on a path, " + std::to_string(PATH_MAX) +
                ", less what the files kept below it need); this one has " + std::to_string(root.size());
        return false;
    }
    if (!checkRootAndParents(error)) return false;
    struct stat st{};
    if (::lstat(root.c_str(), &st) != 0 && errno == ENOENT) return true;
    for (const char* kept : kKeptFolders) {
        const std::string folder = root + "/" + kept;
        if (::lstat(folder.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) continue;
        // A file of this user's where a folder belongs is no one else's doing: what would use
        // the folder says so itself, and the program goes on without it where it can.
        if (S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) continue;
        // Checked from the root's descriptor; what a program uses of it is opened from there too.
        if (!checkFolderUnderRoot(folder, error)) return false;
    }
    return true;
}

std::FILE* openPrivateLog(const std::string& name, std::string& error, tLogBounds bounds) {
    const Folder folder = openPrivateFolder(platformRoot() + "/log", eMake::Create, error);
    if (!folder) return nullptr;
    return openPrivateLog(folder, name, error, bounds);
}

std::FILE* openPrivateLog(const Folder& folder, const std::string& name, std::string& error, tLogBounds bounds) {
    // Read as well: whether the last run left its last line cut short.
    const int fd = folder->openFile(name, O_RDWR | O_APPEND | O_CREAT, 0600, error);
    if (fd < 0) return nullptr;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || ((st.st_mode & 077) != 0 && ::fchmod(fd, 0600) != 0)) {
        error = folder->pathOf(name) + ": " + std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    auto* log = new DETAIL::LogFile(folder, name, fd, bounds);
    cookie_io_functions_t calls{};
    calls.write = [](void* cookie, const char* data, std::size_t size) -> ssize_t {
        static_cast<DETAIL::LogFile*>(cookie)->write(data, size);
        return static_cast<ssize_t>(size);
    };
    calls.close = [](void* cookie) {
        delete static_cast<DETAIL::LogFile*>(cookie);
        return 0;
    };
    std::FILE* file = ::fopencookie(log, "a", calls);
    if (!file) {
        error = folder->pathOf(name) + ": " + std::strerror(errno);
        delete log;
    }
    return file;
}

}  // namespace platform
