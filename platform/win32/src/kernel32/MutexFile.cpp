#include "kernel32/MutexFile.h"

#include "platform/HostSocket.h"
#include "platform/RootFolder.h"
#include "platform/Text.h"

#include <winbase.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::win32 {
namespace {

constexpr off_t kOwnedByte = 0;
constexpr off_t kExistsByte = 1;
constexpr off_t kGuardByte = 2;
constexpr char kHeld = '1';
constexpr char kFree = '0';
constexpr std::size_t kLongestPlainName = 200;

// A file name for any mutex name: the UTF-8 bytes, those outside [A-Za-z0-9._-] as %XX, and a
// hash of the whole name in place of the end of a long one.
std::string fileNameOf(const std::u16string& name) {
    const std::string utf8 = platform::utf16ToUtf8(name);
    std::string plain;
    for (unsigned char c : utf8) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '_' || c == '-';
        char escaped[4];
        std::snprintf(escaped, sizeof escaped, "%%%02X", c);
        plain += safe ? std::string(1, static_cast<char>(c)) : std::string(escaped);
    }
    if (plain.size() <= kLongestPlainName) return "mutex-" + plain;
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (unsigned char c : utf8) hash = (hash ^ c) * 1099511628211ull;
    char tail[24];
    std::snprintf(tail, sizeof tail, "-%016llx", static_cast<unsigned long long>(hash));
    return "mutex-" + plain.substr(0, kLongestPlainName) + tail;
}

bool lockByte(int fd, off_t byte, short type, int command) {
    struct flock range{};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = byte;
    range.l_len = 1;
    int result;
    do result = ::fcntl(fd, command, &range);
    while (result != 0 && errno == EINTR && command == F_OFD_SETLKW);
    return result == 0;
}

// True when another open file holds the existence byte.
bool heldElsewhere(int fd) {
    struct flock range{};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = kExistsByte;
    range.l_len = 1;
    return ::fcntl(fd, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
}

DWORD errorOf(int err) {
    switch (err) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case ENOSPC: return ERROR_DISK_FULL;
    default: return ERROR_ACCESS_DENIED;
    }
}

}  // namespace

std::unique_ptr<MutexFile> MutexFile::open(const std::u16string& name, eOpen how, bool& existed, DWORD& error) {
    const std::string folder = wire::hostRuntimeFolder() + "/mutex";
    const bool create = how != eOpen::OpenExisting;
    // A name is opened in a folder of this user's only, so no other user can hold or take it;
    // a link put in place of its file is not followed. Opening a name makes no folder.
    std::string reason;
    const Folder held = openPrivateFolder(folder, create ? eMake::Create : eMake::Existing, reason);
    if (!held) {
        error = errno == ENOENT || errno == ENOTDIR ? errorOf(errno) : ERROR_PATH_NOT_FOUND;
        return nullptr;
    }
    const int fd = held->openFile(fileNameOf(name), O_RDWR | (create ? O_CREAT : 0), 0600, reason);
    if (fd < 0) {
        error = errorOf(errno);
        return nullptr;
    }
    std::unique_ptr<MutexFile> file(new MutexFile(fd));
    if (!lockByte(fd, kGuardByte, F_WRLCK, F_OFD_SETLKW)) {
        error = ERROR_ACCESS_DENIED;
        return nullptr;
    }
    existed = heldElsewhere(fd);
    if (!existed && create) {
        // A name that no process holds open is a new mutex, whatever its last owner left.
        const char free = kFree;
        (void)!::pwrite(fd, &free, 1, 0);
    }
    bool taken = (create || existed) && lockByte(fd, kExistsByte, F_RDLCK, F_OFD_SETLK);
    // Nobody else has the name open while this one holds the guard, so nobody else holds the
    // ownership lock: taken now, the new mutex is owned before anyone can open it.
    if (taken && !existed && how == eOpen::CreateOwned)
        taken = lockByte(fd, kOwnedByte, F_WRLCK, F_OFD_SETLK) && file->markOwned() == eLocked::Locked;
    lockByte(fd, kGuardByte, F_UNLCK, F_OFD_SETLK);
    if (!taken) {
        // A file that no process holds open is a mutex nobody has: the name is free.
        error = create ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
        return nullptr;
    }
    return file;
}

MutexFile::~MutexFile() { ::close(fd_); }

MutexFile::eLocked MutexFile::tryLock() {
    if (!lockByte(fd_, kOwnedByte, F_WRLCK, F_OFD_SETLK)) {
        if (errno == EAGAIN || errno == EACCES) return eLocked::Busy;
        SetLastError(errorOf(errno));
        return eLocked::Failed;
    }
    return markOwned();
}

MutexFile::eLocked MutexFile::markOwned() {
    char mark = kFree;
    const bool abandoned = ::pread(fd_, &mark, 1, 0) == 1 && mark == kHeld;
    if (!abandoned) {
        const char held = kHeld;
        (void)!::pwrite(fd_, &held, 1, 0);
    }
    return abandoned ? eLocked::Abandoned : eLocked::Locked;
}

void MutexFile::unlock(eUnlock how) {
    if (how == eUnlock::Released) {
        const char free = kFree;
        (void)!::pwrite(fd_, &free, 1, 0);
    }
    lockByte(fd_, kOwnedByte, F_UNLCK, F_OFD_SETLK);
}

}  // namespace platform::win32
