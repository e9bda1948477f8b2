// The C run time's wide file functions over the stand-in's file system.
#include <io.h>

#include "kernel32/files/FileObject.h"
#include "kernel32/files/FileSystem.h"
#include "platform/Text.h"

#include <cerrno>
#include <map>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

namespace fs = platform::win32::fs;

// The handle of a descriptor, made once per open file it refers to: a descriptor number that
// now names another file gets a new handle.
struct Described {
    platform::HandleValue handle;
    dev_t device;
    ino_t inode;
};

}  // namespace

FILE* _wfsopen(const WCHAR* filename, const WCHAR* mode, int) {
    if (!filename || !mode) {
        errno = EINVAL;
        return nullptr;
    }
    std::string narrowMode = platform::utf16ToUtf8(std::u16string(mode));
    std::string linuxPath;
    bool exists = false;
    DWORD error = narrowMode.find('r') != std::string::npos ? fs::resolveExisting(filename, linuxPath)
                                                            : fs::resolveForCreate(filename, linuxPath, exists);
    if (error) {
        errno = error == ERROR_INVALID_NAME ? EINVAL : ENOENT;
        return nullptr;
    }
    // The run time opens files only: a folder is refused as access denied, whatever the mode
    // (Linux would hand out a stream whose reads fail and whose size is meaningless).
    FILE* file = std::fopen(linuxPath.c_str(), narrowMode.c_str());
    if (!file) {
        if (errno == EISDIR) errno = EACCES;
        return nullptr;
    }
    struct stat st;
    if (::fstat(::fileno(file), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(file);
        errno = EACCES;
        return nullptr;
    }
    return file;
}

FILE* _wfopen(const WCHAR* filename, const WCHAR* mode) { return _wfsopen(filename, mode, 0x40); }

int _fseeki64(FILE* stream, std::int64_t offset, int origin) { return ::fseeko(stream, offset, origin); }

std::int64_t _ftelli64(FILE* stream) { return ::ftello(stream); }

std::intptr_t _get_osfhandle(int fd) {
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        errno = EBADF;
        return -1;
    }
    static std::mutex mutex;
    static auto* handles = new std::map<int, Described>;
    std::lock_guard<std::mutex> guard(mutex);
    auto it = handles->find(fd);
    if (it != handles->end() && it->second.device == st.st_dev && it->second.inode == st.st_ino &&
        platform::HandleTable::instance().lookup(it->second.handle))
        return static_cast<std::intptr_t>(it->second.handle);
    auto object = std::make_shared<platform::win32::FileObject>(fd, false);
    platform::HandleValue handle = platform::HandleTable::instance().insert(std::move(object));
    if (it != handles->end()) platform::HandleTable::instance().close(it->second.handle);
    (*handles)[fd] = Described{handle, st.st_dev, st.st_ino};
    return static_cast<std::intptr_t>(handle);
}

int _fcloseall() { return ::fcloseall() == 0 ? 0 : EOF; }
