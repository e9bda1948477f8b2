#include "kernel32/MutexReports.h"

#include "platform/MutexLog.h"

#include <winbase.h>

#include <cerrno>

namespace platform::win32::DETAIL {

void MutexReports::refused(const std::string& path, const std::string& text) {
    {
        std::lock_guard<std::mutex> g(mutex_);
        if (!told_.insert(path).second) return;
    }
    log.report("named mutex", text);
}

void MutexReports::opened(const std::string& path) {
    std::lock_guard<std::mutex> g(mutex_);
    told_.erase(path);
}

MutexReports& mutexReports() {
    static auto* reports = new MutexReports;
    return *reports;
}

DWORD mutexErrorOf(int err) {
    switch (err) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case ENOSPC: return ERROR_DISK_FULL;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_ACCESS_DENIED;
    }
}

}  // namespace platform::win32::DETAIL

namespace platform {

void setMutexLog(std::FILE* log) { win32::DETAIL::mutexReports().log.set(log); }

}  // namespace platform
