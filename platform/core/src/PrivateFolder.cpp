#include "platform/PrivateFolder.h"

#include "platform/PlatformRoot.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// Whether path is the platform root or lies under it.
bool underRoot(const std::string& path, const std::string& root) {
    return !root.empty() && path.compare(0, root.size(), root) == 0 &&
           (path.size() == root.size() || path[root.size()] == '/' || root == "/");
}

// The folders from the platform root down to path, when path is the root or lies under it;
// else path alone.
std::vector<std::string> foldersDownTo(const std::string& path, const std::string& root) {
    if (!underRoot(path, root)) return {path};
    std::vector<std::string> folders{root};
    for (std::size_t slash = path.find('/', root.size() + 1); slash != std::string::npos;
         slash = path.find('/', slash + 1))
        folders.push_back(path.substr(0, slash));
    if (path.size() > root.size()) folders.push_back(path);
    return folders;
}

}  // namespace

bool checkPrivateFolder(const std::string& path, std::string& error) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    if (S_ISLNK(st.st_mode)) error = path + ": a link, not a folder";
    else if (!S_ISDIR(st.st_mode)) error = path + ": not a folder";
    else if (st.st_uid != ::geteuid()) error = path + ": belongs to another user";
    else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) error = path + ": can be written by other users";
    else return true;
    return false;
}

bool makePrivateFolder(const std::string& wanted, std::string& error) {
    const std::string path = withoutTrailingSlashes(wanted);
    const std::string root = withoutTrailingSlashes(platformRoot());
    const std::vector<std::string> folders = foldersDownTo(path, root);
    // Above the first folder that is checked, only what is missing is made.
    const std::string& first = folders.front();
    for (std::size_t slash = first.find('/', 1); slash != std::string::npos; slash = first.find('/', slash + 1))
        ::mkdir(first.substr(0, slash).c_str(), 0700);
    for (const std::string& folder : folders) {
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            error = folder + ": " + std::strerror(errno);
            return false;
        }
        if (!checkPrivateFolder(folder, error)) return false;
        // What the root holds besides is its user's to show; what is kept in it is not.
        struct stat st{};
        if (folder != root && ::lstat(folder.c_str(), &st) == 0 && (st.st_mode & 077) != 0 &&
            ::chmod(folder.c_str(), 0700) != 0) {
            error = folder + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

}  // namespace platform
