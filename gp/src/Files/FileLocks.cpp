#include "QV/GP/FileLocks.h"

#include <io.h>
#include <windows.h>

namespace QV::GP {

namespace {

HANDLE handleOf(std::FILE* file) {
    if (!file) return nullptr;
    std::intptr_t handle = _get_osfhandle(_fileno(file));
    return handle == -1 ? nullptr : reinterpret_cast<HANDLE>(handle);
}

bool lockWhole(std::FILE* file, DWORD flags) {
    HANDLE handle = handleOf(file);
    OVERLAPPED overlapped{};
    return handle && LockFileEx(handle, flags, 0, 0xFFFFFFFF, 0xFFFFFFFF, &overlapped);
}

}  // namespace

bool lockFileWait(std::FILE* file) { return lockWhole(file, LOCKFILE_EXCLUSIVE_LOCK); }

bool lockFileOrFail(std::FILE* file) { return lockWhole(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY); }

bool unlockFile(std::FILE* file) {
    HANDLE handle = handleOf(file);
    OVERLAPPED overlapped{};
    return handle && UnlockFileEx(handle, 0, 0xFFFFFFFF, 0xFFFFFFFF, &overlapped);
}

}  // namespace QV::GP
