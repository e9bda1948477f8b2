// CreateFileW for files, volume devices and device interfaces, and the byte-range locks of file
// handles.
#include "kernel32/devices/DeviceObject.h"
#include "kernel32/files/FileObject.h"
#include "kernel32/files/FileSystem.h"

#include "platform/NtStatus.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = platform::win32::fs;
using platform::win32::FileObject;

HANDLE fail(DWORD error) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
}

DWORD errorOf(int err) {
    switch (err) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENOSPC: return ERROR_DISK_FULL;
    default: return ERROR_ACCESS_DENIED;
    }
}

// "\\.\X:": the volume device of a drive in the drive table.
bool isVolumePath(const std::u16string& path) {
    return path.size() == 6 && path.compare(0, 4, u"\\\\.\\") == 0 && path[5] == u':';
}

// "\\?\..." or "\\.\...": a name in the device namespace, which a device transport may serve.
bool isDeviceNamespacePath(const std::u16string& path) {
    return path.size() > 4 && path[0] == u'\\' && path[1] == u'\\' && (path[2] == u'?' || path[2] == u'.') &&
           path[3] == u'\\';
}

constexpr std::uint32_t kStatusObjectNameNotFound = 0xC0000034;

// Opens the device interface (plus an optional file name after it) that a transport serves.
// False when no transport knows the path; otherwise the handle, or INVALID_HANDLE_VALUE with
// the driver's refusal as the last error.
bool openDeviceInterface(const std::u16string& path, DWORD desiredAccess, DWORD flags, HANDLE& handle) {
    for (platform::DeviceTransport* t : platform::DeviceTransport::transports()) {
        std::uint32_t status = kStatusObjectNameNotFound;
        auto connection = t->openWithAccess(path, desiredAccess, status);
        if (connection) {
            handle = platform::win32::insertHandle(std::make_shared<platform::win32::DeviceObject>(
                std::move(connection), (flags & FILE_FLAG_OVERLAPPED) != 0));
            SetLastError(ERROR_SUCCESS);
            return true;
        }
        if (status != kStatusObjectNameNotFound) {
            handle = fail(platform::ntStatusToWin32Error(status));
            return true;
        }
    }
    return false;
}

}  // namespace

HANDLE WINAPI CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD, LPSECURITY_ATTRIBUTES,
                          DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE) {
    if (!lpFileName) return fail(ERROR_INVALID_PARAMETER);
    std::u16string path = lpFileName;
    if (isVolumePath(path)) {
        auto drive = fs::findDrive(path[4]);
        if (!drive) return fail(ERROR_FILE_NOT_FOUND);
        return platform::win32::insertHandle(std::make_shared<platform::win32::VolumeObject>(drive->letter));
    }
    HANDLE device = INVALID_HANDLE_VALUE;
    if (isDeviceNamespacePath(path) && openDeviceInterface(path, dwDesiredAccess, dwFlagsAndAttributes, device))
        return device;
    // "\\.\NAME" is never a file: a name no device answers to is not found.
    if (isDeviceNamespacePath(path) && path[2] == u'.') return fail(ERROR_FILE_NOT_FOUND);
    if (dwCreationDisposition < CREATE_NEW || dwCreationDisposition > TRUNCATE_EXISTING)
        return fail(ERROR_INVALID_PARAMETER);
    std::string linuxPath;
    bool exists = false;
    if (DWORD error = fs::resolveForCreate(path, linuxPath, exists)) return fail(error);
    struct stat st;
    if (exists && ::stat(linuxPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return fail(ERROR_ACCESS_DENIED);
    if (exists && dwCreationDisposition == CREATE_NEW) return fail(ERROR_FILE_EXISTS);
    if (!exists && (dwCreationDisposition == OPEN_EXISTING || dwCreationDisposition == TRUNCATE_EXISTING))
        return fail(ERROR_FILE_NOT_FOUND);

    bool reads = dwDesiredAccess & (GENERIC_READ | GENERIC_ALL);
    bool writes = dwDesiredAccess & (GENERIC_WRITE | GENERIC_ALL);
    int flags = O_CLOEXEC | (reads && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY);
    if (dwCreationDisposition == CREATE_NEW) flags |= O_CREAT | O_EXCL;
    if (dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == OPEN_ALWAYS) flags |= O_CREAT;
    if (dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == TRUNCATE_EXISTING) flags |= O_TRUNC;
    if (dwFlagsAndAttributes & FILE_FLAG_WRITE_THROUGH) flags |= O_DSYNC;
    if ((flags & O_TRUNC) && !writes) flags = (flags & ~O_ACCMODE) | O_RDWR;
    int fd = ::open(linuxPath.c_str(), flags, 0644);
    if (fd < 0) return fail(errorOf(errno));
    HANDLE handle = platform::win32::insertHandle(std::make_shared<FileObject>(fd, true));
    bool existed = exists && (dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == OPEN_ALWAYS);
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

BOOL WINAPI LockFileEx(HANDLE hFile, DWORD dwFlags, DWORD, DWORD nNumberOfBytesToLockLow,
                       DWORD nNumberOfBytesToLockHigh, LPOVERLAPPED lpOverlapped) {
    auto file = platform::win32::lookupHandle<FileObject>(hFile);
    if (!file || !lpOverlapped) {
        SetLastError(file ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::uint64_t offset = (std::uint64_t(lpOverlapped->OffsetHigh) << 32) | lpOverlapped->Offset;
    std::uint64_t length = (std::uint64_t(nNumberOfBytesToLockHigh) << 32) | nNumberOfBytesToLockLow;
    DWORD error = file->lock(offset, length, dwFlags & LOCKFILE_EXCLUSIVE_LOCK, !(dwFlags & LOCKFILE_FAIL_IMMEDIATELY));
    SetLastError(error);
    return error == ERROR_SUCCESS;
}

BOOL WINAPI UnlockFileEx(HANDLE hFile, DWORD, DWORD nNumberOfBytesToUnlockLow, DWORD nNumberOfBytesToUnlockHigh,
                         LPOVERLAPPED lpOverlapped) {
    auto file = platform::win32::lookupHandle<FileObject>(hFile);
    if (!file || !lpOverlapped) {
        SetLastError(file ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::uint64_t offset = (std::uint64_t(lpOverlapped->OffsetHigh) << 32) | lpOverlapped->Offset;
    std::uint64_t length = (std::uint64_t(nNumberOfBytesToUnlockHigh) << 32) | nNumberOfBytesToUnlockLow;
    DWORD error = file->unlock(offset, length);
    SetLastError(error);
    return error == ERROR_SUCCESS;
}
