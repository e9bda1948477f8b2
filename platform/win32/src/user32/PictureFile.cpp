// The picture file: checked by its name in the folder, made under a fresh random name that no
// one can have taken first, and renamed over the picture.
#include "user32/PictureFile.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::user32 {
namespace {

class FolderHandle {
public:
    explicit FolderHandle(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    ~FolderHandle() {
        if (fd_ >= 0) ::close(fd_);
    }
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

std::string reasonOf(int error) { return std::strerror(error); }

// What makes the name unfit to be replaced by the picture; empty when it is fit (or free).
std::string unfitName(int folder, const std::string& name) {
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? std::string() : reasonOf(errno);
    if (S_ISLNK(st.st_mode)) return "a link, not a file";
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    if (st.st_uid != ::geteuid()) return "belongs to another user";
    return {};
}

// A hidden name beside the picture with 64 random bits in it.
std::string freshNameFor(const std::string& name) {
    std::uint64_t bits = 0;
    if (::getrandom(&bits, sizeof bits, 0) != static_cast<ssize_t>(sizeof bits))
        bits ^= static_cast<std::uint64_t>(::getpid()) << 32 ^ reinterpret_cast<std::uintptr_t>(&bits);
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%016llx", static_cast<unsigned long long>(bits));
    return "." + name + suffix;
}

// Made new, never through a link; -1 with errno set when no fresh name could be made.
int createFresh(int folder, const std::string& name, std::string& made) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        made = freshNameFor(name);
        const int fd = ::openat(folder, made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

std::string writePictureFile(const std::string& path, int width, int height, const std::uint32_t* pixels) {
    const std::size_t slash = path.rfind('/');
    const std::string folderPath = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return "not a file name";
    const FolderHandle folder(folderPath);
    if (folder.fd() < 0) return reasonOf(errno);
    if (std::string unfit = unfitName(folder.fd(), name); !unfit.empty()) return unfit;

    std::string temporary;
    const int fd = createFresh(folder.fd(), name, temporary);
    if (fd < 0) return reasonOf(errno);
    std::FILE* out = ::fdopen(fd, "wb");
    if (!out) {
        const std::string reason = reasonOf(errno);
        ::close(fd);
        ::unlinkat(folder.fd(), temporary.c_str(), 0);
        return reason;
    }
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(width);
    png.height = static_cast<png_uint_32>(height);
    png.format = PNG_FORMAT_BGRA;
    const bool written = png_image_write_to_stdio(&png, out, 0, pixels, 0, nullptr) != 0;
    const int closeError = std::fclose(out) == 0 ? 0 : errno;
    std::string reason;
    if (!written)
        reason = png.message[0] ? png.message : "the PNG could not be written";
    else if (closeError != 0)
        reason = reasonOf(closeError);
    else if (::renameat(folder.fd(), temporary.c_str(), folder.fd(), name.c_str()) != 0)
        reason = reasonOf(errno);
    if (!reason.empty()) ::unlinkat(folder.fd(), temporary.c_str(), 0);
    return reason;
}

}  // namespace platform::user32
