#include "platform/PrivateFolder.h"

#include "platform/RootFolder.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace platform {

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

bool makePrivateFolder(const std::string& path, std::string& error) {
    return openPrivateFolder(path, eMake::Create, error) != nullptr;
}

}  // namespace platform
