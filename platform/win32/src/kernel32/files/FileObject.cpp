#include "kernel32/files/FileObject.h"

#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <unistd.h>

namespace platform::win32 {

FileObject::~FileObject() {
    if (owned_) ::close(fd_);
}

namespace {
// A range as the kernel takes it: a length that reaches past the largest offset means "to the
// end, however far the file grows".
struct flock rangeOf(std::uint64_t offset, std::uint64_t length, short type) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset > LLONG_MAX ? LLONG_MAX : offset);
    fl.l_len = length > static_cast<std::uint64_t>(LLONG_MAX) - offset ? 0 : static_cast<off_t>(length);
    return fl;
}
}  // namespace

DWORD FileObject::lock(std::uint64_t offset, std::uint64_t length, bool exclusive, bool wait) {
    // Open-file-description locks belong to this handle: another handle of the same process
    // conflicts with them, as on Windows. Linux grants an exclusive record lock only on a
    // description open for writing; a read-only one takes a shared lock, which still keeps
    // writers out.
    int mode = ::fcntl(fd_, F_GETFL);
    bool writable = mode >= 0 && (mode & O_ACCMODE) != O_RDONLY;
    struct flock fl = rangeOf(offset, length, exclusive && writable ? F_WRLCK : F_RDLCK);
    int result;
    while ((result = ::fcntl(fd_, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl)) != 0 && errno == EINTR) {
    }
    if (result != 0) return errno == EAGAIN || errno == EACCES ? ERROR_LOCK_VIOLATION : ERROR_INVALID_HANDLE;
    std::lock_guard<std::mutex> guard(mutex_);
    locks_.emplace(offset, length);
    return ERROR_SUCCESS;
}

DWORD FileObject::unlock(std::uint64_t offset, std::uint64_t length) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = locks_.find({offset, length});
    if (it == locks_.end()) return ERROR_NOT_LOCKED;
    struct flock fl = rangeOf(offset, length, F_UNLCK);
    if (::fcntl(fd_, F_OFD_SETLK, &fl) != 0) return ERROR_INVALID_HANDLE;
    locks_.erase(it);
    return ERROR_SUCCESS;
}

}  // namespace platform::win32
