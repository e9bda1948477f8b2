#include "platform/RootFolder.h"

#include "platform/PlatformRoot.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::vector<std::string> componentsOf(const std::string& path) {
    std::vector<std::string> names;
    for (std::size_t at = 0; at < path.size();) {
        const std::size_t slash = path.find('/', at);
        const std::size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > at) names.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    return names;
}

std::string joined(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// A folder above the root may be root's or this user's, and writable by others only when sticky:
// then no one else can rename or replace what lies in it.
bool parentPasses(const struct stat& st, const std::string& path, std::string& error) {
    if (st.st_uid != ::geteuid() && st.st_uid != 0) error = path + ": belongs to another user";
    else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0)
        error = path + ": can be written by other users";
    else return true;
    return false;
}

// Whether the folder held by fd is still this user's alone; one below the root that others can
// read is set to 0700 when tighten.
bool stillPrivate(int fd, const std::string& path, bool tighten, std::string& error) {
    struct stat st{};
    if (::fstat(fd, &st) != 0) error = path + ": " + std::strerror(errno);
    else if (st.st_uid != ::geteuid()) error = path + ": belongs to another user";
    else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) error = path + ": can be written by other users";
    else if (tighten && (st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) error = path + ": " + std::strerror(errno);
    else return true;
    return false;
}

// Opens (and with eMake::Create first makes, 0700) the folder name in the folder parentFd, never
// through a link, and checks it. -1 with "<path>: <why>" in error and errno set.
int openChild(int parentFd, const std::string& path, const std::string& name, eMake make, bool tighten,
              std::string& error) {
    const bool made = make == eMake::Create && ::mkdirat(parentFd, name.c_str(), 0700) == 0;
    if (make == eMake::Create && !made && errno != EEXIST) {
        error = path + ": " + std::strerror(errno);
        return -1;
    }
    const int fd = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Made here, it is 0700 whatever the umask or a default ACL of the folder above would give
    // (an ACL's mask follows the group bits, so its users get nothing).
    if (fd >= 0 && made) ::fchmod(fd, 0700);
    if (fd < 0) {
        const int e = errno;
        struct stat st{};
        const bool seen = ::fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (seen && S_ISLNK(st.st_mode)) error = path + ": a link, not a folder";
        else if (seen && !S_ISDIR(st.st_mode)) error = path + ": not a folder";
        else if (seen && st.st_uid != ::geteuid()) error = path + ": belongs to another user";
        else error = path + ": " + std::strerror(e);
        errno = e;
        return -1;
    }
    if (!stillPrivate(fd, path, tighten, error)) {
        ::close(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}

// Why a link that lies in the folder `in` (which passed) may not be followed: in a sticky folder
// that others can write to, only the link's owner (or the folder's) can replace it, so it must be
// this user's or root's. Empty when it may.
std::string linkRefused(const struct stat& in, const struct stat& link) {
    const bool othersWrite = (in.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (othersWrite && link.st_uid != ::geteuid() && link.st_uid != 0) return "a link of another user";
    return {};
}

constexpr int kMostLinks = 40;

// What the link name in the folder dirFd leads to. Its size as stat() gave it is only a first
// guess: the links of /proc report none, and a link replaced since (by this user or root) may be
// longer; the buffer grows until the whole target fits. False with errno set.
bool readLink(int dirFd, const std::string& name, std::size_t size, std::string& target) {
    for (target.resize(std::max<std::size_t>(size + 1, 256));; target.resize(target.size() * 2)) {
        const ssize_t n = ::readlinkat(dirFd, name.c_str(), target.data(), target.size());
        if (n < 0) return false;
        if (static_cast<std::size_t>(n) < target.size()) {
            target.resize(static_cast<std::size_t>(n));
            return true;
        }
        if (target.size() > PATH_MAX) {
            errno = ENAMETOOLONG;
            return false;
        }
    }
}

// The folder above the root, reached from `/` along the path as it is written, one checked folder
// at a time. A link on the way counts only where it lies in a folder that passed, so that no one
// else can change where it leads; what it leads to is walked the same way, from `/` or from the
// folder the link lies in. With eMake::Create the missing folders are made (0700) where the walk
// finds them. -1 with error empty when one is missing and not to be made; -1 with error set when
// one on the way does not pass.
int openParentOf(const std::string& root, eMake make, std::string& error) {
    const std::size_t slash = root.rfind('/');
    const std::vector<std::string> names = componentsOf(slash == 0 ? "/" : root.substr(0, slash));
    std::deque<std::string> pending(names.begin(), names.end());
    int fd = -1;
    std::string path;
    struct stat here{};
    auto refuse = [&](const std::string& why) {
        error = why;
        if (fd >= 0) ::close(fd);
        fd = -1;
        return false;
    };
    // Moves to the folder opened as next, which must pass.
    auto enter = [&](int next, const std::string& at) {
        if (fd >= 0) ::close(fd);
        fd = next;
        path = at;
        if (fd < 0 || ::fstat(fd, &here) != 0) return refuse(path + ": " + std::strerror(errno));
        return parentPasses(here, path, error) || refuse(error);
    };
    auto openFolder = [&](const std::string& name) {
        return ::openat(fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    };
    auto openTop = [] { return ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC); };
    if (!enter(openTop(), "/")) return -1;
    int links = 0;
    while (!pending.empty()) {
        const std::string name = pending.front();
        pending.pop_front();
        if (name == ".") continue;
        if (name == "..") {
            const std::size_t up = path.rfind('/');
            if (!enter(::openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC), up == 0 ? "/" : path.substr(0, up)))
                return -1;
            continue;
        }
        const std::string at = joined(path, name);
        struct stat st{};
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT || make == eMake::Existing) {
                refuse(errno == ENOENT ? std::string() : at + ": " + std::strerror(errno));
                return -1;
            }
            if (::mkdirat(fd, name.c_str(), 0700) != 0 && errno != EEXIST) {
                refuse(at + ": " + std::strerror(errno));
                return -1;
            }
            // The umask may have taken the user's own bits away.
            ::fchmodat(fd, name.c_str(), 0700, 0);
        } else if (S_ISLNK(st.st_mode)) {
            if (const std::string why = linkRefused(here, st); !why.empty()) return refuse(at + ": " + why), -1;
            if (++links > kMostLinks) return refuse(at + ": " + std::strerror(ELOOP)), -1;
            std::string target;
            if (!readLink(fd, name, static_cast<std::size_t>(st.st_size), target))
                return refuse(at + ": " + std::strerror(errno)), -1;
            const std::vector<std::string> led = componentsOf(target);
            pending.insert(pending.begin(), led.begin(), led.end());
            if (target.front() == '/' && !enter(openTop(), "/")) return -1;
            continue;
        } else if (!S_ISDIR(st.st_mode)) {
            return refuse(at + ": not a folder"), -1;
        }
        if (!enter(openFolder(name), at)) return -1;
    }
    return fd;
}

// What this process holds of its platform root: the root and the folders opened below it, by
// their path relative to the root ("" the root). Dropped whole when the root named changes.
struct tHeldRoot {
    std::mutex mutex;
    std::string root;
    std::map<std::string, Folder> folders;
};

tHeldRoot& held() {
    static auto* state = new tHeldRoot;
    return *state;
}

// A folder held already is used again while it still exists (a folder removed meanwhile is
// opened anew) and is still private.
bool reuse(const Folder& folder, bool tighten, std::string& error, bool& gone) {
    struct stat st{};
    gone = ::fstat(folder->fd(), &st) != 0 || st.st_nlink == 0;
    return !gone && stillPrivate(folder->fd(), folder->path(), tighten, error);
}

// Under the lock: the root, opened once after its parents passed.
Folder heldRootFolder(tHeldRoot& state, eMake make, std::string& error) {
    if (auto it = state.folders.find(""); it != state.folders.end()) {
        bool gone = false;
        if (reuse(it->second, false, error, gone)) return it->second;
        if (!gone) return nullptr;
        state.folders.clear();
    }
    const std::string& root = state.root;
    const int parent = openParentOf(root, make, error);
    if (parent < 0) {
        if (error.empty()) {
            error = root + ": " + std::strerror(ENOENT);
            errno = ENOENT;
        }
        return nullptr;
    }
    const int fd = openChild(parent, root, root.substr(root.rfind('/') + 1), make, false, error);
    ::close(parent);
    if (fd < 0) return nullptr;
    auto folder = std::make_shared<const HeldFolder>(fd, root);
    state.folders[""] = folder;
    return folder;
}

// Outside the root: the folders missing above path are made, path alone is checked.
Folder openOutsideRoot(const std::string& path, eMake make, std::string& error) {
    if (make == eMake::Create)
        for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
            ::mkdir(path.substr(0, slash).c_str(), 0700);
    const std::size_t slash = path.rfind('/');
    const std::string parentPath = slash == 0 ? "/" : path.substr(0, slash);
    const int parent = ::open(parentPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) {
        error = path + ": " + std::strerror(errno);
        return nullptr;
    }
    const int fd = openChild(parent, path, path.substr(slash + 1), make, true, error);
    ::close(parent);
    return fd < 0 ? nullptr : std::make_shared<const HeldFolder>(fd, path);
}

}  // namespace

HeldFolder::~HeldFolder() { ::close(fd_); }

std::string HeldFolder::addressOf(const std::string& name) const {
    return "/proc/self/fd/" + std::to_string(fd_) + "/" + name;
}

int HeldFolder::openFile(const std::string& name, int flags, mode_t mode, std::string& error) const {
    const std::string path = pathOf(name);
    // Without O_NONBLOCK, opening a FIFO waits for its other end for ever.
    const int fd = ::openat(fd_, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    struct stat st{};
    if (fd < 0) {
        const int e = errno;
        const bool seen = ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (seen && S_ISLNK(st.st_mode)) error = path + ": a link, not a file";
        else if (seen && S_ISDIR(st.st_mode)) error = path + ": " + std::strerror(EISDIR);
        else if (seen && !S_ISREG(st.st_mode)) error = path + ": not a regular file";
        else error = path + ": " + std::strerror(e);
        errno = e;
        return -1;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int e = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        error = path + ": " + (e == EISDIR ? std::strerror(e) : "not a regular file");
        ::close(fd);
        errno = e;
        return -1;
    }
    if ((flags & O_NONBLOCK) == 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

int HeldFolder::createBeside(const std::string& name, std::string& made, std::string& error) const {
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::uint64_t bits = 0;
        if (::getrandom(&bits, sizeof bits, 0) != static_cast<ssize_t>(sizeof bits)) {
            error = pathOf(name) + ": " + std::strerror(errno);
            return -1;
        }
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".%016llx", static_cast<unsigned long long>(bits));
        made = "." + name + suffix;
        const int fd = ::openat(fd_, made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::fchmod(fd, 0600);
            return fd;
        }
        if (errno != EEXIST) break;
    }
    error = pathOf(made) + ": " + std::strerror(errno);
    return -1;
}

bool HeldFolder::replace(const std::string& made, const std::string& name, std::string& error) const {
    if (::renameat(fd_, made.c_str(), fd_, name.c_str()) == 0) return true;
    error = pathOf(name) + ": " + std::strerror(errno);
    ::unlinkat(fd_, made.c_str(), 0);
    return false;
}

bool liesUnderRoot(const std::string& wanted) {
    const std::string path = withoutTrailingSlashes(wanted);
    const std::string root = withoutTrailingSlashes(platformRoot());
    return !root.empty() && path.compare(0, root.size(), root) == 0 &&
           (path.size() == root.size() || path[root.size()] == '/' || root == "/");
}

namespace {

// Opens the folder at path under the root from the root's descriptor, holding each folder on the
// way for the next time; the last one too unless eHold::Not (a folder only checked).
enum class eHold { Held, Not };

Folder openUnderRoot(const std::string& path, eMake make, eHold hold, std::string& error) {
    tHeldRoot& state = held();
    std::lock_guard<std::mutex> guard(state.mutex);
    const std::string root = withoutTrailingSlashes(platformRoot());
    if (state.root != root) {
        state.folders.clear();
        state.root = root;
    }
    Folder folder = heldRootFolder(state, make, error);
    std::string relative;
    for (const std::string& name : componentsOf(path.substr(std::min(path.size(), root.size())))) {
        if (!folder) return nullptr;
        relative += (relative.empty() ? "" : "/") + name;
        auto it = state.folders.find(relative);
        bool gone = true;
        if (it != state.folders.end() && !reuse(it->second, true, error, gone) && !gone) return nullptr;
        if (!gone) {
            folder = it->second;
            continue;
        }
        const std::string at = folder->pathOf(name);
        const int fd = openChild(folder->fd(), at, name, make, true, error);
        if (fd < 0) return nullptr;
        folder = std::make_shared<const HeldFolder>(fd, at);
        if (hold == eHold::Held || relative.size() + root.size() + 1 < path.size()) state.folders[relative] = folder;
    }
    return folder;
}

}  // namespace

Folder openPrivateFolder(const std::string& wanted, eMake make, std::string& error) {
    const std::string path = withoutTrailingSlashes(wanted);
    if (!liesUnderRoot(path)) return openOutsideRoot(path, make, error);
    return openUnderRoot(path, make, eHold::Held, error);
}

bool checkFolderUnderRoot(const std::string& wanted, std::string& error) {
    const std::string path = withoutTrailingSlashes(wanted);
    return openUnderRoot(path, eMake::Existing, eHold::Not, error) != nullptr;
}

bool checkRootAndParents(std::string& error) {
    const std::string root = withoutTrailingSlashes(platformRoot());
    if (openPrivateFolder(root, eMake::Existing, error)) return true;
    // A root that does not exist yet is made when first needed; the folders above it that do
    // exist must pass already.
    return errno == ENOENT && error == root + ": " + std::strerror(ENOENT);
}

}  // namespace platform
