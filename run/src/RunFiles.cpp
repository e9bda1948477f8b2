/*
 * Both writers get a new file from createBeside under a temporary name and only then move it onto
 * the real name with replace, so a reader never sees a half-made file at that name. The other
 * helpers read a file from the held folder, give a program its own descriptor of that folder, and
 * build the path through that descriptor.
 */
#include "RunFiles.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace run {

// What could not be made is told as the file it was for, not the temporary name it had.
int openFresh(const platform::HeldFolder& folder, const std::string& name, std::string& error) {
    std::string made;
    const int fd = folder.createBeside(name, made, error);
    if (fd < 0) {
        error = folder.pathOf(name) + ": " + std::strerror(errno);
        return -1;
    }
    // The descriptor still refers to the file now at name, so what the caller writes lands there.
    if (!folder.replace(made, name, error)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool writeFresh(const platform::HeldFolder& folder, const std::string& name, const std::string& text,
                std::string& error) {
    std::string made;
    const int fd = folder.createBeside(name, made, error);
    if (fd < 0) {
        error = folder.pathOf(name) + ": " + std::strerror(errno);
        return false;
    }
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // Kept before close can overwrite it: a failed write reports its own errno, a failed close
    // reports close's.
    const int e = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        error = folder.pathOf(name) + ": " + std::strerror(written ? errno : e);
        ::unlinkat(folder.fd(), made.c_str(), 0);
        return false;
    }
    return folder.replace(made, name, error);
}

int folderForChild(const platform::HeldFolder& folder) {
    // Opening "." through the held descriptor reaches the same folder even after its path is
    // renamed.
    return ::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

std::string contentsIn(const platform::HeldFolder& folder, const std::string& name) {
    std::string ignored, text;
    const int fd = folder.openFile(name, O_RDONLY, 0, ignored);
    // An unopenable file reads as empty, just like an empty one.
    if (fd < 0) return text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

std::string throughDescriptor(int number, const std::string& name) {
    return "/proc/self/fd/" + std::to_string(number) + "/" + name;
}

}  // namespace run
