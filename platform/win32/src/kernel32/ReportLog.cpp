#include "kernel32/ReportLog.h"

#include <fcntl.h>
#include <unistd.h>

namespace platform::kernel32 {

void ReportLog::set(std::FILE* file) {
    std::lock_guard<std::mutex> g(mutex_);
    if (fd_ >= 0) ::close(fd_);
    fd_ = file ? ::fcntl(::fileno(file), F_DUPFD_CLOEXEC, 3) : -1;
}

void ReportLog::report(const std::string& prefix, const std::string& text) {
    const std::string line = prefix + ": " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    std::lock_guard<std::mutex> g(mutex_);
    if (fd_ >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(fd_, line.data(), line.size());
    }
}

void ReportLog::withDescriptor(const std::function<void(int)>& use) {
    std::lock_guard<std::mutex> g(mutex_);
    use(fd_);
}

}  // namespace platform::kernel32
