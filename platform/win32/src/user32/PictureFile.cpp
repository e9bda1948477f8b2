// The picture file: checked by its name in the folder, made under a fresh random name that no
// one can have taken first, and renamed over the picture.
#include "user32/PictureFile.h"

#include "platform/RootFolder.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::user32 {
namespace {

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

// The picture's folder: under the platform root, the one this process checked and holds (no
// folder renamed on the way sends the picture elsewhere); outside it, opened by its path.
Folder pictureFolder(const std::string& path, std::string& error) {
    if (liesUnderRoot(path)) {
        Folder folder = openPrivateFolder(path, eMake::Existing, error);
        if (!folder) error = error.substr(error.rfind(": ") + 2);
        return folder;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = reasonOf(errno);
        return nullptr;
    }
    return std::make_shared<const HeldFolder>(fd, path);
}

}  // namespace

std::string writePictureFile(const std::string& path, int width, int height, const std::uint32_t* pixels) {
    const std::size_t slash = path.rfind('/');
    const std::string folderPath = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return "not a file name";
    std::string reason;
    const Folder folder = pictureFolder(folderPath, reason);
    if (!folder) return reason;
    if (std::string unfit = unfitName(folder->fd(), name); !unfit.empty()) return unfit;

    // What the window shows is the user's alone: the picture is 0600 whatever the umask.
    std::string temporary;
    const int fd = folder->createBeside(name, temporary, reason);
    if (fd < 0) return reason.substr(reason.rfind(": ") + 2);
    std::FILE* out = ::fdopen(fd, "wb");
    if (!out) {
        reason = reasonOf(errno);
        ::close(fd);
        ::unlinkat(folder->fd(), temporary.c_str(), 0);
        return reason;
    }
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(width);
    png.height = static_cast<png_uint_32>(height);
    png.format = PNG_FORMAT_BGRA;
    errno = 0;
    const bool written = png_image_write_to_stdio(&png, out, 0, pixels, 0, nullptr) != 0;
    // The library's words for a write that failed ("Write Error") lack the system's reason.
    const int writeError = ferror(out) ? errno : 0;
    const int closeError = std::fclose(out) == 0 ? 0 : errno;
    if (!written && writeError != 0)
        reason = reasonOf(writeError);
    else if (!written)
        reason = png.message[0] ? png.message : "the PNG could not be written";
    else if (closeError != 0)
        reason = reasonOf(closeError);
    else if (!folder->replace(temporary, name, reason))
        return reason.substr(reason.rfind(": ") + 2);
    else
        return {};
    ::unlinkat(folder->fd(), temporary.c_str(), 0);
    return reason;
}

}  // namespace platform::user32
